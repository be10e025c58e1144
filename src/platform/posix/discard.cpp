// The discard (FlushConsoleInputBuffer), with the rest of a burst. Keys hit
// together arrive a few milliseconds apart, a terminal emulator writes a
// paste in pieces as the input queue drains, and an escape sequence can
// arrive split over a slow link: wherever the key check fell among them, one
// flush would leave the rest to the next reader, as typed text.
#include <poll.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include "console/key_wait.h"
#include "platform/console_ops.h"
#include "platform/posix/keyboard.h"
#include "platform/posix/modes.h"
#include "platform/posix/paste_markers.h"
#include "platform/posix/readiness.h"

namespace anykey {
namespace {

constexpr long BurstLimitMs = 1000;

timespec Now() {
  timespec now{};
  static_cast<void>(clock_gettime(CLOCK_MONOTONIC, &now));
  return now;
}

long MillisecondsSince(const timespec& start) {
  const timespec now = Now();
  // time_t is wider than long on 32-bit systems with 64-bit time; a burst's
  // seconds fit in a long.
  return static_cast<long>(now.tv_sec - start.tv_sec) * 1000L +
         (now.tv_nsec - start.tv_nsec) / 1000000L;
}

enum class Pending { Drained, Lost, HungUp };

// Reads everything pending, so that a paste's end marker is seen. Each read
// is in the program's own-call bracket: from the background it fails
// instead of stopping the process (Lost). In the wait modes a read returns
// end of file only when the terminal has hung up.
Pending ReadPending(int fd, PasteMarkers& markers) {
  unsigned char bytes[256];
  for (;;) {
    const sigset_t before = BeginOwnCall();
    const int ready = Readiness(fd, POLLIN, 0);
    Pending pending = Pending::Drained;
    ssize_t count = 0;
    if (ready > 0 && (ready & (POLLHUP | POLLERR)) != 0) {
      pending = Pending::HungUp;
    } else if (ready > 0 && (ready & POLLIN) != 0) {
      count = read(fd, bytes, sizeof bytes);
      pending = count == 0 ? Pending::HungUp : Pending::Lost;
    }
    EndOwnCall(before);
    if (count <= 0) {
      return pending;
    }
    markers.See(bytes, static_cast<size_t>(count));
  }
}

bool Flush(int fd) {
  const sigset_t before = BeginOwnCall();
  const bool flushed = tcflush(fd, TCIFLUSH) == 0;
  EndOwnCall(before);
  return flushed;
}

// Discards what is pending, with the rest of its burst. What is pending is
// read only while the wait modes hold, so that a read returns what is there
// without waiting for a line.
bool DiscardBurst(int fd) {
  PasteMarkers markers;
  Pending pending = HoldsTerminal() ? ReadPending(fd, markers) : Pending::Lost;
  const bool flushed = Flush(fd);
  // Input less than a poll interval apart is one burst with the key: until
  // a whole interval passes without input, outside a bracketed paste, and a
  // second at most. After a stop and a continue the limit starts again.
  timespec start = Now();
  while (pending == Pending::Drained) {
    const Hold hold = KeepTerminal();
    if (hold == Hold::Lost) {
      break;
    }
    if (hold == Hold::Again) {
      start = Now();
    }
    // Measured after the look: time spent stopped is no part of the burst.
    const long left = BurstLimitMs - MillisecondsSince(start);
    if (left <= 0) {
      break;
    }
    const long interval = PollInterval;  // long is 32 bits on some machines: no sign change
    const int ready = Readiness(fd, POLLIN, static_cast<int>(left < interval ? left : interval));
    if (ready == 0 && !markers.open) {
      break;  // quiet for a whole interval
    }
    if (ready > 0) {
      pending = ReadPending(fd, markers);
    }
  }
  return flushed;
}

}  // namespace

// Only the keyboard's own terminal is the console: anything else keeps its
// input, as a handle that is not the console does on Windows.
BOOL FlushConsoleInputBuffer(HANDLE input) {
  const Keyboard& keyboard = OpenKeyboard();
  const bool flushed = IsTheConsole(input, keyboard) && DiscardBurst(input);
  // A terminal that hung up before the discard was over leaves no key to go
  // on from, however the discard learnt of it: a read, the continue that a
  // hang-up sends the session's leader, or, between the key and the
  // discard, a handle that no longer answers as the console.
  const int ready = keyboard.fd < 0 ? 0 : Readiness(keyboard.fd, 0, 0);
  if (ready > 0 && (ready & (POLLHUP | POLLERR)) != 0) {
    MarkNoKey();
  }
  return flushed ? 1 : 0;
}

}  // namespace anykey
