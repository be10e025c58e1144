// The plain operations: handles, writing and sleeping.
#include <poll.h>
#include <unistd.h>

#include <errno.h>
#include <time.h>

#include "console/key_wait.h"
#include "platform/console_ops.h"
#include "platform/posix/modes.h"
#include "platform/posix/readiness.h"

namespace anykey {

HANDLE GetStdHandle(DWORD which) {
  switch (which) {
    case STD_INPUT_HANDLE:
      return STDIN_FILENO;
    case STD_OUTPUT_HANDLE:
      return STDOUT_FILENO;
    case STD_ERROR_HANDLE:
      return STDERR_FILENO;
    default:
      return INVALID_HANDLE_VALUE;
  }
}

BOOL WriteFile(HANDLE file, const void* data, DWORD size, DWORD* written,
               OVERLAPPED* /*overlapped*/) {
  // All of the piece, as a blocking write on Windows does: a stop (whose
  // handlers do not restart calls) or a short count is no reason to drop
  // the rest, nor is a description that someone left non-blocking. A pipe
  // whose reader has gone, or a file at its size limit, fails the write, as
  // on Windows, instead of ending the process: the SIGPIPE or SIGXFSZ that
  // the write raises is its own (see signals.cpp).
  const auto* bytes = static_cast<const unsigned char*>(data);
  DWORD done = 0;
  int failure = 0;
  bool said_ready = false;
  while (done < size && failure == 0) {
    MarkOwnWrite(true);
    const ssize_t count = write(file, bytes + done, size - done);
    MarkOwnWrite(false);
    if (count > 0) {
      done += static_cast<DWORD>(count);
      said_ready = false;
    } else if (count == 0) {
      failure = EIO;  // nothing taken and no reason given: trying again would spin
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      // Until it takes more. A held terminal can say it does and still
      // refuse: a pause then, not a spin.
      if (said_ready) {
        Sleep(PollInterval);
      }
      said_ready = Readiness(file, POLLOUT, -1) > 0;
    } else if (errno != EINTR) {
      failure = errno;
    }
  }
  *written = done;
  return failure == 0 ? 1 : 0;
}

void Sleep(DWORD milliseconds) {
  // A signal (input, a continue) cuts the pause short; what is left of it
  // comes back from nanosleep in every C library, so the check still follows
  // a whole pause.
  timespec left{static_cast<time_t>(milliseconds / 1000),
                static_cast<long>(milliseconds % 1000) * 1000000L};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

}  // namespace anykey
