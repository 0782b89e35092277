#!/usr/bin/env bash
# The Windows build's list mode under Wine, inside a network namespace made
# here: a /29 whose far end holds a ready device with a non-ASCII name, one
# that needs set-up, one whose access policy is unavailable and one named with
# terminal escapes; and a /24 with no host behind any address. Standard output
# must carry the device lines as exact UTF-8 with no control character, -json
# the stream's lines; Ctrl+C during the silent scan ends it with status 130.
# Wine gets a prefix of its own, booted inside the namespace, so its server
# and services (which make the sockets and list the adapters) see only the
# test's network; that is checked before any scan.
set -euo pipefail
exe="${LF_BINARY:?LF_BINARY names lan-finder.exe}"
[ -f "$exe" ] || { echo "skipped: $exe is not built"; exit 77; }
# shellcheck source=lib/netns.sh
. "$(dirname "$0")/lib/netns.sh"
netns_need python3

ns="lf-x$netns_id" far="lf-y$netns_id"
netns_add "$ns" "$far"
a="lf-p$netns_id" c="lf-s$netns_id"
netns_veth "$ns" "$a" 10.95.0.1/29 "$far" "lf-q$netns_id" 10.95.0.{3..6}/29
netns_veth "$ns" "$c" 10.96.0.1/24 "$far" "lf-t$netns_id"

netns_wine_boot "$ns" "$work/prefix"

netns_devices "$far" "$work/devices" \
  '10.95.0.3={"kind":"ready","name":"B\u00fcro Pylo \u2713"}' 10.95.0.4=setup 10.95.0.5=policy \
  '10.95.0.6={"kind":"ready","name":"\u001b[31mX\u202e\r"}'

# list NAME ARGS...: the .exe's -list in the namespace, to the end (bounded); its status in $rc.
list() {
  local name=$1; shift
  rc=0
  timeout 120 "${netns_wine[@]}" "$exe" -list "$@" \
    </dev/null >"$work/$name.out" 2>"$work/$name.err" || rc=$?
}

# The device lines, in UTF-8, whatever order the probes end in; the totals on standard error.
list text -interface "$a"
[ "$rc" -eq 0 ] || fail "-list ended with $rc: $(cat "$work/text.err")"
fffd=$'\xef\xbf\xbd'
pad() { printf '%s%*s' "$1" $(( $2 - $3 )) ''; }
{
  echo "$(pad "Büro Pylo ✓" 24 11)  https://10.95.0.3/"
  echo "$(pad "Pylo 10.95.0.4" 24 14)  https://10.95.0.4/              needs set-up"
  echo "$(pad "Possible Tarvik Pylo" 24 20)  10.95.0.5                       needs console repair"
  echo "$(pad "${fffd}[31mX${fffd}${fffd}" 24 8)  https://10.95.0.6/"
} | sort >"$work/want"
sort "$work/text.out" >"$work/got"
cmp -s "$work/want" "$work/got" || fail "device lines: $(diff "$work/want" "$work/got" | cat -A)"
! LC_ALL=C grep -q $'[\x01-\x09\x0b-\x1f\x7f]' "$work/text.out" || fail "a control byte reached standard output"
grep -qxE "4 Pylos found on 6 addresses of $a \(10\.95\.0\.0/29\) in [0-9]+\.[0-9] s" "$work/text.err" \
  && [ "$(wc -l <"$work/text.err")" -eq 1 ] \
  || fail "totals: $(cat -A "$work/text.err")"
netns_wine_confined

# -json: the stream's lines and nothing else.
list json -json -interface "$a"
[ "$rc" -eq 0 ] && [ ! -s "$work/json.err" ] || fail "-list -json: $rc $(cat "$work/json.err")"
[ "$(head -1 "$work/json.out")" = '{"type":"progress","checked":0,"total":6}' ] || fail "first line: $(head -1 "$work/json.out")"
[ "$(tail -1 "$work/json.out")" = '{"type":"done","checked":6,"total":6}' ] || fail "last line: $(tail -1 "$work/json.out")"
[ "$(grep -c '^{"type":"device",' "$work/json.out")" -eq 4 ] || fail "device lines: $(cat "$work/json.out")"
grep -qF '"name":"Büro Pylo ✓"' "$work/json.out" || fail "the UTF-8 name: $(grep 10.95.0.3 "$work/json.out")"
# The stream's escaping, and the bidi override as an escape too: nothing raw that a terminal acts on.
grep -qF '"name":"\u001b[31mX\u202e\r"' "$work/json.out" || fail "-json escaping: $(grep 10.95.0.6 "$work/json.out")"

# An adapter that does not exist: status 1, the sentence, and the adapters there are, named as a terminal tool's lines.
list none -interface "lf-n$netns_id"
[ "$rc" -eq 1 ] && [ ! -s "$work/none.out" ] || fail "unknown adapter: $rc $(cat "$work/none.out")"
[ "$(head -1 "$work/none.err")" = "lan-finder: Connect this computer to the same local IPv4 network as your Pylo, then try again." ] \
  && [ "$(wc -l <"$work/none.err")" -eq 2 ] \
  && grep -qE "^lan-finder: No adapter is named \"lf-n$netns_id\"\. Adapters here: .*$a" "$work/none.err" \
  || fail "unknown adapter: $(cat "$work/none.err")"

# Ctrl+C during the scan of the silent /24: status 130 from the program itself (Windows has no deaths by a
# signal), nothing on standard output, and how far the scan got on standard error.
python3 - "$c" "$work" "${netns_wine[@]}" "$exe" <<'EOF' || fail "Ctrl+C: $(cat "$work/int.err")"
import signal, subprocess, sys, time
adapter, work, *command = sys.argv[1:]
with open(f"{work}/int.out", "wb") as out, open(f"{work}/int.err", "wb") as err:
    p = subprocess.Popen([*command, "-list", "-interface", adapter], stdin=subprocess.DEVNULL, stdout=out,
                         stderr=err)
    time.sleep(3)
    if p.poll() is not None:
        sys.exit(f"the silent scan ended before Ctrl+C with {p.returncode}")
    p.send_signal(signal.SIGINT)
    try:
        rc = p.wait(timeout=5)
    except subprocess.TimeoutExpired:
        p.kill()
        sys.exit("the finder did not end within 5 s of Ctrl+C")
if rc != 130:
    sys.exit(f"status {rc} after Ctrl+C, wanted 130")
EOF
[ ! -s "$work/int.out" ] && grep -qxE 'Stopped after [0-9]+ of 254 addresses: 0 Pylos found' "$work/int.err" \
  && [ "$(wc -l <"$work/int.err")" -eq 1 ] || fail "output after Ctrl+C: $(cat "$work/int.out" "$work/int.err")"

echo "windows list mode in a namespace passed"
