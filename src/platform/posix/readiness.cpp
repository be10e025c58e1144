// poll, and select where poll refuses: some systems' poll does not support
// terminals and answers POLLNVAL for them, and Linux's refuses to poll at
// all when the limit on open files is below the count of descriptors asked.
#include "platform/posix/readiness.h"

#include <errno.h>
#include <poll.h>
#include <sys/select.h>
#include <termios.h>

namespace anykey {

int Readiness(int fd, short events, int timeout_ms) {
  pollfd watch{fd, events, 0};
  const int ready = poll(&watch, 1, timeout_ms);
  const bool refused = (ready > 0 && watch.revents == POLLNVAL) || (ready < 0 && errno != EINTR);
  // select cannot name a descriptor at or above FD_SETSIZE. One that is
  // closed fails select too (-1).
  if (!refused || fd < 0 || fd >= FD_SETSIZE) {
    return ready <= 0 ? ready : watch.revents;
  }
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
  if (selected <= 0 || output) {
    return selected <= 0 ? selected : POLLOUT;
  }
  // select finds a terminal that has hung up readable, where a read returns
  // end of file: no longer answering as a terminal (where a descriptor that
  // never was one says ENOTTY) tells the hang-up, as poll's POLLHUP does.
  termios modes{};
  return tcgetattr(fd, &modes) != 0 && errno != ENOTTY ? POLLIN | POLLHUP : POLLIN;
}

}  // namespace anykey
