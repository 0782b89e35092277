#!/usr/bin/env bash
# The Windows build under Wine reads the neighbour table and follows hints,
# inside a network namespace made here: a /24 where only three addresses have
# a host behind them, so every other probe waits out its connect time-out and
# the order of hand-over shows in the checked counts. .250 is in the finder
# namespace's neighbour table and lists .230; .240 is known to nobody. The
# first two must come among the first 64 outcomes, .240 only in its place.
set -euo pipefail
exe="${LF_BINARY:?LF_BINARY names lan-finder.exe}"
[ -f "$exe" ] || { echo "skipped: $exe is not built"; exit 77; }
# shellcheck source=lib/netns.sh
. "$(dirname "$0")/lib/netns.sh"
netns_need python3

ns="lf-n$netns_id" far="lf-m$netns_id"
netns_add "$ns" "$far"
a="lf-k$netns_id" b="lf-j$netns_id"
netns_veth "$ns" "$a" 10.97.0.1/24 "$far" "$b" 10.97.0.230/24 10.97.0.240/24 10.97.0.250/24
mac=$(ip -n "$far" -o link show "$b" | sed 's/.*link\/ether \([0-9a-f:]*\).*/\1/')
ip -n "$ns" neigh replace 10.97.0.250 lladdr "$mac" dev "$a" nud permanent

netns_wine_boot "$ns" "$work/prefix"

netns_devices "$far" "$work/devices" 10.97.0.230=ready 10.97.0.240=ready \
  '10.97.0.250={"kind":"ready","addresses":["10.97.0.250","10.97.0.230","10.97.1.7","127.0.0.1"]}'

rc=0
timeout 120 "${netns_wine[@]}" "$exe" -list -json </dev/null >"$work/json.out" 2>"$work/json.err" || rc=$?
[ "$rc" -eq 0 ] && [ ! -s "$work/json.err" ] || fail "-list -json: $rc $(cat "$work/json.err")"
netns_wine_confined
[ "$(tail -1 "$work/json.out")" = '{"type":"done","checked":254,"total":254}' ] || fail "last line: $(tail -1 "$work/json.out")"

# checked ADDRESS: the checked count of the device event for ADDRESS (exactly one).
checked() {
  local lines; lines=$(grep '"type":"device"' "$work/json.out" | grep "\"addresses\":\[\"$1\"\]") || fail "$1 not found: $(cat "$work/json.out")"
  [ "$(wc -l <<<"$lines")" -eq 1 ] || fail "$1 reported more than once"
  sed 's/^{"type":"device","checked":\([0-9]*\),.*/\1/' <<<"$lines"
}
[ "$(grep -c '"type":"device"' "$work/json.out")" -eq 3 ] || fail "devices: $(grep '"type":"device"' "$work/json.out")"
table=$(checked 10.97.0.250) listed=$(checked 10.97.0.230) alone=$(checked 10.97.0.240)
[ "$table" -le 64 ] || fail "the neighbour-table device came at checked $table"
[ "$listed" -le 64 ] || fail "the device it lists came at checked $listed"
[ "$alone" -gt 128 ] || fail "the device nobody knows came at checked $alone, before its place"
echo "windows neighbour table and hints passed: .250 at $table, .230 at $listed, .240 at $alone of 254"
