#!/usr/bin/env bash
# The Windows build under Wine, on loopback: its console bytes, the page and
# the gate's answers to a Linux-side client, Ctrl+C, the browser launch
# through the URL handler, and UTF-8 arguments and messages.
set -euo pipefail
exe="${LF_BINARY:?LF_BINARY names lan-finder.exe}"
src="${LF_SOURCE_DIR:?LF_SOURCE_DIR names the source tree}"
wine_run="$src/dev/wine-run"
command -v wine >/dev/null || { echo "skipped: wine is not installed"; exit 77; }
command -v curl >/dev/null || { echo "skipped: curl is not installed"; exit 77; }
[ -f "$exe" ] || { echo "skipped: $exe is not built"; exit 77; }

# wine-run ends in exec, so a started pid is the Windows process itself.
launch=("$wine_run" "$exe")
start_seconds=30  # Wine may be starting
# shellcheck source=lib/finder.sh
. "$(dirname "$0")/lib/finder.sh"

# stop NAME: Ctrl+C, then the exit status must be 0 (at most 10 s).
stop() {
  local pid; pid=$(eval "echo \$pid_$1")
  grep -qF "$(basename "$exe")" "/proc/$pid/cmdline" || fail "$1: pid $pid is not the Windows process"
  kill -INT "$pid"
  for _ in $(seq 200); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
  kill -0 "$pid" 2>/dev/null && fail "$1 still runs after Ctrl+C"
  local rc=0; wait "$pid" || rc=$?
  [ "$rc" -eq 0 ] || fail "$1 ended with status $rc after Ctrl+C"
}

status() { curl -s -o /dev/null -w '%{http_code}' --max-time 10 "$@"; }

# Exactly two lines, each ended by a single line feed (no carriage return).
start a -- --no-browser
wait_lines a 2
sleep 0.3
printf 'Keep this window open while Finder scans.\n' | cmp -s - <(head -c 42 "$work/a.out") || fail "first line: $(od -c "$work/a.out" | head -3)"
[ "$(wc -l <"$work/a.out")" -eq 2 ] || fail "more than two lines: $(cat "$work/a.out")"
! grep -q $'\r' "$work/a.out" || fail "carriage return in the output: $(od -c "$work/a.out" | tail -3)"
addr=$(sed -n 2p "$work/a.out")
grep -Eq "$address_re" <<<"$addr" || fail "address: $addr"
[ ! -s "$work/a.err" ] || fail "wrote to stderr: $(cat "$work/a.err")"
port=${addr#http://127.0.0.1:}; port=${port%%/*}
host="127.0.0.1:$port"

# The page, with the five security headers and the site's own bytes.
curl -s -D "$work/head" -o "$work/index" --max-time 10 "$addr" || fail "no answer from $addr"
head -1 "$work/head" | grep -q '^HTTP/1.1 200' || fail "index: $(head -1 "$work/head")"
for h in 'Cache-Control: no-store' \
         "Content-Security-Policy: default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; font-src 'self'; connect-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'" \
         'Referrer-Policy: no-referrer' 'X-Content-Type-Options: nosniff' 'X-Frame-Options: DENY' \
         'Content-Type: text/html; charset=utf-8'; do
  tr -d '\r' <"$work/head" | grep -qxF "$h" || fail "index lacks header: $h"
done
cmp -s "$work/index" "$src/site/index.html" || fail "index differs from site/index.html"
[ "$(status "${addr}finder.js")" = 200 ] || fail "finder.js"

# The gate: status for each request.
while IFS='|' read -r want what args; do
  # shellcheck disable=SC2086
  got=$(eval status $args)
  [ "$got" = "$want" ] || fail "$what: status $got, wanted $want"
done <<EOF
404|another Host|-H 'Host: localhost:$port' "$addr"
404|the right host under another port|-H 'Host: 127.0.0.1:1' "$addr"
405|POST|-X POST "$addr"
404|outside the private path|"http://$host/"
404|another token|"http://$host/lan-finder/$(printf '0%.0s' $(seq 48))/"
405|POST to the stream|-X POST "${addr}api/find"
403|the stream from a foreign origin|-H 'Origin: http://evil.example' "${addr}api/find"
EOF

# A refusal is plain text with the five security headers.
curl -s -D "$work/refused" -o "$work/refused.body" --max-time 10 -X POST "$addr" || true
tr -d '\r' <"$work/refused" | grep -qx 'Content-Type: text/plain; charset=utf-8' || fail "refusal content type"
tr -d '\r' <"$work/refused" | grep -qx 'X-Frame-Options: DENY' || fail "refusal lacks the security headers"

# Ctrl+C: exit status 0 and nothing more on either stream.
stop a
[ "$(wc -l <"$work/a.out")" -eq 2 ] || fail "printed more after Ctrl+C: $(cat "$work/a.out")"
[ ! -s "$work/a.err" ] || fail "wrote to stderr after Ctrl+C: $(cat "$work/a.err")"
[ "$(status "$addr")" = 000 ] || fail "still serving after Ctrl+C"

# The browser: rundll32.exe url.dll,FileProtocolHandler reaches Wine's handler,
# which hands the address to the xdg-open found first on PATH: a stand-in here.
mkdir "$work/bin"
cat >"$work/bin/xdg-open" <<SH
#!/bin/sh
printf '%s\n' "\$#" "\$1" >"$work/launched.tmp"
mv "$work/launched.tmp" "$work/launched"
SH
chmod +x "$work/bin/xdg-open"
start b PATH="$work/bin:$PATH" --
wait_lines b 2
for _ in $(seq 400); do [ -f "$work/launched" ] && break; sleep 0.05; done
[ -f "$work/launched" ] || fail "the URL handler was not reached"
[ "$(sed -n 1p "$work/launched")" = 1 ] || fail "handler got $(sed -n 1p "$work/launched") arguments"
[ "$(sed -n 2p "$work/launched")" = "$(sed -n 2p "$work/b.out")" ] || fail "handler got another address"
sleep 0.3
[ "$(wc -l <"$work/b.out")" -eq 2 ] || fail "fallback line printed although the launcher started: $(cat "$work/b.out")"
stop b

# Arguments arrive as UTF-8 whatever the code page, and messages leave as UTF-8.
rc=0; "$wine_run" "$exe" -ñandú >"$work/u.out" 2>"$work/u.err" || rc=$?
[ "$rc" -eq 2 ] || fail "unknown option: status $rc"
[ ! -s "$work/u.out" ] || fail "unknown option wrote to stdout"
want=$'flag provided but not defined: -ñandú\nUsage of '
cmp -s <(printf '%s' "$want") <(head -c "$(printf '%s' "$want" | wc -c)" "$work/u.err") \
  || fail "unknown option message: $(od -c "$work/u.err" | head -3)"
rc=0; "$wine_run" "$exe" -help >"$work/h.out" 2>"$work/h.err" || rc=$?
[ "$rc" -eq 0 ] && [ ! -s "$work/h.out" ] && grep -q '^  -no-browser$' "$work/h.err" || fail "-help: status $rc"

echo "windows binary test passed"
