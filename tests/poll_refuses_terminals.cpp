// Preloaded into the program: poll answers POLLNVAL at once for every
// descriptor that is a terminal's device, as a system whose poll does not
// support devices does, and looks at the others without waiting then. The
// device decides, not isatty: a terminal that has hung up is still the
// terminal's device, though isatty fails on it.
#include <dlfcn.h>
#include <errno.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace {

// Linux's terminal devices: the virtual consoles and serial lines (4),
// /dev/tty, /dev/console and /dev/ptmx (5), the pseudo-terminals (136-143).
bool TerminalDevice(int fd) {
  struct stat status = {};
  if (fd < 0 || fstat(fd, &status) != 0 || !S_ISCHR(status.st_mode)) return false;
  const unsigned kind = major(status.st_rdev);
  return kind == 4 || kind == 5 || (kind >= 136 && kind <= 143);
}

}  // namespace

extern "C" int poll(pollfd* fds, nfds_t count, int timeout) {
  static const auto next =
      reinterpret_cast<int (*)(pollfd*, nfds_t, int)>(dlsym(RTLD_NEXT, "poll"));
  const int saved_errno = errno;
  bool terminal = false;
  for (nfds_t i = 0; i < count; ++i) terminal = terminal || TerminalDevice(fds[i].fd);
  errno = saved_errno;
  int ready = next(fds, count, terminal ? 0 : timeout);
  if (!terminal || ready < 0) return ready;
  ready = 0;
  for (nfds_t i = 0; i < count; ++i) {
    if (TerminalDevice(fds[i].fd)) fds[i].revents = POLLNVAL;
    ready += fds[i].revents != 0 ? 1 : 0;
  }
  errno = saved_errno;
  return ready;
}

// The fortified entry, where the build checks the array's size.
extern "C" int __poll_chk(pollfd* fds, nfds_t count, int timeout, size_t /*room*/) {
  return poll(fds, count, timeout);
}
