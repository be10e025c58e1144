// On Windows the operations are the system's own imports, declared here with
// the system's types and calling conventions: the program compiles against
// nothing but itself, and links only against the import libraries made from
// kernel32.def and msvcrt.def beside this file, so that an operation missing
// from those lists cannot link. dllimport calls each one through the image's
// address table, with no stub in between.
#pragma once

namespace anykey {
using BOOL = int;
using DWORD = unsigned long;  // 32 bits on Windows, 64-bit Windows included
using UINT = unsigned int;
using HANDLE = void*;
struct OVERLAPPED;

constexpr DWORD STD_INPUT_HANDLE = static_cast<DWORD>(-10);
constexpr DWORD STD_OUTPUT_HANDLE = static_cast<DWORD>(-11);

// kernel32.dll's functions remove their own arguments from the stack on
// 32-bit x86 (__stdcall), _kbhit leaves that to its caller (__cdecl); other
// processors have one convention, and the compilers let these words pass.
extern "C" {
__declspec(dllimport) HANDLE __stdcall GetStdHandle(DWORD which);
__declspec(dllimport) BOOL __stdcall WriteFile(HANDLE file, const void* data, DWORD size,
                                               DWORD* written, OVERLAPPED* overlapped);
__declspec(dllimport) void __stdcall Sleep(DWORD milliseconds);
__declspec(dllimport) int __cdecl _kbhit();
__declspec(dllimport) BOOL __stdcall FlushConsoleInputBuffer(HANDLE input);
[[noreturn]] __declspec(dllimport) void __stdcall ExitProcess(UINT code);
}
}  // namespace anykey
