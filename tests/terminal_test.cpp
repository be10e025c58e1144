// The real POSIX binary in a pseudo-terminal, as a user meets it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <regex>
#include <thread>
#include <vector>

#include "keystroke_rows.h"
#include "pty_session.h"
#include "terminal_rows.h"

namespace {

struct Case {
  const char* name;
  Stdin in = Stdin::Terminal;
  Stdout out = Stdout::File;
  bool junk = false;       // arguments and environment that must make no difference
  const char* ahead = "";  // typed before the program starts
  const char* keys = "";   // typed once the program waits; pieces split by Gap
  int sent = 0;            // a signal sent once the program waits, or one of the acts below
  bool to_thread = false;  // the signal sent to the program's thread (tgkill), not with kill
  int exit = 0;            // unless ...
  int died = 0;            // ... a signal ended it
  bool core = false;       // and left a core
  // On the terminal after the typed-ahead echo, beyond the prompt where the
  // output shows it (Shown); nullptr: not looked at.
  const char* screen = "";
  int gap = 0;    // ms between the pieces of keys
  int phase = 0;  // ms waited before the first piece, which moves the checks against the keys
  // After keys, a key every 2 ms until the program has ended; those after
  // the end reach the screen and stay pending: neither is looked at then.
  bool stream = false;
  Ctty ctty = Ctty::Controlling;
  int open_files = 0;          // RLIMIT_NOFILE, when not 0
  const char* wrap = nullptr;  // a shell command that runs the program as "$0"
  bool early = false;          // typed 2 ms after the prompt shows, not once echo is off
  bool new_erase = false;      // at Act, the other side sets VERASE, which must stay theirs
  bool quiet = false;          // little processor time while it waits
};

// Splits keys into the pieces that are written apart; Act sends the
// row's signal there instead of at the end (SIGSTOP: and SIGCONT once stopped).
constexpr char Gap = '\xff';
constexpr char Act = '\xfe';
// Done instead of sending a signal. HangsUp: the terminal's master and the
// caller's pipes close. HungUpFirst: so before the program starts (the
// row's wrap says "ready" on the terminal, then waits for it to hang up).
// NoOpenFiles: the program's limit on open files drops to 0, which poll
// refuses.
constexpr int HangsUp = -1, HungUpFirst = -2, NoOpenFiles = -3;
// The status of a wait that no key ended.
constexpr int NoKey = 129;

// Shell commands as a user pastes them, 1000 bytes, in pieces that arrive
// over more than a poll interval; Act after the given piece.
std::string Paste(int pieces, int act_after = 0) {
  std::string text;
  for (int line = 100; text.size() < 1000; ++line)
    text += "echo pasted " + std::to_string(line) + "\n";
  text.resize(1000);
  for (int piece = pieces - 1; piece > 0; --piece) {
    text.insert(static_cast<size_t>(1000 / pieces * piece), 1, piece == act_after ? Act : Gap);
  }
  return text;
}
const std::string PasteInPieces = Paste(6);
const std::string PasteWithSignal = Paste(10, 5);

// The prompt as the screen shows it: on the terminal, or from the caller's
// pipe; held, it shows once let go, unless a signal ended the program first.
std::string Shown(const Case& row) {
  return row.out == Stdout::Terminal || (row.out == Stdout::HeldTerminal && row.died == 0)
             ? PromptOnScreen
         : row.out == Stdout::Pipe ? Prompt
                                   : "";
}

// What the other side of the terminal sets meanwhile, as stty -F does.
termios NewErase(termios modes) {
  modes.c_cc[VERASE] = modes.c_cc[VERASE] == 8 ? 0x7f : 8;
  return modes;
}

// The poll loop's pause, and how early a run may seem to end after one began:
// the read that shows the pause began may come a little after it.
// A signal is sent within SignalSoon of the pause's start, so that a run
// that ended on it, not slept out, would end well before the pause's end.
constexpr std::chrono::milliseconds Pause(10), PauseSlack(2), SignalSoon(3);

// A row whose only signal is a continue, sent at Act with no gaps, is sent
// as a pause begins: the run must then last that whole pause.
bool SignalInAPause(const Case& row) {
  return row.sent == SIGCONT && std::strchr(row.keys, Act) != nullptr &&
         std::strchr(row.keys, Gap) == nullptr;
}

// Waits for the program to begin a pause, its next voluntary context switch
// (the wait blocks in its sleep alone), and gives a time no later than that:
// the last look before the switch showed. False if no switch came within a
// second with nothing forced beside it and the looks close together.
bool AwaitPause(pid_t pid, Clock::time_point* start) {
  long voluntary = 0, forced = 0, now_voluntary = 0, now_forced = 0;
  if (!ContextSwitches(pid, &voluntary, &forced)) return false;
  Clock::time_point last = Clock::now();
  const Clock::time_point deadline = last + std::chrono::seconds(1);
  for (Clock::time_point now = last; now < deadline; last = now) {
    now = Clock::now();
    if (!ContextSwitches(pid, &now_voluntary, &now_forced)) return false;
    if (now_voluntary == voluntary + 1 && now_forced == forced &&
        now - last < std::chrono::milliseconds(1)) {
      *start = last;
      return true;
    }
    voluntary = now_voluntary;
    forced = now_forced;
  }
  return false;
}

// The row's act: its signal, or what stands for one.
void DoAct(PtySession& session, const Case& row) {
  if (row.sent == HangsUp) {
    HangUp(session);
  } else if (row.sent == NoOpenFiles) {
    const rlimit none{0, 0};
    prlimit(session.pid, RLIMIT_NOFILE, &none, nullptr);
  } else if (row.to_thread) {
    syscall(SYS_tgkill, session.pid, session.pid, row.sent);
  } else if (row.sent > 0) {
    kill(session.pid, row.sent);
  }
}

// How long after the piece before it a piece of a burst is too late; never
// for pieces meant to come apart.
std::chrono::milliseconds Late(const Case& row) {
  return row.gap <= 0 || row.gap >= Interval.count() ? std::chrono::hours(1)
         : row.gap < Close.count()                   ? Close
                                                     : Interval;
}

// Types the row's keys as the program waits: pieces apart, or a stream that
// goes on until the program has ended (its status then, or -1). Sets unmet
// when the run can say nothing about the row: a piece may have come later
// than Close after the step before it (from before that step began to after
// the piece's write returned), or a signal meant for the start of a pause
// came later. PAUSED: when that pause began.
int TypeKeys(PtySession& session, const Case& row, const char** unmet, Clock::time_point* paused) {
  std::string piece;
  Clock::time_point since{};  // none before the first piece
  if (SignalInAPause(row) && !AwaitPause(session.pid, paused))
    *unmet = "no pause was seen to begin";
  std::this_thread::sleep_for(std::chrono::milliseconds(row.phase));
  Clock::time_point next = Clock::now();
  for (const char* key = row.keys;; ++key) {
    if (*key != Gap && *key != Act && *key != '\0') {
      piece += *key;
      continue;
    }
    const Clock::time_point start = Clock::now();
    Type(session, piece);
    if (since != Clock::time_point{} && Clock::now() - since >= Late(row)) {
      *unmet = "pieces typed too far apart";
    }
    since = start;
    piece.clear();
    if (*key == '\0') break;
    if (*key == Act && row.new_erase) {
      const termios changed = NewErase(Modes(session.slave));
      tcsetattr(session.slave, TCSANOW, &changed);
    } else if (*key == Act) {
      DoAct(session, row);
      // Within a burst, the act comes as close as its pieces.
      if (Clock::now() - since >= Late(row))
        *unmet = "the act came too long after the piece before it";
      since = Clock::now();
      if (SignalInAPause(row) && Clock::now() - *paused > SignalSoon)
        *unmet = "the signal came too long after the pause began";
      // Stopped for longer than a discard lasts: it starts again once continued.
      if (row.sent == SIGSTOP && waitpid(session.pid, nullptr, WUNTRACED) == session.pid) {
        std::this_thread::sleep_for(LongerThanADiscard);
        kill(session.pid, SIGCONT);
        since = next = Clock::now();
      }
      // A stop the system drops: the wait must go on in its own modes.
      if (row.sent == SIGTSTP || row.sent == SIGTTIN || row.sent == SIGTTOU) {
        EXPECT_TRUE(WaitForSignalTaken(session.pid));
        EXPECT_TRUE(WaitForEcho(session.slave, false));
      }
    }
    // Each piece on time from the first, so that one late piece does not
    // push the rest away.
    next += std::chrono::milliseconds(row.gap);
    std::this_thread::sleep_until(next);
  }
  int status = -1;
  if (row.stream) {
    WaitFor([&] {
      Type(session, "x");
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      return waitpid(session.pid, &status, WNOHANG) == session.pid;
    });
  }
  return status;
}

// Output held from before the start: the program sleeps in the prompt's
// write, with echo off and nothing shown. A signal that ends a process ends
// it there, at once; otherwise ^Q lets the prompt out, and only then do ^S
// and ^Q become keys.
void AwaitHeldWrite(PtySession& session, const Case& row) {
  EXPECT_TRUE(WaitFor([&] { return ReadProcStat(session.pid).state == 'S'; }));
  ReadScreen(session);
  EXPECT_EQ(session.screen.find("Press"), std::string::npos) << "the prompt came though held";
  if (row.died != 0) {
    DoAct(session, row);
    EXPECT_TRUE(WaitFor([&] { return ReadProcStat(session.pid).state == 'Z'; }))
        << "the signal did not end it while its write was held";
  }
  Type(session, "\x11");
  if (row.died == 0) {
    EXPECT_TRUE(WaitForScreen(session, PromptOnScreen));
    EXPECT_TRUE(WaitFor([&] { return (Modes(session.slave).c_iflag & IXON) == 0; }))
        << "^S and ^Q never became keys";
  }
}

// Why the run said nothing about the row (its premise did not hold), or
// nothing once it is judged.
std::string RunCase(const Case& row, int index) {
  Launch launch = ProgramLaunch(index);
  if (row.wrap != nullptr) launch.argv = {"/bin/sh", "-c", row.wrap, ANYKEY_BINARY};
  launch.env = {"PATH=/usr/bin:/bin:/usr/sbin:/sbin", "TERM=xterm"};
  // Another system's poll, stood in for in the program alone.
  if (const char* preload = std::getenv("ANYKEY_PRELOAD"))
    launch.env.push_back(std::string("LD_PRELOAD=") + preload);
  if (row.junk) {
    launch.argv.insert(launch.argv.end(), {"--help", "-x", "/?", "", "--version"});
    launch.env.insert(launch.env.end(),
                      {"TERM=dumb", "LANG=xx_XX.bogus", "POSIXLY_CORRECT=1", "ANYKEY=1"});
  }
  launch.in = row.in;
  launch.out = row.out;
  launch.ctty = row.ctty;
  launch.open_files = row.open_files;
  launch.typed_ahead = row.ahead;
  launch.core_dir = ::testing::TempDir();
  std::ofstream(launch.in_path) << "from a file\n";

  PtySession session = Start(launch);
  const termios before = row.new_erase ? NewErase(session.at_start) : session.at_start;
  const bool hung_up = row.sent == HangsUp || row.sent == HungUpFirst;
  if (row.sent == HungUpFirst) {
    EXPECT_TRUE(WaitForScreen(session, "ready"));
    HangUp(session);
  }
  const size_t echoed = session.screen.size();
  int status = -1;
  Clock::time_point paused{};
  if (*row.ahead == '\0') {
    // Not an ASSERT: Finish ends the program whatever happens.
    EXPECT_TRUE(row.early || row.ctty == Ctty::None || row.sent == HungUpFirst ||
                WaitForEcho(session.slave, false))
        << "the wait never turned echo off";
    if (row.out == Stdout::HeldTerminal) AwaitHeldWrite(session, row);
    // The wait modes come before the prompt: the wait begins after it.
    EXPECT_TRUE(WaitForScreen(session, Shown(row)));
    if (row.out == Stdout::File) WaitFor([&] { return ReadFile(launch.out_path) == Prompt; });
    const char* unmet = nullptr;
    if (row.quiet) {
      // Little processor time over 50 of its pauses (voluntary context
      // switches, the wait's sleeps), whatever the clock; a spin makes none.
      long first = 0, switches = 0, forced = 0;
      ContextSwitches(session.pid, &first, &forced);
      const long ticks_before = ReadProcStat(session.pid).ticks, most = sysconf(_SC_CLK_TCK) / 10;
      const Clock::time_point start = Clock::now();
      const bool slept = WaitFor([&] {
        return ContextSwitches(session.pid, &switches, &forced) && switches >= first + 50;
      });
      const long ticks = ReadProcStat(session.pid).ticks - ticks_before;
      // 49 whole pauses lie between; a lower bound with room for a few other
      // switches, which a busy machine only lengthens.
      const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
      EXPECT_TRUE(!slept || took >= 40 * Pause)
          << "50 pauses in " << took.count() << " ms: shorter than the poll interval";
      if (!slept && ticks < most) unmet = "no 50 pauses in 5 s, and little processor time";
      EXPECT_TRUE(slept || ticks < most)
          << "no 50 pauses in 5 s, and " << ticks << " ticks: it spins";
      EXPECT_LT(ticks, most) << "50 pauses of waiting used this many ticks";
    }
    status = TypeKeys(session, row, &unmet, &paused);
    if (unmet != nullptr) {
      Finish(session);
      return unmet;
    }
    const bool acted =
        std::strchr(row.keys, Act) != nullptr || (row.out == Stdout::HeldTerminal && row.died != 0);
    if (!acted && row.sent != HungUpFirst) DoAct(session, row);
  }
  // A stream's status is the one it ended with while keys still came.
  const int finished = Finish(session);
  if (!row.stream) status = finished;
  if (status == -1) {
    ADD_FAILURE() << (row.stream ? "a stream of keys kept it waiting" : "still waiting");
    return {};
  }
  // A pause cut short by a signal is slept out before the next check.
  if (SignalInAPause(row) && Clock::now() - paused < Pause - PauseSlack) {
    ADD_FAILURE() << "ended sooner than a whole pause after one began, with a signal in it";
  }
  if (row.died == 0) {
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == row.exit) << "status " << status;
  } else {
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == row.died) << "status " << status;
    EXPECT_EQ(WCOREDUMP(status) != 0, row.core) << "status " << status;
    std::remove((launch.core_dir + "core").c_str());
  }
  if (row.out == Stdout::File || row.out == Stdout::FileAtLimit) {
    EXPECT_EQ(ReadFile(launch.out_path), row.out == Stdout::File ? Prompt : "");
  }
  EXPECT_EQ(ReadFile(launch.err_path), "");
  if (row.screen != nullptr && !row.stream) {
    EXPECT_EQ(session.screen.substr(echoed), Shown(row) + row.screen);
  }
  const termios after = hung_up ? before : Modes(session.slave);  // nothing left to read
  EXPECT_TRUE(SameModes(after, before))
      << "terminal modes not restored: lflag " << std::hex << after.c_lflag << ", was "
      << before.c_lflag << "; iflag " << after.c_iflag << ", was " << before.c_iflag;
  // What was typed stays for the next reader, unless it was typed on the
  // standard input, which the program empties; a hang-up leaves nothing.
  std::string typed = row.keys;
  std::erase_if(typed, [](char key) { return key == Gap || key == Act; });
  if (!row.stream && !hung_up) {
    EXPECT_EQ(PendingInput(session.slave), row.in == Stdin::Terminal ? "" : typed);
  }
  return {};
}

