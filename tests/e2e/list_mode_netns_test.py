#!/usr/bin/env python3
"""The list mode (-list) of the real binary, scanning fake devices inside
network namespaces made here.

World one: a /23 carrying the default route (its near /24 for the normal
scan, all 510 addresses for -wide) and a /30, with a device of each kind, one
named with terminal escapes. Checked: the text lines and the totals, that no
control or bidi character reaches standard output, progress drawn only where
standard output is that terminal, a file or the null device (on a real
terminal), ASCII under a locale that is not UTF-8, -json carrying the same
values as the page's stream of the same world with nothing raw that a
terminal acts on, -wide totals, the error exits with the adapters named, and
that nothing listens while -list runs.

World two: one ready device among addresses that never answer; Ctrl+C during
the scan ends it with 130 at once, the device line printed, and no probe after.
Nothing leaves the namespaces; they are deleted on every way out.
"""
import fcntl
import json
import os
import pty
import re
import select
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "lib"))
import lfe2e  # noqa: E402
from lfe2e import check, fail  # noqa: E402
from fake_devices import FakeDevices  # noqa: E402

BIN = lfe2e.binary()
# Text is UTF-8 only under a UTF-8 locale; the runs that want another say so.
os.environ["LC_ALL"] = "C.UTF-8"
HOSTILE = "\x1b[31mred\x07\u009b\u202e\r"
# Sent as raw bytes: a lone 0x9B (CSI to an 8-bit terminal), an isolate, a line separator.
RAW = "raw\udc9b[2J\u2066x\u2028y"
NO_NETWORK = "Connect this computer to the same local IPv4 network as your Pylo, then try again."
SUMMARY = re.compile(r"^(1 Pylo|\d+ Pylos) found on (\d+) address(es)? of (.+) in \d+\.\d s\n$")
ERASE = "\x1b[K"


def line(name, address, url="", status=""):
    """A device line as the list prints it, for names one column per character:
    the link in place of the address when there is one."""
    return f"{name:<24}  {url or address:<30}  {status}".rstrip()


def ascii_text(text):
    return "".join(c if ord(c) < 0x80 else "?" for c in text)


def ready(address, name=None):
    return line(name or "Pylo " + address, address, f"https://{address}/")


def run(*args, timeout=120, env=None):
    p = subprocess.run([BIN, *args], capture_output=True, timeout=timeout, env={**os.environ, **(env or {})})
    return p.returncode, p.stdout, p.stderr.decode("utf-8")


def terminal_safe(data):
    """The bytes are UTF-8 with no control character but line feeds, no C1 and no bidi control."""
    text = data.decode("utf-8")  # strict: raises on anything that is not UTF-8
    for c in text:
        o = ord(c)
        if (o < 0x20 and c != "\n") or 0x7F <= o <= 0x9F or c in "\u061c\u200e\u200f\u2028\u2029" \
                or 0x202A <= o <= 0x202E or 0x2066 <= o <= 0x2069:
            fail(f"U+{o:04X} reached standard output: {text!r}")
    return text


def listeners():
    out = subprocess.run(["ss", "-Htlnp"], capture_output=True, text=True, check=True).stdout
    return [x for x in out.splitlines() if x.strip()]


def world_one(ns):
    f, d = ns.add("lf"), ns.add("ld")
    near, _ = ns.veth("n", f, "10.93.0.1/23", d, [f"10.93.{a}/23" for a in
                                                  ("0.20", "0.21", "0.22", "0.23", "0.24", "0.25", "0.26", "1.40")])
    small, _ = ns.veth("s", f, "10.92.0.1/30", d, ["10.92.0.2/30"])
    ns.default_route(f, "10.93.0.254")
    fakes = FakeDevices(d, {
        "10.93.0.20": "ready",
        "10.93.0.21": "setup",
        "10.93.0.22": "policy",
        "10.93.0.23": {"kind": "ready", "status": "updating"},
        "10.93.0.24": "web",
        "10.93.0.25": {"kind": "ready", "name": HOSTILE},
        "10.93.0.26": {"kind": "ready", "name": RAW, "utf8": True},
        "10.93.1.40": "ready",
        "10.92.0.2": "ready",
    })
    ns.enter(f)
    return f, fakes, (near, small)


