#!/usr/bin/env python3
"""Benchmarks of quendal-cfg, each figure a ratio against a reference measured in the same
run, since these machines are noisy:

1. waiting for a key in a real terminal (tmux): CPU time against wall time, and the bytes
   written to the terminal per second;
2. the dialogue's whole update (keys piped in, screen to /dev/null), and the same two
   changes made by the set verb, on a 4 KB and a 50 MB
   image (and 500 MB with --large) against the references of quendal-floor: a cp into a
   new file, one durable write, one durable atomic replace and the least the working-file
   design can do. Each round runs the tool and every reference once, in random order,
   each in a fresh directory holding a fresh copy of the image, after a sync, spawned
   directly (no shell, no time wrapper). Reported: the median of the ratios of the same
   round, the spread between their quartiles, the median ratio of CPU time (user and
   system), and the filesystem with its mount options. Peak resident memory is measured
   in separate runs under GNU time;
3. start-up on the sample image, from launch to the first field drawn, against the launch
   of true, both in a pseudo-terminal;
4. batch of 2000 boards from the sample image against the least a durable batch of 2000
   such files costs (quendal-floor batch: every file written, one syncfs, the renames,
   the folder synced), in rounds as in 2., each run in a fresh directory; and its peak
   resident memory for 2000 and 20,000 boards, with the growth per board.

Usage: bench.py PATH-TO-quendal-cfg PATH-TO-quendal-floor [--runs N] [--large];
exits non-zero when a bound is missed (targets are reported, not enforced).
Needs python3, tmux and GNU time (/usr/bin/time).
"""
import argparse
import fcntl
import os
import pty
import random
import select
import shutil
import signal
import statistics
import struct
import subprocess
import sys
import tempfile
import termios
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SAMPLE = os.path.join(HERE, "..", "data", "QUEN-DAL.HEX")
MAKE_IMAGE = os.path.join(HERE, "..", "tools", "make_image.py")
CLOCK_TICKS = os.sysconf("SC_CLK_TCK")


# Keys of an update that changes two parameters of the 4-phase image: Enter through the
# phases and resolution, step delay 20, Enter over the gear ratio, serial speed code 2.
UPDATE_KEYS = b"\r\r\r\r\r\r20\r\r2\r"
# The same two changes by the set verb.
SET_ARGUMENTS = ["set", "delay=20", "baud=2400"]


REFERENCES = ["cp", "durable-write", "atomic-replace", "working-file"]
REFERENCE_NAMES = {"cp": "cp into a new file", "durable-write": "one durable write",
                   "atomic-replace": "one durable atomic replace",
                   "working-file": "working-file floor"}


def spawn_timed(argv, cwd, stdin_path):
    """Runs argv in cwd straight from this process; returns (wall s, CPU s, exit status)."""
    actions = [(os.POSIX_SPAWN_OPEN, 0, stdin_path, os.O_RDONLY, 0),
               (os.POSIX_SPAWN_OPEN, 1, os.devnull, os.O_WRONLY, 0),
               (os.POSIX_SPAWN_OPEN, 2, os.devnull, os.O_WRONLY, 0)]
    previous = os.getcwd()
    os.chdir(cwd)
    try:
        start = time.perf_counter()
        pid = os.posix_spawn(argv[0], argv, os.environ, file_actions=actions)
        _, status, usage = os.wait4(pid, 0)
        wall = time.perf_counter() - start
    finally:
        os.chdir(previous)
    return wall, usage.ru_utime + usage.ru_stime, os.waitstatus_to_exitcode(status)


def quartiles(values):
    q = statistics.quantiles(values, n=4, method="inclusive")
    return q[0], q[2]


def filesystem_of(path):
    """The filesystem type and mount options of the mount holding path."""
    best, found = "", ("?", "?")
    with open("/proc/self/mountinfo") as f:
        for line in f:
            fields = line.split()
            mount_point, options = fields[4], fields[5]
            rest = fields[fields.index("-") + 1:]
            inside = path == mount_point or path.startswith(mount_point.rstrip("/") + "/")
            if inside and len(mount_point) >= len(best):
                merged = options.split(",") + rest[2].split(",")
                best, found = mount_point, (rest[0], ",".join(dict.fromkeys(merged)))
    return found


def peak_rss_mib(argv, cwd, stdin_path):
    """Peak resident memory of argv, from GNU time: Linux carries the peak of the image that
    exec replaces into the child's figure, so the program starts from time (small), not
    from this interpreter."""
    report = os.path.join(cwd, "..", "rss-report")
    with open(stdin_path, "rb") as keys:
        subprocess.run(["/usr/bin/time", "-o", report, "-f", "%M"] + argv, cwd=cwd,
                       stdin=keys, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       check=True)
    with open(report) as f:
        kib = int(f.read().split()[-1])
    os.remove(report)
    return kib / 1024