TEST(Terminal, BehavesInEveryCase) {
  const char* paste = PasteInPieces.c_str();
  const char* with_signal = PasteWithSignal.c_str();
  const Case cases[] = {
      {.name = "key", .keys = "k"},
      {.name = "junk arguments", .junk = true, .keys = " "},
      {.name = "prompt on terminal", .out = Stdout::Terminal, .keys = "k"},
      {.name = "typed ahead", .ahead = "abc"},
      {.name = "arrow and more", .out = Stdout::Terminal, .keys = "\x1b[Axyz"},
      {.name = "stdin /dev/null", .in = Stdin::DevNull, .keys = "k"},
      {.name = "stdin file", .in = Stdin::File, .keys = "k"},
      {.name = "stdout closed", .out = Stdout::Closed, .keys = "k"},
      {.name = "stdout reader gone", .out = Stdout::BrokenPipe, .keys = "k"},
      {.name = "stdout at the file-size limit", .out = Stdout::FileAtLimit, .keys = "k"},
      {.name = "^C", .keys = "\x03", .died = SIGINT},
      {.name = "^\\", .keys = "\x1c", .died = SIGQUIT, .core = true},
      {.name = "SIGTERM", .out = Stdout::Terminal, .sent = SIGTERM, .died = SIGTERM},
      {.name = "SIGHUP", .sent = SIGHUP, .died = SIGHUP},
      {.name = "SIGUSR1", .sent = SIGUSR1, .died = SIGUSR1},
      {.name = "SIGALRM", .sent = SIGALRM, .died = SIGALRM},
      {.name = "SIGABRT", .sent = SIGABRT, .died = SIGABRT, .core = true},
      {.name = "SIGPIPE", .sent = SIGPIPE, .died = SIGPIPE},
      // Someone else's SIGPIPE or SIGXFSZ ends it at once, though its own
      // write waits for held output.
      {.name = "SIGPIPE while the prompt waits for held output",
       .out = Stdout::HeldTerminal,
       .sent = SIGPIPE,
       .died = SIGPIPE},
      {.name = "SIGXFSZ while the prompt waits for held output",
       .out = Stdout::HeldTerminal,
       .sent = SIGXFSZ,
       .died = SIGXFSZ,
       .core = true},
      // The user's hold is kept until ^Q; then ^Q is a key like any other.
      {.name = "output held with ^S before the start", .out = Stdout::HeldTerminal, .keys = "k"},
      {.name = "^Q once the prompt is out", .out = Stdout::HeldTerminal, .keys = "\x11"},
      {.name = "SIGIO sent to the thread", .sent = SIGIO, .to_thread = true, .died = SIGIO},
      {.name = "real-time", .sent = SIGRTMIN + 1, .died = SIGRTMIN + 1},
      // With no shell in its session the program's process group is
      // orphaned, and the system drops stop signals instead of stopping it.
      {.name = "SIGTSTP dropped", .keys = "\xfek", .sent = SIGTSTP},
      {.name = "SIGTTIN dropped", .keys = "\xfek", .sent = SIGTTIN},
      {.name = "SIGTTOU dropped", .keys = "\xfek", .sent = SIGTTOU},
      {.name = "stdin closed", .in = Stdin::Closed, .keys = "k"},
      {.name = "stdin closed, no descriptor above 2",
       .in = Stdin::Closed,
       .keys = "k",
       .open_files = 3},
      {.name = "stdin pty master", .in = Stdin::Master, .out = Stdout::Terminal, .keys = "k"},
      {.name = "terminal on 0-2 that is not the controlling one",
       .keys = "k",
       .ctty = Ctty::Standard},
      {.name = "paste in pieces 3 ms apart", .keys = paste, .gap = 3},
      {.name = "escape sequence split 5 ms apart", .keys = "\x1b\xff[15~", .gap = 5},
      // Pieces that come after the end are echoed: the screen is not looked at.
      {.name = "paste in pieces, stdin /dev/null",
       .in = Stdin::DevNull,
       .keys = paste,
       .screen = nullptr,
       .gap = 3},
      {.name = "a stream that never stops", .keys = "x", .stream = true},
      // A continue with no stop, or after a SIGSTOP that no handler saw and a
      // shell that leaves the modes alone, in the middle of a discard.
      {.name = "SIGCONT during a paste's discard", .keys = with_signal, .sent = SIGCONT, .gap = 3},
      {.name = "SIGSTOP and continue during a paste's discard",
       .keys = with_signal,
       .sent = SIGSTOP,
       .gap = 3},
      {.name = "a key after a signal cut a pause short",
       .keys = "\xfek",
       .sent = SIGCONT,
       .gap = 2},
      {.name = "VERASE changed by the other side", .keys = "\xfek", .gap = 5, .new_erase = true},
      {.name = "a key right after the prompt", .out = Stdout::Terminal, .keys = "k", .early = true},
      {.name = "Backspace right after the prompt",
       .out = Stdout::Terminal,
       .keys = "\x7f",
       .early = true},
      {.name = "bracketed paste, its start marker alone",
       .keys = "\x1b[200~\xff"
               "echo pasted\n\xff\x1b[201~",
       .gap = 15},
      // No key was pressed: a script's "anykey && next" must not go on.
      {.name = "hang-up with SIGHUP ignored",
       .sent = HangsUp,
       .exit = NoKey,
       .wrap = "trap '' HUP; exec \"$0\""},
      {.name = "hang-up during a paste's discard, SIGHUP ignored",
       .keys = with_signal,
       .sent = HangsUp,
       .exit = NoKey,
       .gap = 3,
       .wrap = "trap '' HUP; exec \"$0\""},
      {.name = "started after the terminal hung up, SIGHUP ignored",
       .sent = HungUpFirst,
       .exit = NoKey,
       .screen = nullptr,
       .wrap = "trap '' HUP; echo ready >/dev/tty; while [ -t 0 ]; do :; done; exec \"$0\""},
      {.name = "poll refused for want of open files", .keys = "\xfek", .sent = NoOpenFiles},
      // With no controlling terminal there is no keyboard to watch: the wait
      // goes on without spinning, and a signal ends it.
      {.name = "no controlling terminal, quiet",
       .in = Stdin::DevNull,
       .sent = SIGTERM,
       .died = SIGTERM,
       .ctty = Ctty::None,
       .quiet = true},
      // A remote shell's server, gone with its client: no terminal, only pipes.
      {.name = "no terminal, its caller gone",
       .in = Stdin::Pipe,
       .out = Stdout::Pipe,
       .sent = HangsUp,
       .exit = NoKey,
       .ctty = Ctty::None},
      {.name = "no terminal, its caller on a TCP connection gone",
       .in = Stdin::Socket,
       .sent = HangsUp,
       .exit = NoKey,
       .ctty = Ctty::None},
  };
  RunRows(cases, RunCase);
}

