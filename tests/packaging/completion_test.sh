#!/usr/bin/env bash
# The bash completion: options with one dash or two, adapter names from
# `ip -o link` after -interface (in each way the value can be written), and
# nothing once parsing would have stopped. `ip` is a fake that prints a fixed
# link list, so the answers do not depend on this machine's adapters.
set -euo pipefail
src="$(cd "$(dirname "$0")/../.." && pwd)"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cat >"$work/ip" <<'IP'
#!/bin/sh
[ "$*" = "-o link show" ] || { echo "unexpected: ip $*" >&2; exit 1; }
printf '%s\n' \
  '1: lo: <LOOPBACK,UP,LOWER_UP> mtu 65536 qdisc noqueue state UNKNOWN mode DEFAULT group default qlen 1000\    link/loopback 00:00:00:00:00:00 brd 00:00:00:00:00:00' \
  '2: eth0: <BROADCAST,MULTICAST,UP,LOWER_UP> mtu 1500 qdisc fq_codel state UP mode DEFAULT group default qlen 1000\    link/ether 52:54:00:12:34:56 brd ff:ff:ff:ff:ff:ff' \
  '3: wlp3s0: <NO-CARRIER,BROADCAST,MULTICAST,UP> mtu 1500 qdisc noqueue state DOWN mode DORMANT group default qlen 1000\    link/ether 52:54:00:ab:cd:ef brd ff:ff:ff:ff:ff:ff' \
  '7: lf-b1@if6: <BROADCAST,MULTICAST,UP,LOWER_UP> mtu 1500 qdisc noqueue state UP mode DEFAULT group default qlen 1000\    link/ether 5a:1e:9c:00:00:01 brd ff:ff:ff:ff:ff:ff link-netns lf-d1' \
  '8: eth0.10@eth0: <BROADCAST,MULTICAST,UP,LOWER_UP> mtu 1500 qdisc noqueue state UP mode DEFAULT group default qlen 1000\    link/ether 52:54:00:12:34:56 brd ff:ff:ff:ff:ff:ff'
IP
chmod +x "$work/ip"

# complete WORDBREAKS WORD...: the reply, sorted and space-separated, for the
# command line WORD... with the cursor in its last word.
complete_line() {
  local breaks=$1; shift
  PATH="$work:$PATH" bash --norc --noprofile -c '
    COMP_WORDBREAKS=$1; shift
    . "$0"
    COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1))
    _lan_finder
    printf "%s\n" "${COMPREPLY[@]}" | sort | paste -sd " "
  ' "$src/packaging/lan-finder.bash-completion" "$breaks" "$@"
}

options="-h -help -interface -json -list -no-browser -version -wide"
adapters="eth0 eth0.10 lf-b1 wlp3s0"
split=$' \t\n"\'><=;|&(:'  # bash's default: "=" is a word break
whole=$' \t\n"\'><;|&(:'   # as some setups have it, without "="

# Each row: word breaks | the words after lan-finder, "_" for the empty word under the cursor | reply.
failures=0 n=0
while IFS='|' read -r breaks words want; do
  [ -n "$breaks" ] || continue
  b=$split; [ "$breaks" = whole ] && b=$whole
  read -r -a w <<<"$words"
  for k in "${!w[@]}"; do [ "${w[k]}" = _ ] && w[k]=""; done
  got=$(complete_line "$b" lan-finder "${w[@]}")
  n=$((n + 1))
  if [ "$got" != "$want" ]; then
    echo "FAIL: [$words] ($breaks): got [$got], want [$want]"; failures=$((failures + 1))
  fi
done <<EOF2
split|_|$options
split|-|$options
split|-w|-wide
split|--w|--wide
split|--no|--no-browser
split|-list -j|-json
split|-interface _|$adapters
split|--interface e|eth0 eth0.10
split|-interface w|wlp3s0
split|-interface = _|$adapters
split|-interface = l|lf-b1
split|-interface eth0 -l|-list
split|-interface = eth0 -n|-no-browser
split|-no-browser = false -l|-list
whole|-interface=l|-interface=lf-b1
whole|--interface=eth0.|--interface=eth0.10
whole|-interface=|-interface=eth0 -interface=eth0.10 -interface=lf-b1 -interface=wlp3s0
whole|-list -interface=eth0 -w|-wide
split|-interface lo|
split|eth0 -l|
split|-list -- -w|
split|- -w|
split|-list x|
EOF2
echo "$((n - failures)) passed, $failures failed"
[ "$failures" -eq 0 ]
