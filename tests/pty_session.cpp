/*
 * Forks a program into a new session on a fresh pseudo-terminal and gives the test what it needs
 * to drive and watch it. Start opens the pair, may type ahead or hold output, records the slave's
 * modes, makes pipes or a loopback connection, and forks; the child, in Exec, sets up descriptors
 * 0-2, limits and signals, then runs argv or the body. The test types on the master, collects its
 * output in the session's screen, and polls with WaitFor for text, echo, wait status or /proc
 * counters. Finish reaps the child, or kills it on timeout; HangUp closes the test's ends.
 */
#include "pty_session.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

void ReadScreen(PtySession& session) {
  char buffer[4096];
  pollfd ready{session.master, POLLIN, 0};
  // A poll timeout of 0 makes this drain only what is already there, so it never blocks.
  while (poll(&ready, 1, 0) > 0 && (ready.revents & POLLIN) != 0) {
    const ssize_t n = read(session.master, buffer, sizeof buffer);
    if (n <= 0) break;
    session.screen.append(buffer, static_cast<size_t>(n));
  }
  // Start made caller_out non-blocking, so this ends at EAGAIN when the pipe is empty, or at 0
  // once the writer has gone.
  for (ssize_t n; session.caller_out >= 0 && (n = read(session.caller_out, buffer, 64)) > 0;)
    session.screen.append(buffer, static_cast<size_t>(n));
}

// Each end is set to -1, so a second HangUp or a later ReadScreen skips it; the slave stays open,
// so its modes can still be read.
void HangUp(PtySession& session) {
  for (int* end : {&session.master, &session.caller_in, &session.caller_out}) {
    if (*end >= 0) close(*end);
    *end = -1;
  }
}

