#!/usr/bin/env python3
"""Measures anykey beside a peer that blocks on the terminal and a bare loop
of 10 ms sleeps, all in one run on one machine, and checks each figure
against its budget. Prints one table; exits 1 when a budget does not hold.

    python3 bench/run.py [--runs N] [--rounds N] [--seconds S] [--copies N] [--no-build]
"""
import argparse, fcntl, os, random, re, select, shutil, statistics, subprocess, sys, tempfile
import termios, time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.path.join(ROOT, "build", "bench")
ANYKEY = os.path.join(BUILD, "anykey")
STATIC = os.path.join(BUILD, "static", "anykey")
LOOP = os.path.join(BUILD, "sleep_loop")
PEER = ["/bin/bash", "-c", 'read -rsn1 -p "Press any key to end polling"']


class Pty:
    """One program on a fresh pseudo-terminal that is its controlling terminal."""

    def __init__(self, argv):
        self.master, self.slave = os.openpty()
        self.started = time.perf_counter()
        self.pid = os.fork()
        if self.pid == 0:
            os.setsid()
            fcntl.ioctl(self.slave, termios.TIOCSCTTY, 0)
            for fd in (0, 1, 2):
                os.dup2(self.slave, fd)
            os.closerange(3, 256)
            os.execv(argv[0], argv)
        self.pidfd = os.pidfd_open(self.pid)

    def echo_off(self, seconds=5):
        """Returns once the program waits for a key: it has turned echo off."""
        deadline = time.time() + seconds
        while termios.tcgetattr(self.slave)[3] & termios.ECHO:
            if time.time() > deadline:
                raise RuntimeError("never started waiting")
            time.sleep(0.001)
        return self

    def key_to_exit(self, seconds=5):
        """Sends a key and returns the seconds until the process has ended."""
        sent = time.perf_counter()
        os.write(self.master, b"k")
        select.select([self.pidfd], [], [], seconds)
        ended = time.perf_counter()
        self.close()
        return ended - sent

    def close(self):
        try:
            os.kill(self.pid, 9)
        except ProcessLookupError:
            pass
        os.waitpid(self.pid, 0)
        for fd in (self.master, self.slave, self.pidfd):
            os.close(fd)


def machine():
    with open("/proc/cpuinfo") as f:
        model = re.search(r"model name\s*:\s*(.+)", f.read())
    return "machine: %s, %d cores, Linux %s" % (
        model.group(1) if model else "?", os.cpu_count(), os.uname().release)


def proc_figures(pid):
    """Processor nanoseconds, context switches and peak memory (KiB) so far."""
    with open(f"/proc/{pid}/schedstat") as f:
        cpu_ns = int(f.read().split()[0])
    with open(f"/proc/{pid}/status") as f:
        status = f.read()
    switches = sum(int(n) for n in re.findall(r"ctxt_switches:\s+(\d+)", status))
    return cpu_ns, switches, int(re.search(r"VmHWM:\s+(\d+)", status).group(1))


def spread(values):
    """Median, 90th percentile and maximum."""
    values = sorted(values)
    return statistics.median(values), values[round(0.9 * (len(values) - 1))], values[-1]


def latency(argv):
    p = Pty(argv).echo_off()
    # A random moment, out of step with the 10 ms polling.
    time.sleep(0.02 + random.random() * 0.03)
    return p.key_to_exit() * 1000


def time_to_prompt(argv):
    p = Pty(argv)
    select.select([p.master], [], [], 5)
    ms = (time.perf_counter() - p.started) * 1000
    p.close()
    return ms


def alternating(measures, rounds):
    """Runs each measure once per round, in turn, so that a busy spell on the
    machine falls on all of them alike; one list of results per measure."""
    results = [[] for _ in measures]
    for _ in range(rounds):
        for measure, out in zip(measures, results):
            out.append(measure())
    return results


