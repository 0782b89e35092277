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
import os, shutil, statistics, subprocess, sys, time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import scan_bench  # noqa: E402
from scan_bench import lfe2e  # noqa: E402


def timed_scan(nss, ns, finder, path):
    """Seconds from the request to the done line, and from the first line to it."""
    t0 = time.perf_counter()
    c = nss.spawn(ns, ["curl", "-sN", "--max-time", "300", finder.address + path], stdout=subprocess.PIPE)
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


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    tick = os.sysconf("SC_CLK_TCK")
    return (int(fields[11]) + int(fields[12])) / tick


def row(name, value, goal=""):
    print(f"{name:<70} {value:>12}  {goal}")


def main():
    binary, runs = scan_bench.options(__doc__)
    nss = scan_bench.namespaces()
    # The /24: own address .1 (refused at once), devices .20 .120 .220, the rest silent.
    ns = scan_bench.lab(nss, "s", "10.91.0.1/24", ["10.91.0.20", "10.91.0.120", "10.91.0.220"], default_route=True)
    finder = lfe2e.Finder(ns, path=binary)
    floor = scan_bench.slash24_floor({1, 20, 120, 220})
    ours, scan_only, nmap = [], [], []
    for _ in range(runs):
        total, inner = timed_scan(nss, ns, finder, "api/find")
        ours.append(total)
        scan_only.append(inner)
        if shutil.which("nmap") and not nmap:  # one sweep: nmap needs minutes here
            t0 = time.perf_counter()
            subprocess.run(lfe2e.in_ns(ns, ["nmap", "-sT", "-Pn", "-p", "18080", "--open", "-oG", "-",
                                            "10.91.0.0/24"]), capture_output=True, check=True)
            nmap.append(time.perf_counter() - t0)
    print(f"{'measure':<70} {'value':>12}  goal")
    row("/24, 3 devices: floor of pacing and 900 ms silent probes (s)", f"{floor:.3f}")
    row(f"/24: request to done line, median of {runs} (s)", f"{statistics.median(ours):.3f}")
    row("/24: first line to done line, median (s)", f"{statistics.median(scan_only):.3f}")
    row("/24: request to done over the floor (%)", f"{100 * (statistics.median(ours) / floor - 1):.2f}", "< 3")
    if nmap:
        row("/24: nmap -sT -Pn -p 18080 --open, one sweep (s)", f"{nmap[0]:.3f}")

    # The wide scan of a /20: 254 primary targets, then 3840 paced at 20 per 100 ms.
    devices = ["10.92.0.20", "10.92.5.5", "10.92.15.200"]
    ns = scan_bench.lab(nss, "w", "10.92.0.1/20", devices, default_route=True)
    finder = lfe2e.Finder(ns, path=binary)
    order = [0x0a5c0000 + i for i in range(1, 255)]
    primary = set(order)
    order += [a for a in range(0x0a5c0001, 0x0a5c0fff) if a not in primary]
    fast = {0x0a5c0001} | {int.from_bytes(bytes(map(int, d.split("."))), "big") for d in devices}
    floor = scan_bench.floor_seconds([0.0 if a in fast else scan_bench.SILENT for a in order], 254)
    time.sleep(0.2)
    fds0, cpu0 = finder.fds(), cpu_seconds(finder.pid)
    total, _ = timed_scan(nss, ns, finder, "api/find-full")
    time.sleep(0.5)
    cpu, fds1, peak = cpu_seconds(finder.pid) - cpu0, finder.fds(), finder.peak_rss_kb()
    row(f"/20 wide scan ({len(order)} targets): floor (s)", f"{floor:.3f}")
    row("/20: request to done line (s)", f"{total:.3f}")
    row("/20: over the floor (%)", f"{100 * (total / floor - 1):.2f}", "< 2")
    row("/20: peak RSS of the finder (MB)", f"{peak / 1024:.2f}", "< 16")
    row("/20: CPU time of the finder during the scan (s)", f"{cpu:.3f}", "< 1")
    row("/20: descriptors before / after the scan", f"{fds0} / {fds1}", "equal")


if __name__ == "__main__":
    main()