// Keys typed a byte at a time, less than a poll interval apart, are one
// burst wherever the program's checks fall among them: none of it reaches
// the next reader. Seeded: the keys (a line of text, or a row of the key
// table), the gap between bytes, and the moment the first byte comes.
TEST(Terminal, DiscardsABurstWhereverTheCheckFalls) {
  const char* seed = std::getenv("ANYKEY_BURST_SEED");
  const char* runs_text = std::getenv("ANYKEY_BURST_RUNS");  // per gap
  std::mt19937 random(seed != nullptr ? static_cast<unsigned>(std::atol(seed)) : 20261213);
  const int runs = runs_text != nullptr ? std::atoi(runs_text) : 10;
  struct Draw {
    std::string name, keys;
    int gap, phase;
  };
  std::vector<Draw> draws;
  for (const int gap : {1, 5, 8}) {
    for (int run = 0; run < runs; ++run) {
      // Half the draws the line of text, whose every byte is a key.
      const size_t pick = random() % 2 == 0 ? 0 : 1 + random() % std::size(KeystrokeRows);
      const std::string_view bytes = pick == 0 ? "1234567890abc\r" : KeystrokeRows[pick - 1].bytes;
      std::string keys;
      for (const char byte : bytes) keys += std::string(keys.empty() ? 0 : 1, Gap) + byte;
      const int phase = static_cast<int>(random() % 10);
      draws.push_back({std::to_string(gap) + " ms apart from " + std::to_string(phase) +
                           " ms: " + (pick == 0 ? "a line of text" : KeystrokeRows[pick - 1].name),
                       keys, gap, phase});
    }
  }
  std::vector<Case> cases;
  for (const Draw& draw : draws) {
    cases.push_back({.name = draw.name.c_str(),
                     .keys = draw.keys.c_str(),
                     .gap = draw.gap,
                     .phase = draw.phase});
  }
  RunRows(cases, [](const Case& row, int index) { return RunCase(row, 300 + index); });
}

