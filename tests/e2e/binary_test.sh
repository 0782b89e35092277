#!/usr/bin/env bash
# The real binary on loopback: its console lines, two instances side by side,
# Ctrl+C, a missing site asset, and the browser launch through stand-in xdg-opens.
set -euo pipefail
bin="${LF_BINARY:?LF_BINARY names the lan-finder binary}"
command -v curl >/dev/null || { echo "skipped: curl is not installed"; exit 77; }

launch=("$bin")
# shellcheck source=lib/finder.sh
. "$(dirname "$0")/lib/finder.sh"

status() { curl -s -o /dev/null -w '%{http_code}' --max-time 5 "$1"; }

# Stand-in launchers. bin/xdg-open notes every start, the arguments and its stdio,
# and fails; stay/xdg-open stays alive, as a browser that it started would.
mkdir "$work/bin" "$work/stay"
cat >"$work/bin/xdg-open" <<SH
#!/bin/sh
echo "\$\$" >>"$work/starts"
{ printf '%s\n' "\$#" "\$1"; readlink /proc/\$\$/fd/0 /proc/\$\$/fd/2; } >"$work/launched.tmp"
mv "$work/launched.tmp" "$work/launched"
exit 4
SH
cat >"$work/stay/xdg-open" <<SH
#!/bin/sh
echo "\$\$" >"$work/stay.tmp"
mv "$work/stay.tmp" "$work/stay.pid"
exec sleep 120
SH
chmod +x "$work/bin/xdg-open" "$work/stay/xdg-open"

# Two instances with --no-browser: exactly two lines each, own ports and tokens,
# and no process started.
start a PATH="$work/bin:$PATH" -- --no-browser
start b PATH="$work/bin:$PATH" -- -no-browser=true
wait_lines a 2
wait_lines b 2
sleep 0.2
for n in a b; do
  [ "$(wc -l <"$work/$n.out")" -eq 2 ] || fail "$n printed more than two lines"
  [ "$(sed -n 1p "$work/$n.out")" = "Keep this window open while Finder scans." ] || fail "$n first line"
  sed -n 2p "$work/$n.out" | grep -Eq "$address_re" || fail "$n address: $(sed -n 2p "$work/$n.out")"
  [ ! -s "$work/$n.err" ] || fail "$n wrote to stderr: $(cat "$work/$n.err")"
