#!/usr/bin/env python3
"""Benchmarks of quendal-cfg, each figure a ratio against a reference measured in the same
run (medians over several runs, since these machines are noisy):

1. waiting for a key in a real terminal (tmux): CPU time against wall time, and the bytes
   written to the terminal per second;
2. the whole update path on a 4 KB and a 50 MB image (keys and screen redirected) against
   cp of the same file, and the peak resident memory of each;
3. start-up on the sample image, from launch to the first field drawn, against the launch
   of true, both in a pseudo-terminal.

Usage: bench.py PATH-TO-quendal-cfg [--runs N]; exits non-zero when a bound is missed.
Needs python3, tmux and GNU time (/usr/bin/time).
"""
import argparse
import fcntl
import os
import pty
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
KEYS_ENTER_EVERYWHERE = b"\r" * 20
CLOCK_TICKS = os.sysconf("SC_CLK_TCK")


def timed_run(argv, cwd, stdin_bytes=None):
    """Runs argv; returns (wall seconds, max RSS in KiB, exit code).

    Linux carries the peak RSS of the process image that exec replaces into the child's
    figure, so the program is started from GNU time (small), not from this interpreter
    (large), whose size would otherwise be reported; time's report goes to a file."""
    stdin = subprocess.PIPE if stdin_bytes is not None else subprocess.DEVNULL
    report = os.path.join(cwd, ".rss")
    start = time.perf_counter()
    proc = subprocess.Popen(["/usr/bin/time", "-o", report, "-f", "%M"] + argv, cwd=cwd,
                            stdin=stdin, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    if stdin_bytes is not None:
        proc.stdin.write(stdin_bytes)
        proc.stdin.close()
    proc.wait()
    wall = time.perf_counter() - start
    with open(report) as f:
        maxrss = int(f.read().split()[-1])
    os.remove(report)
    return wall, maxrss, proc.returncode


def bench_images(binary, runs, scratch):
    rows = []
    ok = True
    sizes = [("4 KB", 4096, 2.0), ("50 MB", 50_000_000, 5.0)]
    rss_by_size = {}
    for label, size, bound in sizes:
        image = os.path.join(scratch, f"image-{size}.hex")
        subprocess.run([sys.executable, os.path.join(HERE, "..", "tools", "make_image.py"), "--size", str(size), image],
                       check=True)
        work = os.path.join(scratch, f"work-{size}")
        os.makedirs(work, exist_ok=True)
        tool, copy, rss = [], [], []
        for _ in range(runs):
            shutil.copyfile(image, os.path.join(work, "QUEN-DAL.HEX"))
            # Each timed run starts with nothing of this script's or an earlier run's
            # writes still going to the disk: ext4, for one, starts writing back a file
            # emptied and rewritten as soon as it is closed, and the tool's flush would
            # otherwise wait behind the image just copied and behind cp's last copy.
            os.sync()
            wall, maxrss, code = timed_run([binary], work, KEYS_ENTER_EVERYWHERE)
            if code != 0:
                raise SystemExit(f"{label}: quendal-cfg exited {code}")
            if os.path.exists(os.path.join(work, "actual.hex")):
                raise SystemExit(f"{label}: the working file was left behind")
            tool.append(wall)
            rss.append(maxrss)
            # Started the same way, so that both carry the same launch cost.
            os.sync()
            wall, _, _ = timed_run(["cp", image, os.path.join(work, "copy.hex")], work)
            copy.append(wall)
        ratio = statistics.median(tool) / statistics.median(copy)
        peak = max(rss) / 1024
        rss_by_size[label] = peak
        rows.append((f"update path, {label} image", f"{statistics.median(tool) * 1000:.1f} ms",
                     f"cp {statistics.median(copy) * 1000:.1f} ms", f"{ratio:.2f}x",
                     f"<= {bound:g}x", ratio <= bound))
        rows.append((f"peak memory, {label} image", f"{peak:.2f} MiB", "", "", "<= 4 MiB",
                     peak <= 4.0))
        ok &= ratio <= bound and peak <= 4.0
    growth = rss_by_size["50 MB"] - rss_by_size["4 KB"]
    rows.append(("memory growth 4 KB -> 50 MB", f"{growth:.2f} MiB", "", "", "<= 0.5 MiB",
                 growth <= 0.5))
    ok &= growth <= 0.5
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
             f"true {statistics.median(reference) * 1000:.1f} ms", f"{ratio:.1f}x", "reported",
             True)]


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
    socket = f"quendal-bench-{os.getpid()}"
    tmux = ["tmux", "-L", socket, "-f", "/dev/null"]
    cpu_share, byte_rate = [], []
    try:
        for _ in range(runs):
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
    parser.add_argument("--runs", type=int, default=5)
    args = parser.parse_args()
    binary = os.path.abspath(args.binary)
    with tempfile.TemporaryDirectory(prefix="quendal-bench-", dir=os.environ.get("BENCH_DIR")) as scratch:
        rows, ok = [], True
        idle_rows, idle_ok = bench_idle(binary, max(1, args.runs // 2), scratch)
        image_rows, image_ok = bench_images(binary, args.runs, scratch)
        rows += idle_rows + image_rows + bench_startup(binary, args.runs, scratch)
        ok = idle_ok and image_ok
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