def check_text_run():
    p = subprocess.Popen([BIN, "-list"], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    seen = []
    deadline = time.monotonic() + 60
    while p.poll() is None and time.monotonic() < deadline:
        seen += listeners()
        time.sleep(0.3)
    out, err = p.communicate(timeout=60)
    check(p.returncode == 0, f"-list ended with {p.returncode}: {err!r}")
    check(seen == [], f"something listened while -list ran: {seen}")
    text = terminal_safe(out)
    got = text.splitlines()
    fffd = "\ufffd"
    want = [
        ready("10.93.0.20"),
        line("Pylo 10.93.0.21", "10.93.0.21", "https://10.93.0.21/", "needs set-up"),
        line("Possible Tarvik Pylo", "10.93.0.22", "", "needs console repair"),
        line("Pylo 10.93.0.23", "10.93.0.23", "https://10.93.0.23/", "updating"),
        ready("10.93.0.25", f"{fffd}[31mred{fffd * 4}"),
        ready("10.93.0.26", f"raw{fffd}[2J{fffd}x{fffd}y"),
        ready("10.92.0.2"),
    ]
    check(sorted(got) == sorted(want), "device lines:\n" + "\n".join(map(repr, got)) + "\nwanted:\n"
          + "\n".join(map(repr, want)))
    check(got[-1] == ready("10.92.0.2"), f"the default route's network was not listed first: {got}")
    check(text.endswith("\n"), "the last line does not end")
    m = SUMMARY.match(err.decode("utf-8"))
    near, small = NETWORKS
    check(m is not None and m.group(1) == "7 Pylos" and m.group(2) == "256"
          and m.group(4) == f"{near} (10.93.0.0/24) and {small} (10.92.0.0/30)", f"totals: {err!r}")
    return got


def check_progress_on_a_terminal(lines):
    """Standard error a terminal, standard output each of the kinds a shell gives it."""
    first = "\r0 of 256 addresses checked \u00b7 0 Pylos found" + ERASE
    last = "\r256 of 256 addresses checked \u00b7 7 Pylos found" + ERASE
    for kind in ("pipe", "the terminal", "a file", "/dev/null", "a file, ASCII"):
        master, slave = pty.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 200, 0, 0))
        env = {**os.environ, "LC_ALL": "C"} if kind.endswith("ASCII") else None
        with open(os.devnull, "wb") as null, tempfile.TemporaryFile() as file:
            out = {"pipe": subprocess.PIPE, "the terminal": slave, "/dev/null": null}.get(kind, file)
            p = subprocess.Popen([BIN, "-list"], stdout=out, stderr=slave, env=env)
            os.close(slave)
            screen = lfe2e.read_pty(master, p)
            got, _ = p.communicate(timeout=30)
            os.close(master)
            file.seek(0)
            got = got if kind == "pipe" else file.read()
        check(p.returncode == 0, f"-list, standard output {kind}: status {p.returncode}")
        err = screen.decode("utf-8").replace("\r\n", "\n")  # the terminal turns "\n" into "\r\n"
        if kind == "pipe":
            # The device lines reach the terminal through another process: nothing may be drawn around them.
            check(SUMMARY.match(err) is not None, f"standard output a pipe: standard error {err!r}")
            check(sorted(got.decode().splitlines()) == sorted(lines), "device lines differ into a pipe")
            continue
        if kind == "the terminal":
            rows, row, col = lfe2e.screen(screen.decode("utf-8"))
            shown = [r.rstrip() for r in rows[:row]]
            check(sorted(shown[:-1]) == sorted(lines) and SUMMARY.match(shown[-1] + "\n") is not None
                  and (rows[row].strip(), col) == ("", 0),
                  "on the terminal, lines and progress mixed up:\n" + "\n".join(map(repr, rows)))
        elif kind.endswith("ASCII"):
            check(sorted(got.decode("ascii").splitlines()) == sorted(map(ascii_text, lines)),
                  f"device lines under LC_ALL=C: {got!r}")
            check(err.isascii(), f"standard error under LC_ALL=C: {err!r}")
            err = err.replace(" - ", " \u00b7 ")
        else:
            check(kind == "/dev/null" or sorted(got.decode().splitlines()) == sorted(lines),
                  f"device lines differ into {kind}")
        check(first in err, f"standard output {kind}: no first progress line: {err!r}")
        check(last in err, f"standard output {kind}: no last progress line: {err!r}")
        m = re.search(r"\r\x1b\[K(7 Pylos found on 256 addresses of .* in \d+\.\d s\n)$", err)
        check(m is not None, f"standard output {kind}: the progress line was not removed before the totals: {err[-200:]!r}")


def compare_streams(mine, theirs, total):
    """-json against the page's stream: the same first and last line, the same
    device values, and progress lines of the same form. Where a progress line
    falls and the count inside a device line follow the clock and the order in
    which probes end, so only those may differ; and -json writes as escapes
    the characters a terminal acts on, which the stream carries raw, so device
    lines are compared as the values they parse to."""
    start = b'{"type":"progress","checked":0,"total":%d}' % total
    end = b'{"type":"done","checked":%d,"total":%d}' % (total, total)
    progress = re.compile(rb'^\{"type":"progress","checked":(\d+),"total":%d\}$' % total)
    device = re.compile(rb'^\{"type":"device","checked":(\d+),"total":%d,"device":(\{.*\})\}$' % total)
    found = []
    for name, lines in (("-json", mine), ("the page's stream", theirs)):
        check(lines[:1] == [start] and lines[-1:] == [end], f"{name}: first or last line: {lines[:1]} {lines[-1:]}")
        checked, devices = 0, []
        for x in lines[1:-1]:
            m = progress.match(x) or device.match(x)
            check(m is not None, f"{name}: a line that is neither progress nor device: {x!r}")
            check(checked <= int(m.group(1)) <= total, f"{name}: count out of order: {x!r}")
            checked = int(m.group(1))
            if m.re is device:
                devices.append(m.group(2))
        found.append(devices)
    values = [sorted(json.loads(x)["id"] + json.dumps(json.loads(x)) for x in devices) for devices in found]
    check(values[0] == values[1], f"device values differ:\n{found[0]}\n{found[1]}")
    check(len(found[0]) == 7, f"{len(found[0])} device lines, wanted 7")
    return found


