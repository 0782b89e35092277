#!/usr/bin/env python3
"""The list mode (-list) of the finder binary inside network namespaces made here; prints one table.

A /24 with the finder's own address .1 (refused at once), three fake devices
(.20, .120, .220) and 250 silent addresses (no host behind them: each probe
costs the full 900 ms connect time-out). Measured per run, from the start of
the process: the time to the first device line on standard output, and the
time to exit, against the floor that pacing and the silent probes allow.
Beside it, in the same run and the same namespace, nmap against the same /24
as a person would type it (`nmap -p 18080 --open`, which as root finds hosts
by ARP first): its time to the first open port in its output and to exit.

Needs root and nmap (Debian package nmap). Usage: bench/list_bench.py [BUILD_DIR] [--runs N]
"""
import ctypes, heapq, os, shutil, signal, statistics, subprocess, sys, time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
args = [a for a in sys.argv[1:] if not a.startswith("--") and not a.isdigit()]
BUILD = args[0] if args else os.path.join(ROOT, "build", "default")
BIN = os.path.join(BUILD, "lan-finder")
RUNS = int(sys.argv[sys.argv.index("--runs") + 1]) if "--runs" in sys.argv else 3
FAKE = os.path.join(ROOT, "tests", "e2e", "lib", "fake_devices.py")
ID = os.urandom(3).hex()
CLONE_NEWNET = 0x40000000
namespaces, procs = [], []

WORKERS, SILENT = 64, 0.9


def pause_before(i, primary):
    if 1 <= i < primary and i % 64 == 0:
        return 0.025
    if i >= primary and (i - primary) % 20 == 0:
        return 0.1
    return 0.0


def floor_seconds(costs, primary):
    """Target i is handed over after the pause following target i-1, to the first free worker."""
    free = [0.0] * WORKERS
    handed, end = 0.0, 0.0
    for i, cost in enumerate(costs):
        handed = max(handed + pause_before(i, primary), heapq.heappop(free))
        heapq.heappush(free, handed + cost)
        end = max(end, handed + cost)
    return end


def ip(*a):
    subprocess.run(["ip", *a], check=True, capture_output=True)


def enter(ns):
    """Moves this process, and what it starts later, into namespace `ns`: no ip-netns-exec in the timings."""
    libc = ctypes.CDLL(None, use_errno=True)
    fd = os.open(f"/run/netns/{ns}", os.O_RDONLY)
    try:
        if libc.setns(fd, CLONE_NEWNET) != 0:
            raise SystemExit("setns failed: " + os.strerror(ctypes.get_errno()))
    finally:
        os.close(fd)


def lab(devices):
    finder, side = f"lf-f{ID}l", f"lf-d{ID}l"
    for ns in (finder, side):
        ip("netns", "add", ns)
        namespaces.append(ns)
        ip("-n", ns, "link", "set", "lo", "up")
    a, b = f"lf-a{ID}l", f"lf-b{ID}l"
    ip("link", "add", a, "type", "veth", "peer", "name", b)
    ip("link", "set", a, "netns", finder)
    ip("link", "set", b, "netns", side)
    ip("-n", finder, "addr", "add", "10.89.0.1/24", "dev", a)
    for d in devices:
        ip("-n", side, "addr", "add", f"{d}/24", "dev", b)
    ip("-n", finder, "link", "set", a, "up")
    ip("-n", side, "link", "set", b, "up")
    fakes = subprocess.Popen(["ip", "netns", "exec", side, sys.executable, FAKE, *[f"{d}=ready" for d in devices]],
                             stdout=subprocess.PIPE)
    procs.append(fakes)
    if fakes.stdout.readline().strip() != b"ready":
        raise SystemExit("the fake devices did not start")
    enter(finder)


def timed(argv, first_mark):
    """Seconds from the start to the first output line holding `first_mark`, and to the exit."""
    t0 = time.perf_counter()
    p = subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    procs.append(p)
    first = None
    lines = 0
    for line in p.stdout:
        if first is None and first_mark in line:
            first = time.perf_counter() - t0
        lines += 1
    rc = p.wait()
    end = time.perf_counter() - t0
    if rc != 0 or first is None:
        raise SystemExit(f"{argv[0]} ended with {rc} after {lines} lines and no {first_mark!r}")
    return first, end


def row(name, value, goal=""):
    print(f"{name:<66} {value:>10}  {goal}")


def main():
    if os.geteuid() != 0:
        raise SystemExit("needs root: the scans run in network namespaces made here")
    if not shutil.which("nmap"):
        raise SystemExit("needs nmap (apt-get install nmap) for the side-by-side figures")
    devices = ["10.89.0.20", "10.89.0.120", "10.89.0.220"]
    lab(devices)
    costs = [0.0 if i + 1 in (1, 20, 120, 220) else SILENT for i in range(254)]
    floor = floor_seconds(costs, 254)
    ours_first, ours_end, nmap_first, nmap_end = [], [], [], []
    for _ in range(RUNS):
        first, end = timed([BIN, "-list"], b"10.89.0.")
        ours_first.append(first)
        ours_end.append(end)
        first, end = timed(["nmap", "-p", "18080", "--open", "10.89.0.0/24"], b"18080/tcp open")
        nmap_first.append(first)
        nmap_end.append(end)
    med = statistics.median
    print(f"{'measure (medians of ' + str(RUNS) + ' runs, side by side)':<66} {'value':>10}  goal")
    row("/24, 3 devices, 250 silent: floor of pacing and 900 ms probes (s)", f"{floor:.3f}")
    row("lan-finder -list: start to exit (s)", f"{med(ours_end):.3f}")
    row("lan-finder -list: start to exit over the floor (%)", f"{100 * (med(ours_end) / floor - 1):.2f}", "< 1")
    row("lan-finder -list: start to the first device line (s)", f"{med(ours_first):.3f}")
    row("nmap -p 18080 --open: start to exit (s)", f"{med(nmap_end):.3f}")
    row("nmap -p 18080 --open: start to the first open port printed (s)", f"{med(nmap_first):.3f}")
    row("time to exit: nmap / lan-finder -list (x)", f"{med(nmap_end) / med(ours_end):.1f}")
    row("time to the first result: nmap / lan-finder -list (x)", f"{med(nmap_first) / med(ours_first):.0f}")


if __name__ == "__main__":
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    try:
        main()
    finally:
        for p in procs:
            if p.poll() is None:
                p.kill()
                p.wait()
        for ns in namespaces:
            subprocess.run(["ip", "netns", "del", ns], capture_output=True)
