#!/usr/bin/env python3
"""Start-up to the printed address: the Windows .exe under Wine against the
Linux binary, side by side, and the sizes of the two release files.

    bench/windows_startup.py [RUNS]

Takes build/release/lan-finder (else build/default/lan-finder),
build/windows-release/lan-finder.exe (else build/windows/lan-finder.exe) and
dist/ as dev/release leaves them. Every run is on loopback with --no-browser
and ends with Ctrl+C. The Wine prefix is booted once before timing; "wine"
starts the .exe straight away, "dev/wine-run" through the test wrapper.
"""

import os
import signal
import statistics
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
RUNS = int(sys.argv[1]) if len(sys.argv) > 1 else 15
PREFIX = os.environ.get("LF_WINEPREFIX") or os.path.join(
    os.environ.get("XDG_CACHE_HOME") or os.path.expanduser("~/.cache"), "lan-finder-wine")
MB = 1 << 20


def first(*paths):
    for p in paths:
        full = os.path.join(ROOT, p)
        if os.path.exists(full):
            return full
    return None


def startup(argv, env=None):
    """Seconds from the start of argv to the second line (the address), then Ctrl+C."""
    start = time.monotonic()
    proc = subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env)
    try:
        proc.stdout.readline()
        line = proc.stdout.readline()
        took = time.monotonic() - start
        if not line.startswith(b"http://127.0.0.1:"):
            raise SystemExit(f"unexpected output from {argv[0]}: {line!r}")
        return took
    finally:
        proc.send_signal(signal.SIGINT)
        try:
            proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


def row(name, samples):
    ms = [s * 1000 for s in samples]
    return f"| {name:<32} | {len(ms):>4} | {statistics.median(ms):>9.1f} | {min(ms):>7.1f} | {max(ms):>7.1f} |"


def main():
    linux = first("build/release/lan-finder", "build/default/lan-finder")
    exe = first("build/windows-release/lan-finder.exe", "build/windows/lan-finder.exe")
    if not linux or not exe:
        raise SystemExit("build the release and windows-release presets first (dev/release)")
    wine_run = os.path.join(ROOT, "dev", "wine-run")
    wine_env = dict(os.environ, WINEPREFIX=PREFIX, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")
    subprocess.run([wine_run, "cmd", "/c", "exit"], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    kinds = [
        (f"Linux {os.path.relpath(linux, ROOT)}", [linux, "--no-browser"], None),
        ("Windows .exe, wine", ["wine", exe, "--no-browser"], wine_env),
        ("Windows .exe, dev/wine-run", [wine_run, exe, "--no-browser"], None),
    ]
    samples = {name: [] for name, _, _ in kinds}
    startup(kinds[1][1], kinds[1][2])  # one untimed run loads the .exe's pages
    for _ in range(RUNS):  # interleaved, so drift on a busy machine hits all alike
        for name, argv, env in kinds:
            samples[name].append(startup(argv, env))

    print(f"Start-up to the printed address ({os.path.relpath(exe, ROOT)}; prefix booted)")
    print("| binary                           | runs | median ms |  min ms |  max ms |")
    print("|----------------------------------|------|-----------|---------|---------|")
    for name, _, _ in kinds:
        print(row(name, samples[name]))
    lin = statistics.median(samples[kinds[0][0]])
    win = statistics.median(samples[kinds[1][0]])
    print(f"ratio wine / Linux (medians): {win / lin:.1f}x")

    site = sum(os.path.getsize(os.path.join(d, f)) for d, _, fs in os.walk(os.path.join(ROOT, "site")) for f in fs)
    goal = 4 * MB + site
    print()
    print(f"Release files (goal: each under 4 MiB + the site's {site} bytes = {goal} bytes)")
    print("| file                                | bytes     | MiB  | of goal |")
    print("|-------------------------------------|-----------|------|---------|")
    for name in ("tarvik-pylo-lan-finder-windows.exe", "tarvik-pylo-lan-finder-linux.zip"):
        path = os.path.join(ROOT, "dist", name)
        if os.path.exists(path):
            n = os.path.getsize(path)
            print(f"| {name:<35} | {n:>9} | {n / MB:>4.2f} | {100 * n / goal:>6.0f}% |")
        else:
            print(f"| {name:<35} | (run dev/release) |")


if __name__ == "__main__":
    main()
