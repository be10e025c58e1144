// The terminal's modes and who owns them: the state behind the key check
// and the end, shared by the main flow and the signal handlers. _kbhit and
// ExitProcess are defined beside it; the rules it keeps are at the top of
// modes.cpp.
#pragma once

#include <signal.h>

#include "platform/posix/keyboard.h"

namespace anykey {

// The main flow's side.

// Found at the first call, when the signal handlers are installed too.
const Keyboard& OpenKeyboard();
// In the foreground, sets the wait modes unless they are on the terminal
// already. Called first before anything is written, so that no key typed
// once the prompt shows is echoed or taken by line editing.
void TakeTerminal();
// Whether the wait modes that the program set are on the terminal, as far as
// the signals it has seen tell. Cheap; every write checks the evidence.
bool HoldsTerminal();
// For a discard that goes on: whether the program still holds the terminal,
// holds it again after a stop or a continue in the foreground (the time it
// was stopped is no part of a burst), or has lost it.
enum class Hold { Lost, Held, Again };
Hold KeepTerminal();
// The wait ended without a key after all: the terminal hung up during the
// discard.
void MarkNoKey();
// Around each of the main flow's own writes.
void MarkOwnWrite(bool writing);
// The main flow's own terminal calls run between these, with every signal
// blocked but SIGTTOU.
sigset_t BeginOwnCall();
void EndOwnCall(const sigset_t& before);

// The handlers' side. PutBackModes blocks every signal itself; the others
// are called with every signal blocked.

// Puts back the fields that the program changed and that still hold the
// values it set, where the rules let it write.
void PutBackModes();
// A SIGTTOU now is the system refusing the program's own call.
bool InOwnCall();
// A SIGPIPE or SIGXFSZ that the system raises now is the program's own
// write failing.
bool InOwnWrite();
// A stop, or a continue: someone else may have had the terminal.
void MarkStopped();
void MarkContinued();
// Input came on the keyboard's terminal.
void MarkInput();
// An end by signal begins, or (when the signal's default turned out to be
// "go on") is called off.
void MarkEnding(bool ending);

}  // namespace anykey
