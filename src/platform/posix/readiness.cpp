// poll, and select where poll refuses: some systems' poll does not support
// terminals and answers POLLNVAL for them, and Linux's refuses to poll at
// all when the limit on open files is below the count of descriptors asked.
#include "platform/posix/readiness.h"

#include <errno.h>
#include <poll.h>
#include <sys/select.h>
#include <sys/stat.h>
#include <termios.h>

namespace anykey {
namespace {

// The same question put to select, answered in poll's events.
int Select(int fd, short events, int timeout_ms) {
  // One direction is asked at a time: input, or room for output.
  const bool output = (events & POLLOUT) != 0;
  fd_set set;
  FD_ZERO(&set);
  // The C libraries' FD_SET converts the descriptor to their own types,
  // differently on each (glibc, musl; 32 and 64 bits).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wsign-conversion"
  FD_SET(fd, &set);
#pragma GCC diagnostic pop
  timeval limit{0, static_cast<suseconds_t>(timeout_ms) * 1000};
  const int selected = select(fd + 1, output ? nullptr : &set, output ? &set : nullptr, nullptr,
                              timeout_ms < 0 ? nullptr : &limit);
  return selected <= 0 ? selected : output ? POLLOUT : POLLIN;
}

// A terminal that has hung up: every call on it but a read fails. One that
// never was a terminal says ENOTTY to tcgetattr, and still answers fstat.
bool HungUpTerminal(int fd) {
  termios modes{};
  struct stat status = {};
  return tcgetattr(fd, &modes) != 0 && (errno != ENOTTY || fstat(fd, &status) != 0);
}

}  // namespace

int Readiness(int fd, short events, int timeout_ms) {
  pollfd watch{fd, events, 0};
  int ready = poll(&watch, 1, timeout_ms);
  const bool refused = (ready > 0 && watch.revents == POLLNVAL) || (ready < 0 && errno != EINTR);
  // select cannot name a descriptor at or above FD_SETSIZE. One that is
  // closed fails select too (-1).
  if (refused && fd >= 0 && fd < FD_SETSIZE) {
    ready = Select(fd, events, timeout_ms);
  } else if (ready > 0) {
    ready = watch.revents;
  }
  // A terminal that has hung up can be told readable alone (by select, and
  // by FreeBSD's poll on a revoked descriptor), where a read returns end of
  // file: its hang-up is told as POLLHUP, as Linux's poll tells it.
  if (ready > 0 && (ready & (POLLIN | POLLHUP)) == POLLIN && HungUpTerminal(fd)) {
    ready |= POLLHUP;
  }
  return ready;
}

}  // namespace anykey
