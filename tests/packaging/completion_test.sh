#!/usr/bin/env bash
# The bash, zsh and fish completions: options with one dash or two, "true" and
# "false" after a switch's "=", after -interface (in each way the value can be
# written) the names the finder accepts, and nothing once parsing would have
# stopped. The options offered are those of the binary's usage text, with -h
# and -help. `ip` is a fake with fixed links and addresses, so the answers do
# not depend on this machine's adapters. A shell that is not installed is skipped.
set -euo pipefail
src="$(cd "$(dirname "$0")/../.." && pwd)"
bin="${LF_BINARY:?LF_BINARY names the lan-finder binary}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# What -interface accepts here: eth0 (listed once for its two addresses), the
# label eth0:1, eth0.10 and lf-b1 without their "@peer", and wlp3s0, which is up
# without a carrier. Not lo, the point-to-point tun0 and wg0, the adapter eth1
# that is down, nor the public, link-local, /32 and too wide addresses.
cat >"$work/ip" <<'IP'
#!/bin/sh
case "$*" in
"-o link show") printf '%s\n' \
  '1: lo: <LOOPBACK,UP,LOWER_UP> mtu 65536 qdisc noqueue state UNKNOWN mode DEFAULT group default qlen 1000\    link/loopback 00:00:00:00:00:00 brd 00:00:00:00:00:00' \
  '2: eth0: <BROADCAST,MULTICAST,UP,LOWER_UP> mtu 1500 qdisc fq_codel state UP mode DEFAULT group default qlen 1000\    link/ether 52:54:00:12:34:56 brd ff:ff:ff:ff:ff:ff' \
  '3: wlp3s0: <NO-CARRIER,BROADCAST,MULTICAST,UP> mtu 1500 qdisc noqueue state DOWN mode DORMANT group default qlen 1000\    link/ether 52:54:00:ab:cd:ef brd ff:ff:ff:ff:ff:ff' \
  '4: eth1: <BROADCAST,MULTICAST> mtu 1500 qdisc noop state DOWN mode DEFAULT group default qlen 1000\    link/ether 52:54:00:12:34:57 brd ff:ff:ff:ff:ff:ff' \
  '5: tun0: <POINTOPOINT,MULTICAST,NOARP,UP,LOWER_UP> mtu 1500 qdisc fq_codel state UNKNOWN mode DEFAULT group default qlen 500\    link/none ' \
  '6: wg0: <POINTOPOINT,NOARP,UP,LOWER_UP> mtu 1420 qdisc noqueue state UNKNOWN mode DEFAULT group default qlen 1000\    link/none ' \
  '7: lf-b1@if6: <BROADCAST,MULTICAST,UP,LOWER_UP> mtu 1500 qdisc noqueue state UP mode DEFAULT group default qlen 1000\    link/ether 5a:1e:9c:00:00:01 brd ff:ff:ff:ff:ff:ff link-netns lf-d1' \
  '8: eth0.10@eth0: <BROADCAST,MULTICAST,UP,LOWER_UP> mtu 1500 qdisc noqueue state UP mode DEFAULT group default qlen 1000\    link/ether 52:54:00:12:34:56 brd ff:ff:ff:ff:ff:ff' \
  '9: eth2: <BROADCAST,MULTICAST,UP,LOWER_UP> mtu 1500 qdisc fq_codel state UP mode DEFAULT group default qlen 1000\    link/ether 52:54:00:12:34:58 brd ff:ff:ff:ff:ff:ff' ;;
