#!/usr/bin/env bash
# Real adapter enumeration and network selection inside a namespace made here:
# two veth pairs (one end down), a point-to-point tun device and loopback, each
# carrying private and other addresses; first without, then with default routes.
# Nothing is sent: the finder only reads adapters and connects a UDP socket.
set -euo pipefail

unit="${LF_BUILD_DIR:-build/default}/unit_scan"
[ -x "$unit" ] || { echo "skipped: $unit is not built"; exit 77; }
# shellcheck source=lib/netns.sh
. "$(dirname "$0")/lib/netns.sh"

ns="lf-s$netns_id"
netns_add "$ns"
a="lf-a$netns_id" b="lf-b$netns_id" c="lf-c$netns_id" d="lf-d$netns_id" t="lf-t$netns_id"
inns() { ip netns exec "$ns" "$@"; }

inns ip link set lo up
inns ip addr add 10.55.0.1/24 dev lo                     # private, but on loopback
inns ip link add "$a" type veth peer name "$b"
inns ip link add "$c" type veth peer name "$d"
for entry in 10.77.1.5/24 192.168.77.5/16 10.77.9.9/32 172.16.5.4/11 169.254.3.3/16 100.64.1.1/10 203.0.113.7/24; do
    inns ip addr add "$entry" dev "$a"
done
inns ip -6 addr add fd00:77::5/64 dev "$a" nodad 2>/dev/null || true  # IPv6 entries are never listed
inns ip addr add 172.20.3.4/20 dev "$b"
inns ip addr add 10.77.1.6/24 dev "$c"                   # the same /24 as the first address of $a
inns ip addr add 10.88.0.1/24 dev "$d"                   # $d stays down
inns ip link set "$a" up
inns ip link set "$b" up
inns ip link set "$c" up
if inns ip tuntap add dev "$t" mode tun 2>/dev/null; then
    inns ip addr add 10.99.0.1/24 dev "$t"
    inns ip link set "$t" up
else
    t=""
    echo "note: no tun device here; the point-to-point case is left out"
fi

# The adapter lines, in the order the namespace lists its links.
declare -A line=(
    [lo]="adapter lo up loopback: 127.0.0.1/8 10.55.0.1/24"
    [$a]="adapter $a up: 10.77.1.5/24 192.168.77.5/16 10.77.9.9/32 172.16.5.4/11 169.254.3.3/16 100.64.1.1/10 203.0.113.7/24"
    [$b]="adapter $b up: 172.20.3.4/20"
    [$c]="adapter $c up: 10.77.1.6/24"
    [$d]="adapter $d down: 10.88.0.1/24"
)
[ -n "$t" ] && line[$t]="adapter $t up point-to-point: 10.99.0.1/24"
adapters() {
    inns ip -o link show | sed -E 's/^[0-9]+: ([^:@]+).*/\1/' | while read -r name; do
        [ -n "${line[$name]+x}" ] && echo "${line[$name]}" || echo "unexpected adapter $name"
    done
}

# Which networks come out depends on the adapter order too.
lans_all=$(inns ip -o link show | sed -E 's/^[0-9]+: ([^:@]+).*/\1/' | while read -r name; do
    case "$name" in
        "$a") printf '%s; ' "$a 10.77.1.5 10.77.1.0/24" "$a 192.168.77.5 192.168.0.0/16" ;;
        "$b") printf '%s; ' "$b 172.20.3.4 172.20.0.0/20" ;;
        "$c") printf '%s; ' "$c 10.77.1.6 10.77.1.0/24" ;;
    esac
done)
lans_all=${lans_all%; }

none="error: Connect this computer to the same local IPv4 network as your Pylo, then try again."
several="error: Finder found multiple networks. Select the adapter on your Pylo’s network with the -interface option."
names=",$a,$b,$c,$d,lo,${a^^},$a ,nosuch${t:+,$t}"

report() {  # $1: the expected route line, $2: what selectLAN("") gives
    adapters
    echo "route $1"
    echo "selectLANs() $lans_all"
    echo "selectLAN() $2"
    echo "selectLANs($a) $a 10.77.1.5 10.77.1.0/24; $a 192.168.77.5 192.168.0.0/16"
    echo "selectLAN($a) $several"
    echo "selectLANs($b) $b 172.20.3.4 172.20.0.0/20"
    echo "selectLAN($b) $b 172.20.3.4 172.20.0.0/20"
    echo "selectLANs($c) $c 10.77.1.6 10.77.1.0/24"
    echo "selectLAN($c) $c 10.77.1.6 10.77.1.0/24"
    for name in "$d" lo "${a^^}" "$a " nosuch ${t:+"$t"}; do
        echo "selectLANs($name) $none"
        echo "selectLAN($name) $none"
    done
}

check() {  # $1: the case, $2: expected route line, $3: expected selectLAN("")
    inns env LF_ADAPTER_REPORT="$work/got" LF_ADAPTER_NAMES="$names" \
        "$unit" --gtest_filter=realAdapters.reportInsideATestNamespace >"$work/log" 2>&1 ||
        { cat "$work/log"; echo "FAIL ($1): the report run failed"; exit 1; }
    report "$2" "$3" >"$work/want"
    if ! diff -u "$work/want" "$work/got"; then
        echo "FAIL ($1)"
        exit 1
    fi
    echo "ok: $1"
}

check "no default route" none "$several"

inns ip route add default via 172.20.3.1 dev "$b"
check "default route through $b" 172.20.3.4 "$b 172.20.3.4 172.20.0.0/20"

# Two adapters on 10.77.1.0/24: the route's own address decides, not the network.
inns ip route replace default via 10.77.1.1 dev "$c"
check "default route through $c" 10.77.1.6 "$c 10.77.1.6 10.77.1.0/24"