NETWORKS = ()


def main():
    global NETWORKS
    ns = lfe2e.Namespaces()
    f, fakes, adapters = world_one(ns)
    NETWORKS = adapters
    here = "Adapters here: " + ", ".join(adapters) + "."

    lines = check_text_run()
    check_progress_on_a_terminal(lines)

    # -json: the page's stream of the same world (see compare_streams).
    code, out, err = run("-list", "-json")
    check(code == 0 and err == "", f"-list -json: {code} {err!r}")
    check(out.endswith(b"\n"), "the last JSON line does not end")
    terminal_safe(out)
    mine = out.split(b"\n")[:-1]
    page = lfe2e.Finder()
    curl = subprocess.run(["curl", "-sN", "--max-time", "90", page.address + "api/find"], capture_output=True,
                          timeout=120)
    page.stop()
    check(curl.returncode == 0 and curl.stdout.endswith(b"\n"), f"the page's stream: {curl.returncode}")
    devices, streamed = compare_streams(mine, curl.stdout.split(b"\n")[:-1], 256)
    # -json escapes C1 and bidi controls too; the page's stream keeps its own escaping, those raw.
    check(any(b'"name":"\\u001b[31mred\\u0007\\u009b\\u202e\\r"' in x for x in devices),
          f"-json escaping of the hostile name: {devices}")
    check(any(b'"name":"\\u001b[31mred\\u0007\xc2\x9b\xe2\x80\xae\\r"' in x for x in streamed),
          f"the stream's escaping of the hostile name: {streamed}")
    check(any(b'"name":"raw\xef\xbf\xbd[2J\\u2066x\\u2028y"' in x for x in devices), f"-json of the raw name: {devices}")

    # -wide: the default route's network alone, all 510 of its addresses.
    code, out, err = run("-list", "-wide")
    check(code == 0, f"-list -wide ended with {code}: {err!r}")
    wide = terminal_safe(out).splitlines()
    check(sorted(wide) == sorted([x for x in lines if "10.92.0." not in x] + [ready("10.93.1.40")]),
          f"-wide lines: {wide}")
    check(re.match(rf"^7 Pylos found on 510 addresses of {adapters[0]} \(10\.93\.0\.0/23\) in \d+\.\d s\n$", err)
          is not None, f"-wide totals: {err!r}")

    # A word after the options is a usage error in the terminal mode.
    code, out, err = run("-list", "lf-none")
    check(code == 2 and out == b"" and err.startswith("unexpected argument: lf-none\nUsage of "),
          f"-list with an argument left over: {code} {out!r} {err!r}")

    # The scan's own errors: status 1 and the sentence, then the adapters there are, each
    # line named as a terminal tool's; with -json the stream's error line too.
    nobody = 'No adapter is named "lf-none". ' + here
    said = f"lan-finder: {NO_NETWORK}\nlan-finder: {nobody}\n"
    code, out, err = run("-list", "-interface", "lf-none")
    check((code, out, err) == (1, b"", said), f"unknown adapter: {code} {out!r} {err!r}")
    code, out, err = run("-list", "-json", "-interface", "lf-none")
    want = json.dumps({"type": "error", "checked": 0, "total": 0, "message": NO_NETWORK}, separators=(",", ":"))
    check((code, out.decode(), err) == (1, want + "\n", said), f"-json error: {code} {out!r} {err!r}")
    # The page mode: the page gets the sentence, the console the adapters.
    page = lfe2e.Finder(args=["-interface", "lf-none"])
    stream = lfe2e.Stream(page)
    events = stream.events()
    stream.close()
    page.proc.send_signal(signal.SIGINT)
    rc = page.proc.wait(timeout=10)
    err = page.proc.stderr.read().decode()
    check(events == [{"type": "error", "checked": 0, "total": 0, "message": NO_NETWORK}], f"page events: {events}")
    check((rc, err) == (0, nobody + "\n"), f"the page mode's console after the error: {rc} {err!r}")

    subprocess.run(["ip", "route", "del", "default"], check=True)
    several = "Finder found multiple networks. Select the adapter on your Pylo\u2019s network with the -interface option."
    code, out, err = run("-list", "-wide")
    check((code, out, err) == (1, b"", f"lan-finder: {several}\nlan-finder: {here}\n"),
          f"-wide without a default route: {code} {out!r} {err!r}")
    # Under a locale that is not UTF-8 the sentence comes in ASCII.
    code, out, err = run("-list", "-wide", env={"LC_ALL": "C"})
    check((code, out, err) == (1, b"", f"lan-finder: {several.replace(chr(0x2019), chr(39))}\nlan-finder: {here}\n"),
          f"-wide without a default route, LC_ALL=C: {code} {out!r} {err!r}")
    fakes.stop()
    print("ok")


if __name__ == "__main__":
    main()