"-o -4 addr show") printf '%s\n' \
  '1: lo    inet 127.0.0.1/8 scope host lo\       valid_lft forever preferred_lft forever' \
  '1: lo    inet 10.0.0.1/24 scope global lo\       valid_lft forever preferred_lft forever' \
  '2: eth0    inet 192.168.1.5/24 brd 192.168.1.255 scope global dynamic noprefixroute eth0\       valid_lft 86012sec preferred_lft 86012sec' \
  '2: eth0    inet 10.3.0.2/16 scope global eth0:1\       valid_lft forever preferred_lft forever' \
  '2: eth0    inet 203.0.113.5/24 scope global eth0:pub\       valid_lft forever preferred_lft forever' \
  '2: eth0    inet 192.168.1.9/24 scope global secondary eth0\       valid_lft forever preferred_lft forever' \
  '3: wlp3s0    inet 172.20.0.5/16 brd 172.20.255.255 scope global wlp3s0\       valid_lft forever preferred_lft forever' \
  '4: eth1    inet 192.168.50.1/24 scope global eth1\       valid_lft forever preferred_lft forever' \
  '5: tun0    inet 10.8.0.1 peer 10.8.0.2/32 scope global tun0\       valid_lft forever preferred_lft forever' \
  '6: wg0    inet 10.7.0.1/24 scope global wg0\       valid_lft forever preferred_lft forever' \
  '7: lf-b1    inet 10.99.0.20/24 scope global lf-b1\       valid_lft forever preferred_lft forever' \
  '8: eth0.10    inet 192.168.10.1/24 scope global eth0.10\       valid_lft forever preferred_lft forever' \
  '9: eth2    inet 169.254.3.4/16 scope link eth2\       valid_lft forever preferred_lft forever' \
  '9: eth2    inet 10.8.0.5/32 scope global eth2:host\       valid_lft forever preferred_lft forever' \
  '9: eth2    inet 172.16.5.4/11 scope global eth2:wide\       valid_lft forever preferred_lft forever' \
  '9: eth2    inet 172.32.0.1/16 scope global eth2:out\       valid_lft forever preferred_lft forever' ;;
*) echo "unexpected: ip $*" >&2; exit 1 ;;
esac
IP
chmod +x "$work/ip"
export PATH="$work:$PATH"

# Each runner takes the command line, the cursor at its end, and prints the
# words the line's last word could become, one a line.