namespace {

[[noreturn]] void Exec(const Launch& launch, int master, int slave, int in_pipe, int out_pipe) {
  // setsid makes the child a session leader with no controlling terminal, which TIOCSCTTY needs;
  // Standard skips the ioctl but still puts the slave on 0-2.
  setsid();
  if (launch.ctty == Ctty::Controlling) ioctl(slave, TIOCSCTTY, 0);
  // Everything is opened before the standard descriptors are rearranged, so
  // that no open lands on a descriptor closed on purpose.
  const int terminal = launch.ctty != Ctty::None ? slave : open("/dev/null", O_RDWR);
  // Closed dups the terminal like Terminal does and closes 0 only after the dup2s, so descriptor 0
  // stays empty.
  const int in = launch.in == Stdin::Terminal || launch.in == Stdin::Closed ? terminal
                 : launch.in == Stdin::Master                               ? master
                 : launch.in == Stdin::Pipe || launch.in == Stdin::Socket   ? in_pipe
                 : launch.in == Stdin::DevNull ? open("/dev/null", O_RDONLY)
                                               : open(launch.in_path.c_str(), O_RDONLY);
  int out = launch.out == Stdout::File || launch.out == Stdout::FileAtLimit
                ? open(launch.out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600)
            : launch.out == Stdout::Pipe ? out_pipe
                                         : terminal;
  // The read end goes at once, so the first write to descriptor 1 finds no reader, which raises
  // SIGPIPE now that it is back at its default.
  if (launch.out == Stdout::BrokenPipe) {
    int ends[2];
    if (pipe(ends) == 0) {
      out = ends[1];
      close(ends[0]);
    }
  }
  const int err = launch.err_path.empty()
                      ? terminal
                      : open(launch.err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  dup2(in, 0);
  dup2(out, 1);
  dup2(err, 2);
  if (launch.out == Stdout::Closed) close(1);
  if (launch.in == Stdin::Closed) close(0);
  if (launch.body) {
    dup2(master, BodyKeyboard);
    // dup2 clears close-on-exec on the new descriptor, so it is set again; the body runs without
    // exec and keeps it.
    fcntl(BodyKeyboard, F_SETFD, FD_CLOEXEC);
  }
  // With a body this closes 3 to 62 and keeps 63; without one, 3 to 63. Anything above stays open,
  // which is why Start marks its own ends close-on-exec.
  for (int fd = 3; fd < BodyKeyboard + (launch.body ? 0 : 1); ++fd) close(fd);
  // As a fresh program gets them from a login shell: a parent that ignores
  // one (Python ignores SIGXFSZ and SIGPIPE) would hide what it does.
  signal(SIGPIPE, SIG_DFL);
  signal(SIGXFSZ, SIG_DFL);
  // A limit of 0 makes any write that grows the file raise SIGXFSZ, which was just reset to its
  // default.
  if (launch.out == Stdout::FileAtLimit) {
    const rlimit none{0, 0};
    setrlimit(RLIMIT_FSIZE, &none);
  }
  // Cores are written to the working directory, so the limit is raised only once chdir has worked.
  if (!launch.core_dir.empty() && chdir(launch.core_dir.c_str()) == 0) {
    const rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
    setrlimit(RLIMIT_CORE, &unlimited);
  }
  // A body exits here, before the open-files limit and exec, so open_files only affects argv
  // programs.
  if (launch.body) _exit(launch.body());
  if (launch.open_files > 0) {
    const rlimit files{static_cast<rlim_t>(launch.open_files),
                       static_cast<rlim_t>(launch.open_files)};
    setrlimit(RLIMIT_NOFILE, &files);
  }
  std::vector<char*> argv, env;
  for (const auto& a : launch.argv) argv.push_back(const_cast<char*>(a.c_str()));
  for (const auto& e : launch.env) env.push_back(const_cast<char*>(e.c_str()));
  argv.push_back(nullptr);
  env.push_back(nullptr);
  // execve does not search PATH: argv[0] must be a path. 127 is the exit status if it fails.
  execve(argv[0], argv.data(), env.data());
  _exit(127);
}

// A TCP connection on the loopback: ends[0] the accepted end, ends[1] the
// client's.
void Connect(int ends[2]) {
  // The port stays 0 for bind, so the system picks a free one; getsockname reads it back for
  // connect. On failure ends[0] is -1.
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  auto* any = reinterpret_cast<sockaddr*>(&address);
  ends[1] = socket(AF_INET, SOCK_STREAM, 0);
  if (bind(listener, any, length) != 0 || listen(listener, 1) != 0 ||
      getsockname(listener, any, &length) != 0 || connect(ends[1], any, length) != 0) {
    ends[0] = -1;
  } else {
    ends[0] = accept(listener, nullptr, nullptr);
  }
  close(listener);
}

}  // namespace

PtySession Start(const Launch& launch) {
  PtySession session;
  openpty(&session.master, &session.slave, nullptr, nullptr, nullptr);
  if (!launch.typed_ahead.empty()) {
    Type(session, launch.typed_ahead);
    // Waiting for the last typed character to be echoed shows the terminal has taken every key
    // before the program runs.
    WaitForScreen(session, launch.typed_ahead.substr(launch.typed_ahead.size() - 1));
  }
  if (launch.out == Stdout::HeldTerminal) {
    HoldOutput(session.master);
    ReadScreen(session);  // what the hold's probes wrote before it took hold
  }
  // Read after the type-ahead and the hold but before the fork, so the program's own changes
  // cannot show up here.
  session.at_start = Modes(session.slave);
  int in_pipe[2] = {-1, -1}, out_pipe[2] = {-1, -1};
  if (launch.in == Stdin::Pipe && pipe(in_pipe) != 0) in_pipe[0] = -1;
  if (launch.in == Stdin::Socket) Connect(in_pipe);
  if (launch.out == Stdout::Pipe && pipe(out_pipe) != 0) out_pipe[1] = -1;
  // The child closes descriptors up to BodyKeyboard only: the test's own
  // ends, wherever they are, must not reach the program, or a hang-up would
  // never come.
  for (const int own : {session.master, session.slave, in_pipe[1], out_pipe[0]})
    if (own >= 0) fcntl(own, F_SETFD, FD_CLOEXEC);
  session.pid = fork();
  if (session.pid == 0) Exec(launch, session.master, session.slave, in_pipe[0], out_pipe[1]);
  // Once the parent closes the child's ends, the child holds the only write end of out_pipe and
  // the only read end of in_pipe, so EOF and hang-up follow the child and HangUp.
  for (const int child_end : {in_pipe[0], out_pipe[1]})
    if (child_end >= 0) close(child_end);
  session.caller_in = in_pipe[1];
  session.caller_out = out_pipe[0];
  if (session.caller_out >= 0) fcntl(session.caller_out, F_SETFL, O_NONBLOCK);
  return session;
}

termios Modes(int terminal) {
  termios modes{};
  // If tcgetattr fails, the zeroed struct is returned.
  tcgetattr(terminal, &modes);
  return modes;
}

bool SameModes(const termios& a, const termios& b) {
  // Only flags, control characters and speeds are compared; other termios members are not.
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 &&
         cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b);
}

// The condition is checked before each sleep; with 0 seconds it never runs and the result is
// false.
bool WaitFor(const std::function<bool()>& condition, int seconds, int every_us) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::microseconds(every_us));
  }
  return false;
}

bool WaitForScreen(PtySession& session, const std::string& text) {
  return WaitFor([&] {
    ReadScreen(session);
    return session.screen.find(text) != std::string::npos;
  });
}