def waiting_together(argvs, seconds):
    """Processor milliseconds, wake-ups per second and peak memory of each
    program over one window in which all of them wait."""
    ptys = [Pty(argv).echo_off() if argv[0] == ANYKEY else Pty(argv) for argv in argvs]
    time.sleep(0.3)
    before = [proc_figures(p.pid) for p in ptys]
    time.sleep(seconds)
    after = [proc_figures(p.pid) for p in ptys]
    for p in ptys:
        p.close()
    return [((a[0] - b[0]) / 1e6, (a[1] - b[1]) / seconds, a[2]) for b, a in zip(before, after)]


def calls_per_wakeup(seconds):
    """System calls per wake-up over a few seconds of waiting, counted by
    strace (which slows the calls, not their number). The wake-ups are the
    pauses: the calls that wait 10 ms."""
    if not shutil.which("strace"):
        return None
    p = Pty([ANYKEY]).echo_off()
    time.sleep(0.3)
    with tempfile.NamedTemporaryFile() as log:
        tracer = subprocess.Popen(["strace", "-qq", "-o", log.name, "-p", str(p.pid)])
        time.sleep(seconds)
        tracer.terminate()
        tracer.wait()
        calls = [line for line in open(log.name).read().splitlines()
                 if re.match(r"\w+\(", line)]
    p.close()
    pauses = [c for c in calls if re.match(
        r"(clock_)?nanosleep\(|poll\(.*, 10\)|p?select6?\(.*tv_(usec=10000|nsec=10000000)\b", c)]
    return len(calls), len(pauses)


def heap_allocations():
    if not shutil.which("valgrind"):
        return None
    with tempfile.NamedTemporaryFile() as log:
        argv = ["/usr/bin/valgrind", "--tool=memcheck", f"--log-file={log.name}", ANYKEY]
        Pty(argv).echo_off(30).key_to_exit(30)
        found = re.search(r"total heap usage: ([\d,]+) allocs", open(log.name).read())
    return int(found.group(1).replace(",", "")) if found else None


def stripped_size(path):
    with tempfile.TemporaryDirectory() as d:
        out = os.path.join(d, "x")
        subprocess.run(["strip", "-o", out, path], check=True)
        return os.path.getsize(out)


def progress(what):
    """What is being measured now, on stderr: a run is long, and quiet otherwise."""
    print("measuring " + what + " ...", file=sys.stderr, flush=True)


