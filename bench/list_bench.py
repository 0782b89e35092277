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

Needs root and nmap (dev/setup bench installs it). Usage: bench/list_bench.py [BUILD_DIR] [--runs N]
"""
import os, shutil, statistics, subprocess, sys, time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import scan_bench  # noqa: E402


def timed(argv, first_mark):
    """Seconds from the start to the first output line holding `first_mark`, and to the exit."""
    t0 = time.perf_counter()
    p = subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    first = None
    lines = 0
    try:
        for line in p.stdout:
            if first is None and first_mark in line:
                first = time.perf_counter() - t0
            lines += 1
        rc = p.wait()
        end = time.perf_counter() - t0
    finally:
        if p.poll() is None:  # interrupted: it must not outlive the namespaces
            p.kill()
            p.wait()
    if rc != 0 or first is None:
        raise SystemExit(f"{argv[0]} ended with {rc} after {lines} lines and no {first_mark!r}")
    return first, end


def row(name, value, goal=""):
    print(f"{name:<66} {value:>10}  {goal}")


def main():
    binary, runs = scan_bench.options(__doc__)
    if not shutil.which("nmap"):
        raise SystemExit("needs nmap (dev/setup bench) for the side-by-side figures")
    nss = scan_bench.namespaces()
    # Moved into the finder's namespace: no ip-netns-exec in the timings.
    nss.enter(scan_bench.lab(nss, "l", "10.89.0.1/24", ["10.89.0.20", "10.89.0.120", "10.89.0.220"]))
    floor = scan_bench.slash24_floor({1, 20, 120, 220})
    ours_first, ours_end, nmap_first, nmap_end = [], [], [], []
    for _ in range(runs):
        first, end = timed([binary, "-list"], b"10.89.0.")
        ours_first.append(first)
        ours_end.append(end)
        first, end = timed(["nmap", "-p", "18080", "--open", "10.89.0.0/24"], b"18080/tcp open")
        nmap_first.append(first)
        nmap_end.append(end)
    med = statistics.median
    print(f"{'measure (medians of ' + str(runs) + ' runs, side by side)':<66} {'value':>10}  goal")
    row("/24, 3 devices, 250 silent: floor of pacing and 900 ms probes (s)", f"{floor:.3f}")
    row("lan-finder -list: start to exit (s)", f"{med(ours_end):.3f}")
    row("lan-finder -list: start to exit over the floor (%)", f"{100 * (med(ours_end) / floor - 1):.2f}", "< 1")
    row("lan-finder -list: start to the first device line (s)", f"{med(ours_first):.3f}")
    row("nmap -p 18080 --open: start to exit (s)", f"{med(nmap_end):.3f}")
    row("nmap -p 18080 --open: start to the first open port printed (s)", f"{med(nmap_first):.3f}")
    row("time to exit: nmap / lan-finder -list (x)", f"{med(nmap_end) / med(ours_end):.1f}")
    row("time to the first result: nmap / lan-finder -list (x)", f"{med(nmap_first) / med(ours_first):.0f}")


if __name__ == "__main__":
    main()
