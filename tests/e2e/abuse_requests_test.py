#!/usr/bin/env python3
"""Malformed, ambiguous and foreign requests against the real finder.

Each request gets a defined answer or refusal: the service's own refusals
close the connection; no request reaches a file outside the asset table, and
no scan starts without passing the gate. The finder runs in a namespace of
its own with loopback only, so even a scan that slipped through could reach
nothing."""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
from lfe2e import (Finder, Namespaces, SECURITY_HEADERS, check, exchange, fail,  # noqa: E402
                   responses, site_file)

NDJSON = "application/x-ndjson; charset=utf-8"


def main():
    nss = Namespaces()
    ns = nss.add("r")
    nss.enter(ns)
    finder = Finder()
    P, H = finder.prefix, f"Host: {finder.host}\r\n"
    index, wordmark = site_file("index.html"), site_file("assets/tarvik-wordmark.webp")
    finder_js = site_file("finder.js")

    def req(line, headers=H, body=""):
        return (line + "\r\n" + headers + "\r\n" + body).encode("latin-1")

    # (name, bytes, expected statuses in order, the finder closes the connection, body checks)
    cases = [
        ("page", req(f"GET {P} HTTP/1.1"), [200], False, {0: index}),
        ("head of 11 KiB", req(f"GET {P} HTTP/1.1", H + "X-Pad: " + "a" * 11000 + "\r\n"), [200], False, {0: index}),
        ("head of 12 KiB and more", req(f"GET {P} HTTP/1.1", H + "X-Pad: " + "a" * 12300 + "\r\n"), [431], True, {}),
        ("head of 64 KiB", req(f"GET {P} HTTP/1.1", H + ("X-Pad: " + "a" * 1000 + "\r\n") * 64), [431], True, {}),
        ("Content-Length and Transfer-Encoding",
         req(f"POST {P} HTTP/1.1", H + "Content-Length: 5\r\nTransfer-Encoding: chunked\r\n", "0\r\n\r\n"),
         [400], True, {}),
        ("two Content-Lengths",
         req(f"POST {P} HTTP/1.1", H + "Content-Length: 3\r\nContent-Length: 4\r\n", "abcd"), [400], True, {}),
        ("two equal Content-Lengths",
         req(f"POST {P} HTTP/1.1", H + "Content-Length: 3\r\nContent-Length: 3\r\n", "abc"), [400], True, {}),
        ("a listed Content-Length", req(f"POST {P} HTTP/1.1", H + "Content-Length: 3, 3\r\n", "abc"), [400], True, {}),
        ("obs-fold", req(f"GET {P} HTTP/1.1", H + "X-A: a\r\n b\r\n"), [400], True, {}),
        ("obs-fold of Host", req(f"GET {P} HTTP/1.1", f"Host:\r\n {finder.host}\r\n"), [400], True, {}),
        ("bare LF", f"GET {P} HTTP/1.1\n{H.strip()}\n\n".encode(), [400], True, {}),
        ("bare LF in one line", req(f"GET {P} HTTP/1.1", H + "X-A: a\nX-B: b\r\n"), [400], True, {}),
        ("NUL in a header", req(f"GET {P} HTTP/1.1", H + "X-A: a\0b\r\n"), [400], True, {}),
        ("NUL in the target", req(f"GET {P}index.html\0 HTTP/1.1"), [400], True, {}),
        ("encoded NUL", req(f"GET {P}index.html%00 HTTP/1.1"), [400], True, {}),
        ("absolute-form target", req(f"GET http://{finder.host}{P}finder.js HTTP/1.1"), [404], False, {}),
        ("absolute-form scan", req(f"GET http://{finder.host}{P}api/find HTTP/1.1"), [404], False, {}),
        ("%2e%2e out of a folder", req(f"GET {P}assets/%2e%2e/index.html HTTP/1.1"), [404], False, {}),
        ("%2e%2e out of the prefix", req(f"GET {P}%2e%2e/%2e%2e/{P[1:]} HTTP/1.1"), [404], False, {}),
        ("dot segments", req(f"GET {P}assets/../index.html HTTP/1.1"), [404], False, {}),
        ("%2F inside an asset name", req(f"GET {P}assets%2Ftarvik-wordmark.webp HTTP/1.1"), [200], False,
         {0: wordmark}),
        ("%2F to a folder", req(f"GET {P}assets%2F HTTP/1.1"), [404], False, {}),
        ("invalid escape %zz", req(f"GET {P}%zzindex.html HTTP/1.1"), [400], True, {}),
        ("cut escape", req(f"GET {P}index.html%4 HTTP/1.1"), [400], True, {}),
        ("lone percent", req(f"GET {P}% HTTP/1.1"), [400], True, {}),
        ("HTTP/1.0 without Host", f"GET {P} HTTP/1.0\r\n\r\n".encode(), [404], True, {}),
        ("HTTP/1.0 with Host", req(f"GET {P}finder.js HTTP/1.0"), [200], True, {0: finder_js}),
        ("HTTP/1.1 without Host", f"GET {P} HTTP/1.1\r\n\r\n".encode(), [400], True, {}),
        ("two Host headers", req(f"GET {P} HTTP/1.1", H + H), [400], True, {}),
        ("space before colon", req(f"GET {P} HTTP/1.1", f"Host : {finder.host}\r\n"), [400], True, {}),
        ("empty header name", req(f"GET {P} HTTP/1.1", H + ": x\r\n"), [400], True, {}),
        ("foreign Host: DNS rebinding", req(f"GET {P} HTTP/1.1", f"Host: finder.example.test:{finder.port}\r\n"),
         [404], False, {}),
        ("rebinding to the scan", req(f"GET {P}api/find HTTP/1.1", f"Host: finder.example.test:{finder.port}\r\n"),
         [404], False, {}),
        ("localhost Host", req(f"GET {P} HTTP/1.1", f"Host: localhost:{finder.port}\r\n"), [404], False, {}),
        ("Host without port", req(f"GET {P} HTTP/1.1", "Host: 127.0.0.1\r\n"), [404], False, {}),
        ("gzip coding", req(f"POST {P} HTTP/1.1", H + "Transfer-Encoding: gzip, chunked\r\n", "0\r\n\r\n"),
         [501], True, {}),
        ("body over 64 KiB", req(f"POST {P} HTTP/1.1", H + "Content-Length: 100000000000\r\n"), [413], True, {}),
        ("negative length", req(f"POST {P} HTTP/1.1", H + "Content-Length: -1\r\n"), [400], True, {}),
        ("endless chunk extension",
         req(f"POST {P} HTTP/1.1", H + "Transfer-Encoding: chunked\r\n", "1;" + "x" * 40000), [400], True, {}),
        ("lower-case method", req(f"get {P} HTTP/1.1"), [405], False, {}),
        ("OPTIONS *", req("OPTIONS * HTTP/1.1"), [404], False, {}),
        ("CONNECT", req(f"CONNECT {finder.host} HTTP/1.1"), [404], False, {}),
        ("HEAD of the scan", req(f"HEAD {P}api/find HTTP/1.1"), [405], False, {}),
        ("scan with a body", req(f"POST {P}api/find HTTP/1.1", H + "Content-Length: 2\r\n", "{}"), [405], False, {}),
        ("scan GET with a body", req(f"GET {P}api/find HTTP/1.1", H + "Content-Length: 2\r\n", "{}"), [403], False, {}),
        ("scan with a query", req(f"GET {P}api/find?x=1 HTTP/1.1"), [403], False, {}),
        ("scan from another origin", req(f"GET {P}api/find HTTP/1.1", H + "Origin: http://127.0.0.1:1\r\n"),
         [403], False, {}),
        ("scan cross-site", req(f"GET {P}api/find HTTP/1.1", H + "Sec-Fetch-Site: cross-site\r\n"), [403], False, {}),
        ("scan with a chunked body",
         req(f"GET {P}api/find HTTP/1.1", H + "Transfer-Encoding: chunked\r\n", "0\r\n\r\n"), [403], False, {}),
        # A body on the scan endpoint is refused from the head, at once: never waited for,
        # and not overruled by the service's own limits on bodies.
        ("scan with a body that never comes",
         req(f"GET {P}api/find HTTP/1.1", H + "Content-Length: 10\r\n"), [403], True, {}),
        ("scan with 100000 bytes declared",
         req(f"GET {P}api/find HTTP/1.1", H + "Content-Length: 100000\r\n"), [403], True, {}),
        ("scan with a gzip coding",
         req(f"GET {P}api/find-full HTTP/1.1", H + "Transfer-Encoding: gzip, chunked\r\n", "0\r\n\r\n"),
         [403], True, {}),
        ("scan POST with a body that never comes",
         req(f"POST {P}api/find HTTP/1.1", H + "Content-Length: 10\r\n"), [405], True, {}),
        ("pipelined", req(f"GET {P}finder.js HTTP/1.1") + req(f"HEAD {P} HTTP/1.1") +
         req(f"GET {P}api/find?q HTTP/1.1") + req("GET /etc/passwd HTTP/1.1") +
         req(f"GET {P}favicon.svg HTTP/1.1", H + "Connection: close\r\n"),
         [200, 200, 403, 404, 200], True, {0: finder_js, 1: b"", 4: site_file("favicon.svg")}),
        ("pipelined after a refusal", f"GET {P} HTTP/1.1\n\n".encode() + req(f"GET {P} HTTP/1.1"), [400], True, {}),
        ("request smuggled in a body",
         req(f"POST {P}index.html HTTP/1.1", H + "Content-Length: 0\r\nTransfer-Encoding: chunked\r\n",
             "0\r\n\r\n" + req(f"GET {P}api/find HTTP/1.1").decode()), [400], True, {}),
    ]

    for name, data, statuses, closes, bodies in cases:
        head_requests = {i for i, line in enumerate(data.split(b"\r\n\r\n")) if line.lstrip(b"0\r\n").startswith(b"HEAD ")}
        # A refusal must close by itself; an answer is read until our own end.
        try:
            wire, seconds = exchange(finder.port, data, timeout=8.0, half_close=not closes)
        except TimeoutError:
            fail(f"{name}: no end of the answer within 8 s")
        got = responses(wire, head_requests)
        check([s for s, _, _ in got] == statuses,
              f"{name}: statuses {[s for s, _, _ in got]}, wanted {statuses}: {wire[:300]!r}")
        if closes:
            check(seconds < 4.0, f"{name}: the connection stayed open {seconds:.1f} s after the refusal")
        for i, (status, headers, body) in enumerate(got):
            check(headers.get("content-type") != NDJSON, f"{name}: a scan started")
            if status in (400, 413, 431, 501):
                check(headers.get("content-type") == "text/plain; charset=utf-8", f"{name}: refusal type")
            for key, value in SECURITY_HEADERS.items():
                check(headers.get(key) == value, f"{name}: response {i} lacks {key}")
            if i in bodies:
                check(body == bodies[i], f"{name}: response {i} carries the wrong body ({len(body)} bytes)")
            elif status == 404:
                check(body == b"404 page not found\n", f"{name}: 404 body {body!r}")
        check(finder.alive(), f"the finder died on: {name}")

    # The page still loads after all of it.
    wire, _ = exchange(finder.port, req(f"GET {P} HTTP/1.1"))
    check(responses(wire)[0][2] == index, "the page no longer loads")
    finder.stop()
    print(f"ok: {len(cases)} hostile requests, each with its defined answer")


if __name__ == "__main__":
    main()
