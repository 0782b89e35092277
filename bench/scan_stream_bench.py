#!/usr/bin/env python3
"""Whole scans of the finder binary inside network namespaces made here; prints one table.

- a /24 with three fake devices, the finder's own address and 250 silent
  addresses: time from the request to the done line, against the floor that
  pacing and 900 ms silent probes allow; nmap (-sT -Pn -p 18080 --open,
  default timing) sweeping the same /24 from the same namespace, in the same run;
- the wide scan of a /20 (4094 targets): wall time against its floor, peak RSS,
  CPU time, and descriptors after the scan against before it.

Needs root. Usage: bench/scan_stream_bench.py [BUILD_DIR] [--runs N]
"""
import heapq, os, shutil, signal, statistics, subprocess, sys, time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
args = [a for a in sys.argv[1:] if not a.startswith("--")]
BUILD = args[0] if args else os.path.join(ROOT, "build", "default")
BIN = os.path.join(BUILD, "lan-finder")
RUNS = int(sys.argv[sys.argv.index("--runs") + 1]) if "--runs" in sys.argv else 3
FAKE = os.path.join(ROOT, "tests", "e2e", "lib", "fake_devices.py")
ID = os.urandom(3).hex()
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


def spawn(ns, argv, **kw):
    p = subprocess.Popen(["ip", "netns", "exec", ns, *argv], **kw)
    procs.append(p)
    return p


def lab(tag, own, devices):
    finder, side = f"lf-f{ID}{tag}", f"lf-d{ID}{tag}"
    for ns in (finder, side):
        ip("netns", "add", ns)
        namespaces.append(ns)
        ip("-n", ns, "link", "set", "lo", "up")
    a, b = f"lf-a{ID}{tag}", f"lf-b{ID}{tag}"
    ip("link", "add", a, "type", "veth", "peer", "name", b)
    ip("link", "set", a, "netns", finder)
    ip("link", "set", b, "netns", side)
    ip("-n", finder, "addr", "add", own, "dev", a)
    bits = own.split("/")[1]
    for d in devices:
        ip("-n", side, "addr", "add", f"{d}/{bits}", "dev", b)
    ip("-n", finder, "link", "set", a, "up")
    ip("-n", side, "link", "set", b, "up")
    ip("-n", finder, "route", "add", "default", "via", own.split("/")[0].rsplit(".", 1)[0] + ".254")
    fakes = spawn(side, [sys.executable, FAKE, *[f"{d}=ready" for d in devices]], stdout=subprocess.PIPE)
    fakes.stdout.readline()
    p = spawn(finder, [BIN, "--no-browser"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    p.stdout.readline()
    address = p.stdout.readline().decode().strip()
    return finder, p, address


def timed_scan(finder, address, path):
    """Seconds from the request to the done line, and from the first line to it."""
    t0 = time.perf_counter()
    c = spawn(finder, ["curl", "-sN", "--max-time", "300", address + path], stdout=subprocess.PIPE)
    first = last = None
    for line in c.stdout:
        now = time.perf_counter()
        first = first or now
        if line.startswith(b'{"type":"done"'):
            last = now
    c.wait()
    if last is None:
        raise SystemExit("the scan did not end with a done line")
    return last - t0, last - first


def proc_stat(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    tick = os.sysconf("SC_CLK_TCK")
    return (int(fields[11]) + int(fields[12])) / tick


def status_kb(pid, name):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(name + ":"):
                return int(line.split()[1])
    return 0


def descriptors(pid):
    return len(os.listdir(f"/proc/{pid}/fd"))


def row(name, value, goal=""):
    print(f"{name:<70} {value:>12}  {goal}")


def main():
    if os.geteuid() != 0:
        raise SystemExit("needs root: the scans run in network namespaces made here")
    # The /24: own address .1 (refused at once), devices .20 .120 .220, the rest silent.
    devices = ["10.91.0.20", "10.91.0.120", "10.91.0.220"]
    finder, proc, address = lab("s", "10.91.0.1/24", devices)
    costs = [0.0 if i + 1 in (1, 20, 120, 220) else SILENT for i in range(254)]
    floor = floor_seconds(costs, 254)
    ours, scan_only, nmap = [], [], []
    for _ in range(RUNS):
        total, inner = timed_scan(finder, address, "api/find")
        ours.append(total)
        scan_only.append(inner)
        if shutil.which("nmap") and not nmap:  # one sweep: nmap needs minutes here
            t0 = time.perf_counter()
            subprocess.run(["ip", "netns", "exec", finder, "nmap", "-sT", "-Pn", "-p", "18080", "--open", "-oG", "-",
                            "10.91.0.0/24"], capture_output=True, check=True)
            nmap.append(time.perf_counter() - t0)
    print(f"{'measure':<70} {'value':>12}  goal")
    row("/24, 3 devices: floor of pacing and 900 ms silent probes (s)", f"{floor:.3f}")
    row(f"/24: request to done line, median of {RUNS} (s)", f"{statistics.median(ours):.3f}")
    row("/24: first line to done line, median (s)", f"{statistics.median(scan_only):.3f}")
    row("/24: request to done over the floor (%)", f"{100 * (statistics.median(ours) / floor - 1):.2f}", "< 3")
    if nmap:
        row("/24: nmap -sT -Pn -p 18080 --open, one sweep (s)", f"{nmap[0]:.3f}")

    # The wide scan of a /20: 254 primary targets, then 3840 paced at 20 per 100 ms.
    devices = ["10.92.0.20", "10.92.5.5", "10.92.15.200"]
    finder, proc, address = lab("w", "10.92.0.1/20", devices)
    order = [0x0a5c0000 + i for i in range(1, 255)]
    primary = set(order)
    order += [a for a in range(0x0a5c0001, 0x0a5c0fff) if a not in primary]
    fast = {0x0a5c0001} | {int.from_bytes(bytes(map(int, d.split("."))), "big") for d in devices}
    floor = floor_seconds([0.0 if a in fast else SILENT for a in order], 254)
    pid = proc.pid
    time.sleep(0.2)
    fds0, cpu0 = descriptors(pid), proc_stat(pid)
    total, _ = timed_scan(finder, address, "api/find-full")
    time.sleep(0.5)
    cpu, fds1, peak = proc_stat(pid) - cpu0, descriptors(pid), status_kb(pid, "VmHWM")
    row(f"/20 wide scan ({len(order)} targets): floor (s)", f"{floor:.3f}")
    row("/20: request to done line (s)", f"{total:.3f}")
    row("/20: over the floor (%)", f"{100 * (total / floor - 1):.2f}", "< 2")
    row("/20: peak RSS of the finder (MB)", f"{peak / 1024:.2f}", "< 16")
    row("/20: CPU time of the finder during the scan (s)", f"{cpu:.3f}", "< 1")
    row("/20: descriptors before / after the scan", f"{fds0} / {fds1}", "equal")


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