def ratio_rows(title, wall, cpu, runs, references, target_reference, with_target):
    """One row per reference: the median of the same rounds' ratios of wall time, their
    quartiles and the median CPU-time ratio; the 1.25x target against target_reference."""
    rows = []
    measured = f"{statistics.median(wall[runs]) * 1000:.1f} ms"
    for ref in references:
        ratios = [t / r for t, r in zip(wall[runs], wall[ref])]
        cpu_ratios = [t / r for t, r in zip(cpu[runs], cpu[ref]) if r > 0]
        q1, q3 = quartiles(ratios)
        ratio = statistics.median(ratios)
        cpu_text = f", CPU {statistics.median(cpu_ratios):.2f}x" if cpu_ratios else ""
        target = with_target and ref == target_reference
        rows.append((title, measured,
                     f"{REFERENCE_NAMES[ref]} {statistics.median(wall[ref]) * 1000:.1f} ms",
                     f"{ratio:.2f}x [{q1:.2f}-{q3:.2f}]{cpu_text}",
                     "<= 1.25x (target)" if target else "reported",
                     ratio <= 1.25 if target else True))
    return rows


def bench_update(binary, floor, sizes, scratch, seed):
    rng = random.Random(seed)
    keys = os.path.join(scratch, "keys")
    with open(keys, "wb") as f:
        f.write(UPDATE_KEYS)
    rows, ok, peaks = [], True, {}
    fresh = 0
    for label, size, rounds in sizes:
        image = os.path.join(scratch, f"image-{size}.hex")
        subprocess.run([sys.executable, MAKE_IMAGE, "--size", str(size), image], check=True)
        wall = {name: [] for name in ["tool", "set"] + REFERENCES}
        cpu = {name: [] for name in wall}
        for _ in range(rounds):
            order = list(wall)
            rng.shuffle(order)
            for name in order:
                fresh += 1
                work = os.path.join(scratch, f"run-{fresh}")
                os.mkdir(work)
                shutil.copyfile(image, os.path.join(work, "QUEN-DAL.HEX"))
                # Nothing of the copy or of an earlier run is still on its way to the disk.
                os.sync()
                argv = {"tool": [binary], "set": [binary] + SET_ARGUMENTS}.get(name, [floor, name])
                w, c, code = spawn_timed(argv, work, keys)
                if code != 0:
                    raise SystemExit(f"{label}: {name} exited {code}")
                if name == "tool" and os.path.exists(os.path.join(work, "actual.hex")):
                    raise SystemExit(f"{label}: the working file was left behind")
                wall[name].append(w)
                cpu[name].append(c)
                shutil.rmtree(work)
        # The dialogue's update against every reference; the set verb, which needs no
        # working file, against a cp and one durable atomic replace.
        rows += ratio_rows(f"update, {label} image ({rounds} rounds)", wall, cpu, "tool",
                           REFERENCES, "working-file", size >= 50_000_000)
        rows += ratio_rows(f"set, {label} image ({rounds} rounds)", wall, cpu, "set",
                           ["cp", "atomic-replace"], "atomic-replace", size >= 50_000_000)
        # Peak memory in runs of their own.
        work = os.path.join(scratch, "memory")
        os.mkdir(work)
        shutil.copyfile(image, os.path.join(work, "QUEN-DAL.HEX"))
        peak = peak_rss_mib([binary], work, keys)
        shutil.rmtree(work)
        peaks[label] = peak
        rows.append((f"{label}: peak memory", f"{peak:.2f} MiB", "", "", "<= 4 MiB",
                     peak <= 4.0))
        ok &= peak <= 4.0
        os.remove(image)
    labels = [label for label, _, _ in sizes]
    growth = peaks[labels[-1]] - peaks[labels[0]]
    rows.append((f"memory growth {labels[0]} -> {labels[-1]}", f"{growth:.2f} MiB", "", "",
                 "<= 0.5 MiB", growth <= 0.5))
    ok &= growth <= 0.5
    return rows, ok


def board_table(path, boards):
    """A table of boards whose delay and gear vary from row to row."""
    with open(path, "w") as f:
        f.write("board,delay,gear\n")
        for i in range(1, boards + 1):
            f.write(f"b{i:05d},{i % 250 + 1},{i % 7 + 1}\n")