def main():
    parser = argparse.ArgumentParser()
    # bench/README.md ("Figures") says why 400 runs and 11 rounds.
    parser.add_argument("--runs", type=int, default=400, help="latency runs of each, interleaved")
    parser.add_argument("--rounds", type=int, default=11, help="processor-time rounds")
    parser.add_argument("--seconds", type=float, default=3, help="length of one round")
    parser.add_argument("--copies", type=int, default=8, help="copies of each program in a round")
    parser.add_argument("--no-build", action="store_true")
    args = parser.parse_args()
    if not args.no_build:
        progress("nothing yet: building the bench preset")
        for step in (["cmake", "--preset", "bench"], ["cmake", "--build", "--preset", "bench"]):
            subprocess.run(step, cwd=ROOT, check=True, stdout=subprocess.DEVNULL)

    rows = [("figure", "measured", "budget", "holds")]

    def row(figure, value, budget, holds):
        rows.append((figure, value, budget, "yes" if holds else "NO"))

    print(machine(), flush=True)
    progress("key to exit, %d runs of each" % args.runs)
    # The static executable pauses with another C library's nanosleep: after
    # a key it must sleep out only what is left of the pause, as the dynamic
    # one does. Both then wait out one burst window (a poll interval of
    # quiet) before they end: half a pause on average, plus the window.
    window = 10
    m, s, b = (spread(v) for v in alternating(
        [lambda: latency([ANYKEY]), lambda: latency([STATIC]), lambda: latency(PEER)], args.runs))
    row("key to exit, median / p90 / max (ms)", "%.1f / %.1f / %.1f" % m,
        "<= peer's %.1f + 16 / %.1f + 21" % (b[0], b[1]),
        m[0] <= b[0] + 6 + window and m[1] <= b[1] + 11 + window)
    row("  static executable, same", "%.1f / %.1f / %.1f" % s,
        "median within 1 of the above, <= peer's + 16",
        abs(s[0] - m[0]) <= 1 and s[0] <= b[0] + 6 + window)
    row("  blocking peer (bash read), same", "%.1f / %.1f / %.1f" % b, "", True)

    # bench/README.md says why the copies of both wait through the same
    # window and the verdict is the median of the per-round ratios.
    progress("processor time, %d rounds of %g s" % (args.rounds, args.seconds))
    costs, loop_costs, ratios = [], [], []
    for turn in range(args.rounds):
        first = turn % 2  # which side starts alternates
        sides = [[ANYKEY], [LOOP]] if first == 0 else [[LOOP], [ANYKEY]]
        measured = waiting_together(sides * args.copies, args.seconds)
        mine, loop = measured[first::2], measured[1 - first::2]
        costs += mine
        loop_costs += loop
        ratios.append(sum(m[0] for m in mine) / sum(m[0] for m in loop))
    ratio = statistics.median(ratios)
    row("processor time, %d rounds of %g s, %d copies each (ms per copy)"
        % (args.rounds, args.seconds, args.copies),
        "%.1f (loop %.1f)" % (statistics.median(c[0] for c in costs),
                              statistics.median(c[0] for c in loop_costs)), "", True)
    row("  ratio to the sleep loop, median (spread)",
        "%.2f (%.2f-%.2f)" % (ratio, min(ratios), max(ratios)), "<= 1.10", ratio <= 1.10)
    wakeups = max(c[1] for c in costs)
    row("wake-ups per second, most of any copy", "%.0f" % wakeups,
        "about 100, never more (loop: %.0f)" % max(c[1] for c in loop_costs), wakeups <= 105)
    progress("system calls per wake-up, under strace")
    counted = calls_per_wakeup(args.seconds)
    if counted is None:
        row("system calls per wake-up", "? (strace not found)", "<= 1.15", False)
    else:
        calls, pauses = counted
        row("system calls per wake-up (%d calls, %d pauses in %g s)" % (calls, pauses, args.seconds),
            "%.2f" % (calls / max(pauses, 1)), "<= 1.15", pauses > 0 and calls <= 1.15 * pauses)
    hwm = max(c[2] for c in costs)
    peer_hwm = waiting_together([PEER], 1)[0][2]

    progress("time to the prompt, heap and sizes")
    # One start of each in turn, as for the latency: a busy spell falls on both.
    prompt, printf = (statistics.median(v) for v in alternating(
        [lambda: time_to_prompt([ANYKEY]),
         lambda: time_to_prompt(["/usr/bin/printf", "Press any key to end polling\r\n"])], 40))
    row("fork to prompt, median (ms)", "%.2f" % prompt, "<= 1.1 x printf's %.2f" % printf,
        prompt <= 1.1 * printf)
    row("peak memory while waiting (KiB)", str(hwm), "<= half of bash's %d" % peer_hwm,
        hwm * 2 <= peer_hwm)
    allocs = heap_allocations()
    row("heap allocations in a whole run", "?" if allocs is None else str(allocs), "0", allocs == 0)
    for name, size, budget in [
            ("POSIX", stripped_size(ANYKEY), 20480),
            ("32-bit Windows", os.path.getsize(os.path.join(BUILD, "win32", "anykey.exe")), 1024),
            ("64-bit Windows", os.path.getsize(os.path.join(BUILD, "win64", "anykey.exe")), 1536),
            ("ARM64 Windows", os.path.getsize(os.path.join(BUILD, "winarm64", "anykey.exe")), 1536)]:
        row("%s executable, stripped (bytes)" % name, str(size), "<= %d" % budget, size <= budget)

    widths = [max(len(r[i]) for r in rows) for i in range(4)]
    for r in rows:
        print("  ".join(c.ljust(w) for c, w in zip(r, widths)).rstrip())
    return 0 if all(r[3] == "yes" for r in rows[1:]) else 1


if __name__ == "__main__":
    sys.exit(main())