// The same for roots that only root can make here.
TEST(Terminal, BehavesInABareRoot) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to mount over /dev in a namespace of its own";
  if (access("/usr/bin/unshare", X_OK) != 0) GTEST_SKIP() << "unshare (util-linux) not found";
  // In a chroot whose / is no mount point, a namespace of its own cannot
  // make / private, and a mount there could reach the machine's own /dev.
  if (std::system("unshare -m true >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "unshare -m cannot make / private here (a chroot whose / is no mount point)";
  }
  const char* no_tty = "exec unshare -m sh -c 'mount -t tmpfs none /dev && exec \"$0\"' \"$0\"";
  const Case cases[] = {
      {.name = "no /dev/tty", .keys = "k", .wrap = no_tty},
      {.name = "no /dev/tty, stdin a file",
       .in = Stdin::File,
       .out = Stdout::Terminal,
       .keys = "k",
       .wrap = no_tty},
  };
  RunRows(cases, [](const Case& row, int index) { return RunCase(row, 100 + index); });
}

// A whole run, key included, allocates nothing on the heap.
// Valgrind counts a dynamic executable's allocations. A static one's malloc
// is out of its sight, but any heap needs memory from the system, by calls
// that strace sees (brk, mmap, mremap): the static run must make none.
TEST(Terminal, AllocatesNoHeapMemory) {
  const bool by_calls = !std::string(STRACE).empty();
  if (!by_calls && std::string(VALGRIND).empty()) GTEST_SKIP() << "valgrind not found";
  Launch launch = ProgramLaunch(-3);
  const std::string log = launch.out_path + ".heap";
  std::remove(log.c_str());  // an earlier run's log is no sign of this one's
  launch.argv = {VALGRIND, "--tool=memcheck", "--log-file=" + log, ANYKEY_BINARY};
  if (by_calls) {
    const char* calls = "--trace=%memory,exit_group";  // the end too: a log without it says nothing
    launch.argv = {STRACE, "-fqq", calls, "--signal=none", "-o", log, ANYKEY_BINARY};
  }
  launch.env = {"PATH=/usr/bin:/bin"};
  PtySession session = Start(launch);
  ASSERT_TRUE(WaitForEcho(session.slave, false, 60));
  Type(session, "k");
  const int status = Finish(session, 60);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  if (by_calls) {
    EXPECT_TRUE(std::regex_match(ReadFile(log), std::regex("[0-9]+ +exit_group\\(0\\) += \\?\n")))
        << ReadFile(log);
  } else {
    EXPECT_NE(ReadFile(log).find("total heap usage: 0 allocs"), std::string::npos) << ReadFile(log);
  }
}

}  // namespace