def bench_batch(binary, floor, scratch, rounds, seed, boards=2000):
    rng = random.Random(seed)
    table = os.path.join(scratch, "boards.csv")
    board_table(table, boards)
    runs = {"batch": [binary, "batch", "boards.csv", "--output-dir", "boards"],
            "floor": [floor, "batch", str(boards)]}
    wall = {name: [] for name in runs}
    cpu = {name: [] for name in runs}
    fresh = 0
    for _ in range(rounds):
        order = list(runs)
        rng.shuffle(order)
        for name in order:
            fresh += 1
            work = os.path.join(scratch, f"batch-{fresh}")
            os.mkdir(work)
            shutil.copyfile(SAMPLE, os.path.join(work, "QUEN-DAL.HEX"))
            shutil.copyfile(table, os.path.join(work, "boards.csv"))
            os.sync()
            w, c, code = spawn_timed(runs[name], work, os.devnull)
            if code != 0:
                raise SystemExit(f"batch: {name} exited {code}")
            made = [n for n in os.listdir(os.path.join(work, "boards")) if n.endswith(".hex")]
            if len(made) != boards or len(os.listdir(os.path.join(work, "boards"))) != boards:
                raise SystemExit(f"batch: {name} left {len(made)} boards")
            wall[name].append(w)
            cpu[name].append(c)
            shutil.rmtree(work)
    ratios = [t / r for t, r in zip(wall["batch"], wall["floor"])]
    cpu_ratios = [t / r for t, r in zip(cpu["batch"], cpu["floor"]) if r > 0]
    q1, q3 = quartiles(ratios)
    ratio = statistics.median(ratios)
    cpu_text = f", CPU {statistics.median(cpu_ratios):.2f}x" if cpu_ratios else ""
    rows = [(f"batch, {boards} boards ({rounds} rounds)",
             f"{statistics.median(wall['batch']) * 1000:.1f} ms",
             f"durable batch floor {statistics.median(wall['floor']) * 1000:.1f} ms",
             f"{ratio:.2f}x [{q1:.2f}-{q3:.2f}]{cpu_text}",
             "<= 1.5x (target 1.25x" + (", met)" if ratio <= 1.25 else ", missed)"),
             ratio <= 1.5)]
    ok = ratio <= 1.5
    # Peak memory in runs of their own, for ten times as many boards too.
    peaks = {}
    for count in (boards, boards * 10):
        work = os.path.join(scratch, "batch-memory")
        os.mkdir(work)
        shutil.copyfile(SAMPLE, os.path.join(work, "QUEN-DAL.HEX"))
        board_table(os.path.join(work, "boards.csv"), count)
        peaks[count] = peak_rss_mib(runs["batch"], work, os.devnull)
        shutil.rmtree(work)
        rows.append((f"batch, {count} boards: peak memory", f"{peaks[count]:.2f} MiB", "", "",
                     "reported", True))
    per_board = (peaks[boards * 10] - peaks[boards]) * 1024 * 1024 / (boards * 9)
    rows.append((f"batch memory growth per board", f"{per_board:.0f} bytes", "", "",
                 "<= 400 bytes", per_board <= 400))
    ok &= per_board <= 400
    return rows, ok


