// The Windows console operations on a POSIX terminal. A handle is a file
// descriptor; the console is the keyboard's terminal (see keyboard.h).
// _kbhit and ExitProcess are defined in modes.cpp, beside the terminal state
// they turn on; FlushConsoleInputBuffer in discard.cpp; the rest in
// console_ops.cpp.
#pragma once

#include <stdint.h>

namespace anykey {
using BOOL = int;
using DWORD = uint32_t;
using UINT = unsigned int;
using HANDLE = int;
struct OVERLAPPED;

constexpr DWORD STD_INPUT_HANDLE = static_cast<DWORD>(-10);
constexpr DWORD STD_OUTPUT_HANDLE = static_cast<DWORD>(-11);
constexpr DWORD STD_ERROR_HANDLE = static_cast<DWORD>(-12);
constexpr HANDLE INVALID_HANDLE_VALUE = -1;

HANDLE GetStdHandle(DWORD which);
// Writes all of the data, going on after a signal, a short count or a
// descriptor left non-blocking; fails only for a final reason (a reader
// gone, a file at its size limit, a closed descriptor, a device error), with
// what was written in *written. A reader that has gone does not kill the
// process.
BOOL WriteFile(HANDLE file, const void* data, DWORD size, DWORD* written, OVERLAPPED* overlapped);
// Sleeps the whole interval, also when a signal or a key interrupts it.
void Sleep(DWORD milliseconds);
// Watches the keyboard's terminal (also when stdin is redirected) without
// reading from it. In the foreground it puts the terminal into the wait
// modes: no canonical input, no echo, signal characters still working. 0 in
// the background. Also 1 when no key can come (the terminal hung up, or with
// no terminal the caller has gone), which ExitProcess(0) then reports with
// the status a hang-up gives, 129.
int _kbhit();
// Discards pending input, with the rest of a burst still arriving, when the
// handle is the keyboard's terminal; fails without effect on anything else.
BOOL FlushConsoleInputBuffer(HANDLE input);
// Puts the terminal's modes back as they were found, then ends the process.
[[noreturn]] void ExitProcess(UINT code);
}  // namespace anykey