done
addr_a=$(sed -n 2p "$work/a.out"); addr_b=$(sed -n 2p "$work/b.out")
port_a=${addr_a#http://127.0.0.1:}; port_a=${port_a%%/*}
port_b=${addr_b#http://127.0.0.1:}; port_b=${port_b%%/*}
path_a=${addr_a#http://127.0.0.1:$port_a}; path_b=${addr_b#http://127.0.0.1:$port_b}
[ "$port_a" != "$port_b" ] || fail "same port twice"
[ "$path_a" != "$path_b" ] || fail "same token twice"

[ "$(status "$addr_a")" = 200 ] || fail "a does not serve its page"
[ "$(status "$addr_b")" = 200 ] || fail "b does not serve its page"
[ "$(status "http://127.0.0.1:$port_a$path_b")" = 404 ] || fail "a serves b's path"
[ "$(status "http://127.0.0.1:$port_b$path_a")" = 404 ] || fail "b serves a's path"
[ "$(status "http://127.0.0.1:$port_a/")" = 404 ] || fail "a serves /"
[ "$(status "${addr_a}finder.js")" = 200 ] || fail "a does not serve finder.js"
cmp -s <(curl -s --max-time 5 "${addr_a}index.html") "${LF_SOURCE_DIR:?}/site/index.html" \
  || fail "index.html differs from site/index.html"
# The service's own refusals carry the security headers too.
big=$(head -c 13000 /dev/zero | tr '\0' p)
refusal=$(curl -s -D - -o /dev/null --max-time 5 -H "X-Pad: $big" "$addr_a")
case "$refusal" in *" 431 "*) ;; *) fail "a long head did not get 431: $refusal" ;; esac
for h in "Cache-Control: no-store" "X-Frame-Options: DENY" "Referrer-Policy: no-referrer" "Content-Security-Policy: default-src 'none'"; do
  case "$refusal" in *"$h"*) ;; *) fail "431 lacks $h" ;; esac
done

# Ctrl+C: exit 0 and nothing more on either stream.
kill -INT "$pid_a"
for _ in $(seq 200); do kill -0 "$pid_a" 2>/dev/null || break; sleep 0.05; done
kill -0 "$pid_a" 2>/dev/null && fail "a still runs after SIGINT"
rc=0; wait "$pid_a" || rc=$?
[ "$rc" -eq 0 ] || fail "a ended with status $rc after SIGINT"
[ "$(wc -l <"$work/a.out")" -eq 2 ] || fail "a printed more after SIGINT: $(cat "$work/a.out")"
[ ! -s "$work/a.err" ] || fail "a wrote to stderr after SIGINT: $(cat "$work/a.err")"
[ "$(status "$addr_b")" = 200 ] || fail "b stopped with a"
kill -INT "$pid_b"; rc=0; wait "$pid_b" || rc=$?
[ "$rc" -eq 0 ] || fail "b ended with status $rc after SIGINT"
[ ! -e "$work/starts" ] || fail "a process was started despite --no-browser: $(cat "$work/starts")"

# Ctrl+C in a terminal goes to the finder's whole process group: it must not
# also end the browser that the launcher started. The finder runs in a group
# of its own here (job control), and the group gets the SIGINT.
set -m
start e PATH="$work/stay:$PATH" --
set +m
wait_lines e 2
for _ in $(seq 200); do [ -f "$work/stay.pid" ] && break; sleep 0.05; done
[ -f "$work/stay.pid" ] || fail "the stand-in launcher did not start"
browser=$(cat "$work/stay.pid"); pids+=("$browser")
kill -INT -- "-$pid_e"
for _ in $(seq 200); do kill -0 "$pid_e" 2>/dev/null || break; sleep 0.05; done
rc=0; wait "$pid_e" || rc=$?
[ "$rc" -eq 0 ] || fail "e ended with status $rc after SIGINT to its group"
sleep 0.2
# An ended process may linger as a zombie, which kill -0 still finds.
state=$(sed 's/.*) //' "/proc/$browser/stat" 2>/dev/null | cut -d' ' -f1)
[ -n "$state" ] && [ "$state" != Z ] || fail "SIGINT to the finder's group also ended the browser it started"
kill "$browser"

# A site asset missing from the build: status 1, the one error line, nothing on stdout.
if [ -n "${LF_BINARY_WITHOUT_FONT:-}" ]; then
  rc=0; timeout 10 "$LF_BINARY_WITHOUT_FONT" --no-browser >"$work/m.out" 2>"$work/m.err" || rc=$?
  [ "$rc" -eq 1 ] || fail "missing asset: status $rc"
  [ ! -s "$work/m.out" ] || fail "missing asset: wrote to stdout: $(cat "$work/m.out")"
  [ "$(cat "$work/m.err")" = "Finder site asset missing: fonts/outfit-latin.woff2" ] \
    || fail "missing asset: stderr $(cat "$work/m.err")"
  [ "$(wc -l <"$work/m.err")" -eq 1 ] || fail "missing asset: more than one line on stderr"
else
  echo "note: LF_BINARY_WITHOUT_FONT is not set, so the missing-asset case did not run"
fi

# No xdg-open on the program path: the fallback line, and serving goes on.
mkdir "$work/empty"
start c PATH="$work/empty" --
wait_lines c 3
[ "$(sed -n 3p "$work/c.out")" = "Open the address above in your browser." ] || fail "fallback line: $(cat "$work/c.out")"
[ "$(status "$(sed -n 2p "$work/c.out")")" = 200 ] || fail "c does not serve after a failed launch"
kill -INT "$pid_c"; wait "$pid_c" || fail "c status"

# The stand-in xdg-open gets the address as its one argument, with stdio on
# /dev/null, and a failing launcher goes unnoticed. A first non-option ends
# parsing, so the --no-browser after it is not seen.
start d PATH="$work/bin:$PATH" -- stop-here --no-browser
wait_lines d 2
for _ in $(seq 200); do [ -f "$work/launched" ] && break; sleep 0.05; done
[ -f "$work/launched" ] || fail "xdg-open was not started"
[ "$(sed -n 1p "$work/launched")" = 1 ] || fail "xdg-open got $(sed -n 1p "$work/launched") arguments"
[ "$(sed -n 2p "$work/launched")" = "$(sed -n 2p "$work/d.out")" ] || fail "xdg-open got another address"
[ "$(sed -n 3,4p "$work/launched" | sort -u)" = /dev/null ] || fail "xdg-open stdio: $(sed -n 3,4p "$work/launched")"
sleep 0.2
[ "$(wc -l <"$work/d.out")" -eq 2 ] || fail "d printed the fallback line although xdg-open started"
[ "$(wc -l <"$work/starts")" -eq 1 ] || fail "d started xdg-open $(wc -l <"$work/starts") times"
kill -INT "$pid_d"; wait "$pid_d" || fail "d status"

# The parser ends the process itself: 0 for help, 2 for a bad option, nothing on stdout.
rc=0; "$bin" -help >"$work/h.out" 2>"$work/h.err" || rc=$?
[ "$rc" -eq 0 ] && [ ! -s "$work/h.out" ] && head -1 "$work/h.err" | grep -q "^Usage of $bin:$" || fail "-help: status $rc"
rc=0; "$bin" -bogus >"$work/x.out" 2>"$work/x.err" || rc=$?
[ "$rc" -eq 2 ] && [ ! -s "$work/x.out" ] && [ "$(head -1 "$work/x.err")" = "flag provided but not defined: -bogus" ] \
  || fail "-bogus: status $rc"
# The version on stdout, nothing on stderr: the same one the build's project() declares.
if [ -n "${LF_BUILD_DIR:-}" ]; then
  declared=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$LF_BUILD_DIR/CMakeCache.txt")
  rc=0; "$bin" --version >"$work/v.out" 2>"$work/v.err" || rc=$?
  [ "$rc" -eq 0 ] && [ ! -s "$work/v.err" ] && [ "$(cat "$work/v.out")" = "lan-finder $declared" ] \
    || fail "--version: status $rc, said $(cat "$work/v.out" "$work/v.err")"
fi
# The version or the usage that can't be written is a failure, said on standard error where it can be.
unwritten="lan-finder: Finder couldn’t write its results to standard output."
rc=0; "$bin" -version >/dev/full 2>"$work/v.err" || rc=$?
[ "$rc" -eq 1 ] && [ "$(cat "$work/v.err")" = "$unwritten" ] || fail "-version >/dev/full: status $rc, $(cat "$work/v.err")"
rc=0; "$bin" -version >&- 2>"$work/v.err" || rc=$?
[ "$rc" -eq 1 ] && [ "$(cat "$work/v.err")" = "$unwritten" ] || fail "-version >&-: status $rc, $(cat "$work/v.err")"
rc=0; "$bin" -h 2>/dev/full || rc=$?
[ "$rc" -eq 1 ] || fail "-h 2>/dev/full: status $rc"
rc=0; "$bin" -h 2>&- || rc=$?
[ "$rc" -eq 1 ] || fail "-h 2>&-: status $rc"
# -version=false is as if the switch were not there.
rc=0; "$bin" -version=false -h >"$work/v.out" 2>"$work/v.err" || rc=$?
[ "$rc" -eq 0 ] && [ ! -s "$work/v.out" ] && head -1 "$work/v.err" | grep -q "^Usage of $bin:$" \
  || fail "-version=false -h: status $rc, $(cat "$work/v.out")"

echo "binary test passed"