def spawn_in_pty(argv, cwd):
    pid, master = pty.fork()
    if pid == 0:
        os.chdir(cwd)
        os.environ.update({"TERM": "xterm-256color", "LANG": "C.UTF-8"})
        os.execvp(argv[0], argv)
    fcntl.ioctl(master, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
    return pid, master


def read_until(master, needle, timeout):
    seen = b""
    deadline = time.perf_counter() + timeout
    while needle not in seen:
        left = deadline - time.perf_counter()
        if left <= 0:
            return None
        ready, _, _ = select.select([master], [], [], left)
        if ready:
            try:
                chunk = os.read(master, 65536)
            except OSError:
                return None
            if not chunk:
                return None
            seen += chunk
    return time.perf_counter()


def bench_startup(binary, runs, scratch):
    work = os.path.join(scratch, "startup")
    os.makedirs(work, exist_ok=True)
    shutil.copyfile(SAMPLE, os.path.join(work, "QUEN-DAL.HEX"))
    tool, reference = [], []
    for _ in range(runs):
        # The reference: true in a pseudo-terminal, from launch to its end.
        start = time.perf_counter()
        pid, master = spawn_in_pty(["true"], work)
        os.waitpid(pid, 0)
        reference.append(time.perf_counter() - start)
        os.close(master)
        # The tool: from launch to the first cursor glyph in the first field.
        start = time.perf_counter()
        pid, master = spawn_in_pty([binary], work)
        # The terminal asks nothing; the field's solid cursor glyph is U+25A0.
        drawn = read_until(master, "\u25a0".encode(), 10)
        os.write(master, b"\x1b")
        os.waitpid(pid, 0)
        os.close(master)
        if drawn is None:
            raise SystemExit("start-up: the first field was not drawn")
        tool.append(drawn - start)
    ratio = statistics.median(tool) / statistics.median(reference)
    return [("start-up to the first field", f"{statistics.median(tool) * 1000:.1f} ms",
             f"true {statistics.median(reference) * 1000:.1f} ms", f"{ratio:.1f}x",
             "<= 1.5x (target)", ratio <= 1.5)]


def proc_counters(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    cpu = (int(fields[11]) + int(fields[12])) / CLOCK_TICKS
    with open(f"/proc/{pid}/io") as f:
        io = dict(line.split(": ") for line in f.read().splitlines())
    return cpu, int(io["wchar"])


def bench_idle(binary, runs, scratch, seconds=5.0):
    if not shutil.which("tmux"):
        return [("waiting for a key", "skipped: no tmux", "", "", "", True)], True
    work = os.path.join(scratch, "idle")
    os.makedirs(work, exist_ok=True)
    shutil.copyfile(SAMPLE, os.path.join(work, "QUEN-DAL.HEX"))
    # Each run gets a server of its own (a new server on the socket of one that is still
    # ending can fail to start), its socket in the scratch directory.
    os.environ["TMUX_TMPDIR"] = scratch
    cpu_share, byte_rate = [], []
    tmux = []
    try:
        for run in range(runs):
            tmux = ["tmux", "-L", f"quendal-bench-{os.getpid()}-{run}", "-f", "/dev/null"]
            pidfile = os.path.join(work, "pid")
            subprocess.run(tmux + ["new-session", "-d", "-x", "80", "-y", "25", "-c", work,
                                   "-e", "TERM=tmux-256color", "-e", "LANG=C.UTF-8",
                                   f"echo $$ > {pidfile}; exec {binary}"], check=True)
            deadline = time.time() + 10
            while time.time() < deadline:
                screen = subprocess.run(tmux + ["capture-pane", "-p"], capture_output=True,
                                        text=True).stdout
                if "Motor Phases" in screen and os.path.exists(pidfile):
                    break
                time.sleep(0.05)
            else:
                raise SystemExit("idle: the first field did not appear")
            time.sleep(0.5)
            pid = int(open(pidfile).read())
            cpu0, bytes0 = proc_counters(pid)
            wall0 = time.perf_counter()
            time.sleep(seconds)
            cpu1, bytes1 = proc_counters(pid)
            wall = time.perf_counter() - wall0
            cpu_share.append((cpu1 - cpu0) / wall)
            byte_rate.append((bytes1 - bytes0) / wall)
            subprocess.run(tmux + ["kill-server"], check=False)
            os.remove(pidfile)
    finally:
        if tmux:
            subprocess.run(tmux + ["kill-server"], check=False, stderr=subprocess.DEVNULL)
    share = statistics.median(cpu_share) * 100
    rate = statistics.median(byte_rate)
    rows = [("CPU while a field waits", f"{share:.2f} % of wall", f"{seconds:g} s wall", "",
             "<= 1 %", share <= 1.0),
            ("terminal output while waiting", f"{rate:.0f} bytes/s", "", "", "<= 120 bytes/s",
             rate <= 120)]
    return rows, share <= 1.0 and rate <= 120


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("binary")
    parser.add_argument("floor")
    parser.add_argument("--runs", type=int, default=5, help="runs of the idle and start-up figures")
    parser.add_argument("--rounds", type=int, default=9, help="rounds of the update figures")
    parser.add_argument("--large", action="store_true", help="also a 500 MB image")
    parser.add_argument("--seed", type=int, default=int(time.time()))
    args = parser.parse_args()
    binary, floor = os.path.abspath(args.binary), os.path.abspath(args.floor)
    sizes = [("4 KB", 4096, args.rounds), ("50 MB", 50_000_000, args.rounds)]
    if args.large:
        sizes.append(("500 MB", 500_000_000, max(5, args.rounds // 2)))
    with tempfile.TemporaryDirectory(prefix="quendal-bench-", dir=os.environ.get("BENCH_DIR")) as scratch:
        fstype, options = filesystem_of(os.path.realpath(scratch))
        idle_rows, idle_ok = bench_idle(binary, max(1, args.runs // 2), scratch)
        update_rows, update_ok = bench_update(binary, floor, sizes, scratch, args.seed)
        batch_rows, batch_ok = bench_batch(binary, floor, scratch, args.rounds, args.seed)
        rows = idle_rows + update_rows + batch_rows + bench_startup(binary, args.runs, scratch)
        ok = idle_ok and update_ok and batch_ok
    print(f"scratch filesystem: {fstype} ({options}); order seed {args.seed}; "
          f"{os.cpu_count()} CPUs")
    widths = [max(len(str(r[i])) for r in rows) for i in range(5)]
    header = ("figure", "measured", "reference", "ratio", "bound")
    widths = [max(w, len(h)) for w, h in zip(widths, header)]
    print("  ".join(h.ljust(w) for h, w in zip(header, widths)) + "  met")
    for row in rows:
        print("  ".join(str(c).ljust(w) for c, w in zip(row[:5], widths)) +
              ("  yes" if row[5] else "  NO"))
    sys.exit(0 if ok else 1)


if __name__ == "__main__":
    main()