bash_split=$' \t\n"\'><=;|&(:'  # bash's default: "=" and ":" are word breaks
bash_whole=$' \t\n"\'><;|&(:'   # as some setups have it, without "="
bash_complete() {
  local breaks=$1 line=$2
  bash --norc --noprofile -c '
    COMP_WORDBREAKS=$1 line=$2
    . "$0"
    COMP_LINE=$line COMP_POINT=${#line}
    _lan_finder
    # Readline puts each reply in place of what follows the last break.
    cur=${line##*[[:space:]]}
    if [[ $COMP_WORDBREAKS == *=* ]]; then kept=${cur%"${cur##*[=:]}"}; else kept=${cur%"${cur##*:}"}; fi
    for reply in "${COMPREPLY[@]}"; do printf "%s\n" "$kept$reply"; done
  ' "$src/packaging/lan-finder.bash-completion" "$breaks" "$line"
}
run_bash() { bash_complete "$bash_split" "$1"; }
run_bash_whole() { bash_complete "$bash_whole" "$1"; }

# zsh completes in an interactive shell on a pty; every match that the
# completion adds is printed, with the prefixes it is added under.
mkdir "$work/zsh"
cp "$src/packaging/lan-finder.zsh-completion" "$work/zsh/_lan-finder"
cat >"$work/zsh/run.zsh" <<'ZSH'
zmodload zsh/zpty
zpty z zsh -f -i
zpty -w z "PROMPT=; fpath=(${(q)1} \$fpath); autoload -U compinit; compinit -u -D"
zpty -w z 'bindkey "^I" complete-word; zstyle ":completion:*" insert-tab false; zmodload zsh/zutil'
zpty -w z 'lf-mark() { print -r -- "lf-mark" }; compprefuncs=(lf-mark); comppostfuncs=(lf-mark exit)'
zpty -w z 'compadd() {
  [[ ${@[1,(i)(-|--)]} == *-(O|A|D)\ * ]] && { builtin compadd "$@"; return }
  local -a hits; local -A o; local h
  builtin compadd -A hits "$@"
  zparseopts -E -A o P: p:
  for h in $hits; do print -r -- "lf-match:$IPREFIX${o[-P]}${o[-p]}$h"; done
  builtin compadd "$@"
}'
zpty -w z "$2"$'\t'
integer marks=0
while zpty -r z line; do
  [[ $line == lf-mark* ]] && { (( ++marks == 2 )) && break || continue }
  [[ $line == lf-match:* ]] && print -r -- ${${line#lf-match:}%%$'\r'*}
done
zpty -d z
ZSH
run_zsh() { timeout 20 zsh -f "$work/zsh/run.zsh" "$work/zsh" "$1"; }

# fish 4 also lists the candidates that merely contain the word under the
# cursor, or its letters in order; its pager shows those only when none begins
# with the word, and so does this.
run_fish() {
  # A home of the test's own: fish 4 keeps a cache there.
  HOME="$work" fish --no-config -c 'source $argv[1]; complete -C $argv[2]' "$src/packaging/lan-finder.fish-completion" "$1" | cut -f1 |
    awk -v word="${1##* }" '{ all[NR] = $0 } word != "" && index($0, word) == 1 { begun[++n] = $0 }
      END { if (n) for (i = 1; i <= n; i++) print begun[i]; else for (i = 1; i <= NR; i++) print all[i] }'
}

usage=$("$bin" -h 2>&1 >/dev/null) || { echo "FAIL: -h failed"; exit 1; }
mapfile -t names < <(sed -n 's/^  \(-[a-z-]*\).*/\1/p' <<<"$usage")
[ ${#names[@]} -ge 5 ] || { echo "FAIL: read only ${#names[@]} options from the usage text"; exit 1; }
options="-h -help ${names[*]}"
long=$(printf -- '-%s ' $options); long=${long% }
adapters="eth0 eth0.10 eth0:1 lf-b1 wlp3s0"
prefixed() { local p=$1 a out=; shift; for a in "$@"; do out+="$p$a "; done; printf '%s' "${out% }"; }

shells=(bash bash_whole)
for shell in zsh fish; do
  if command -v "$shell" >/dev/null; then shells+=("$shell"); else echo "skipped: $shell is not installed"; fi
done

# Each row: the shells it is for (all, or a list), the words after lan-finder
# ("_" for the empty word under the cursor) and the words offered. bash
# offers the two-dash forms once two dashes are typed, fish options only once
# a dash is, and zsh's matching of options takes "--" for the "-no-" of
# -no-browser too.
failures=0
while IFS="|" read -r which words want; do
  [ -n "$which" ] || continue
  line="lan-finder ${words%_}"
  for shell in "${shells[@]}"; do
    [ "$which" = all ] || [[ ",$which," == *",${shell%_whole},"* ]] || continue
    got=$("run_$shell" "$line" | LC_ALL=C sort -u | paste -sd ' ')
    if [ "$got" != "$(tr ' ' '\n' <<<"$want" | LC_ALL=C sort -u | paste -sd ' ')" ]; then
      echo "FAIL: $shell [$line]: got [$got], want [$want]"; failures=$((failures + 1))
    fi
  done
done <<EOF
bash|_|$options
zsh|_|$options $long
bash|-|$options
zsh,fish|-|$options $long
bash,fish|--|$long
all|-w|-wide
all|--w|--wide
all|--no|--no-browser
all|-list -j|-json
all|-interface _|$adapters
all|--interface e|eth0 eth0.10 eth0:1
all|-interface eth0:|eth0:1
all|-interface w|wlp3s0
all|-interface=|$(prefixed -interface= $adapters)
all|--interface=eth0:|--interface=eth0:1
all|-interface=l|-interface=lf-b1
all|-json=|-json=false -json=true
all|--no-browser=f|--no-browser=false
all|-version=t|-version=true
all|-list -wide=|-wide=false -wide=true
all|-interface eth0 -l|-list
all|-interface=eth0 -n|-no-browser
all|-list=false -w|-wide
all|-interface -list -w|-wide
bash|-json _|$options
zsh|-json _|$options $long
all|-interface lo|
all|-interface wg|
all|-json=x|
all|eth0 -l|
all|-list -- -w|
all|- -w|
all|-list x|
EOF
[ "$failures" -eq 0 ] && echo "1 passed, 0 failed" || { echo "0 passed, 1 failed"; exit 1; }