bool WaitForEcho(int terminal, bool on, int seconds) {
  return WaitFor([&] { return ((Modes(terminal).c_lflag & ECHO) != 0) == on; }, seconds);
}

int WaitForStatus(pid_t pid, int options, int seconds) {
  int status = -1;
  if (!WaitFor([&] { return waitpid(pid, &status, options | WNOHANG) == pid; }, seconds)) return -1;
  return status;
}

bool Type(int master, const std::string& keys) {
  // One write with no retry: a short write returns false.
  return write(master, keys.data(), keys.size()) == static_cast<ssize_t>(keys.size());
}

bool Type(const PtySession& session, const std::string& keys) { return Type(session.master, keys); }

bool HoldOutput(int master) {
  // The terminal takes the ^S in its own time: until then a probe byte goes
  // through (onto the screen, before anything the program writes).
  const char* name = ptsname(master);
  // The probe writes to the slave without blocking. Until ^S takes effect, each empty write puts a
  // NUL on the screen; afterwards it fails with EAGAIN. Without a probe, every write fails with
  // EBADF, so the hold is reported as failed.
  const int probe = name == nullptr ? -1 : open(name, O_WRONLY | O_NOCTTY | O_NONBLOCK);
  const bool held =
      Type(master, "\x13") && WaitFor([&] { return write(probe, "", 1) == -1 && errno == EAGAIN; });
  if (probe >= 0) close(probe);
  return held;
}

int Finish(PtySession& session, int seconds, bool read_meanwhile) {
  int status = -1;
  const bool ended = WaitFor(
      [&] {
        if (read_meanwhile) ReadScreen(session);
        // Reading meanwhile keeps the master drained, so a program that writes a lot cannot block
        // on a full terminal.
        return waitpid(session.pid, &status, WNOHANG) == session.pid;
      },
      seconds);
  if (!ended) {
    // The blocking waitpid after SIGKILL reaps the child, so no zombie is left.
    kill(session.pid, SIGKILL);
    waitpid(session.pid, nullptr, 0);
    status = -1;
  }
  ReadScreen(session);
  return status;
}

std::string PendingInput(int terminal) {
  termios raw = Modes(terminal);
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  // VMIN and VTIME of 0 make read return 0 at once when the queue is empty, which ends the loop;
  // with ICANON off, an unfinished line is read too.
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  tcsetattr(terminal, TCSANOW, &raw);
  std::string pending;
  char buffer[256];
  ssize_t n;
  while ((n = read(terminal, buffer, sizeof buffer)) > 0)
    pending.append(buffer, static_cast<size_t>(n));
  return pending;
}

std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

ProcStat ReadProcStat(const std::string& dir) {
  ProcStat stat;
  const std::string text = ReadFile(dir + "/stat");
  // The name may contain spaces or parentheses, so it runs from the first " (" to the last ") ".
  const size_t open = text.find(" ("), close = text.rfind(") ");
  if (open == std::string::npos || close == std::string::npos) return stat;
  stat.name = text.substr(open + 2, close - open - 2);
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  // Fields are numbered from 3, the state: 6 is the session, and 14 and 15 (user and system ticks)
  // are added together.
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 3) stat.state = field[0];
    if (i == 6) stat.session = std::stol(field);
    if (i >= 14) stat.ticks += std::stol(field);
  }
  return stat;
}

ProcStat ReadProcStat(pid_t pid) { return ReadProcStat("/proc/" + std::to_string(pid)); }

bool ContextSwitches(pid_t pid, long* voluntary, long* forced, bool* pending) {
  std::istringstream status(ReadFile("/proc/" + std::to_string(pid) + "/status"));
  std::string key, mask;
  int found = 0;
  bool any_pending = false;
  while (status >> key) {
    if (key == "voluntary_ctxt_switches:" && status >> *voluntary) ++found;
    if (key == "nonvoluntary_ctxt_switches:" && status >> *forced) ++found;
    if ((key == "SigPnd:" || key == "ShdPnd:") && status >> mask)
      any_pending = any_pending || mask.find_first_not_of('0') != std::string::npos;
  }
  if (pending != nullptr) *pending = any_pending;
  return found == 2;
}

bool WaitForSignalTaken(pid_t pid) {
  // pending starts true, so nothing counts until a look finds no signal pending; taken then holds
  // that voluntary count, and any rise means the process has blocked again since.
  long voluntary = 0, forced = 0, taken = -1;
  bool pending = true;
  return WaitFor([&] {
    if (!ContextSwitches(pid, &voluntary, &forced, &pending) || pending) return false;
    if (taken < 0) taken = voluntary;
    return voluntary > taken;
  });
}
