#!/usr/bin/env bash
# The Debian package: lintian finds no error or warning in it, and on Debian 12
# and on Debian 13, in a throwaway root, `apt-get install ./lan-finder_*.deb`
# installs it offline, `lan-finder -version`, `man -w lan-finder` and the bash,
# zsh and fish completions work there, and `apt-get purge` leaves none of its
# files behind.
#
# A throwaway root is an overlay in a mount namespace of the test's own: every
# write lands in a tmpfs that goes with the namespace, and a network namespace
# with no link in it keeps anything from being downloaded. For this system's
# own release the lower layer is this system, so its real dpkg database and
# libraries check Depends; for the other release it is a minimal root of that
# release with man-db, zsh and fish, made once by dev/debian-root.
#
# Usage: tests/release/package_test.sh [DIST]  (a dev/release output folder;
# without one, dev/release builds one into a temporary folder)
set -euo pipefail
src="$(cd "$(dirname "$0")/../.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

skip() { echo "skipped: $*"; exit 77; }
[ "$(id -u)" -eq 0 ] || skip "the throwaway root needs root"
for tool in unshare chroot apt-get dpkg man lintian zsh fish; do
  command -v "$tool" >/dev/null || skip "$tool is not installed"
done
grep -qw overlay /proc/filesystems || modprobe overlay 2>/dev/null || skip "no overlay file system"
unshare --mount --net true 2>/dev/null || skip "no mount and network namespaces can be made here"

dist="${1:-}"
if [ -z "$dist" ]; then
  dist="$work/dist"
  (cd "$src" && LF_DIST="$dist" dev/release >/dev/null)
fi
debs=("$dist"/lan-finder_*_amd64.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || { echo "FAIL: no single .deb in $dist"; exit 1; }
deb="${debs[0]}"
version=$(dpkg-deb -f "$deb" Version)

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Errors and warnings fail; the info tags left at --pedantic are exactly
# those of the README's table (the package's overrides hold the rest), so the
# table cannot go stale. Its temporary files go with the test's folder.
TMPDIR="$work" lintian --pedantic -I "$deb" >"$work/lintian" 2>&1 || true
if grep -E '^[EW]: ' "$work/lintian"; then fail "lintian reports the above"; fi
listed=$(sed -n '/^| tag | why it stays |$/,/^$/s/^| `\([a-z0-9-]*\)` |.*/\1/p' "$src/README.md" | sort -u)
[ -n "$listed" ] || fail "the README has no table of lintian tags"
reported=$(sed -n 's/^[A-Z]: lan-finder[^:]*: \([a-z0-9-]*\).*/\1/p' "$work/lintian" | sort -u)
[ "$reported" = "$listed" ] || fail "lintian --pedantic -I reports other tags than the README lists: $(diff <(echo "$listed") <(echo "$reported") | grep '^[<>]' | paste -sd ' ')"

# The part that runs inside the throwaway root; its output is compared below.
cat >"$work/inside.sh" <<'INSIDE'
set -eu
export DEBIAN_FRONTEND=noninteractive LC_ALL=C.UTF-8 PATH=/usr/sbin:/usr/bin:/sbin:/bin
# Some images keep documentation out of every package; this root must not.
for f in /etc/dpkg/dpkg.cfg.d/*; do [ -f "$f" ] && sed -i '/^path-exclude/d' "$f"; done
apt-get install -y -qq --no-install-recommends "$1" >/tmp/lf-pkg/install.log 2>&1 \
  || { echo "install failed:"; cat /tmp/lf-pkg/install.log; exit 1; }
echo "version: $(lan-finder -version)"
echo "manual: $(man -w lan-finder)"
echo "completion: $(bash -c '. /usr/share/bash-completion/completions/lan-finder && complete -p lan-finder')"
echo "zsh: $(zsh -f -c 'autoload -U compinit && compinit -u -D && print -r -- $_comps[lan-finder]')"
# Two dashes: after one, fish 4 offers both forms where fish 3 offers one.
echo "fish: $(HOME=/tmp/lf-pkg fish -c 'complete -C "lan-finder --jso"' | cut -f1)"
dpkg-query -L lan-finder >/tmp/lf-pkg/files
apt-get purge -y -qq lan-finder >/tmp/lf-pkg/purge.log 2>&1 || { echo "purge failed:"; cat /tmp/lf-pkg/purge.log; exit 1; }
dpkg-query -W lan-finder >/dev/null 2>&1 && echo "after purge: dpkg still knows lan-finder"
while read -r path; do
  [ "$path" = "/." ] && continue
  # Shared folders (/usr/share/man/man1 and the like) stay; the package's own go.
  if [ -d "$path" ]; then
    case "$path" in /usr/share/doc/lan-finder) echo "left: $path" ;; esac
  elif [ -e "$path" ] || [ -L "$path" ]; then
    echo "left: $path"
  fi
done </tmp/lf-pkg/files
INSIDE

# In a throwaway root over LOWER: the inside part's output, then what was
# written outside dpkg and apt state, logs and caches.
in_root() {  # LOWER OUT
  local root="$2.root" upper="$2.rw"
  mkdir -p "$root" "$upper"
  timeout 300 unshare --mount --net --fork bash -euc '
    lower=$1 root=$2 upper=$3 deb=$4 inside=$5
    mount --make-rprivate /
    mount -t tmpfs -o size=512m lf-pkg "$upper"
    mkdir "$upper/u" "$upper/w"
    mount -t overlay lf-pkg -o "lowerdir=$lower,upperdir=$upper/u,workdir=$upper/w" "$root" || exit 77
    mount --rbind /dev "$root/dev"
    mount -t proc proc "$root/proc"
    mount -t tmpfs tmpfs "$root/tmp"
    mount -t tmpfs tmpfs "$root/run"
    mkdir "$root/tmp/lf-pkg"
    cp "$deb" "$inside" "$root/tmp/lf-pkg/"
    status=0
    chroot "$root" sh /tmp/lf-pkg/inside.sh "/tmp/lf-pkg/$(basename "$deb")" || status=$?
    (cd "$upper/u" && find . -type f | grep -vE "^\./(var/(lib/(dpkg|apt)|cache|log)|etc/ld\.so\.cache$|etc/dpkg/dpkg\.cfg\.d)/?" | sed "s|^\./|written: /|")
    exit $status
  ' _ "$1" "$root" "$upper" "$deb" "$work/inside.sh" >"$2" 2>&1
}

want="version: lan-finder $version
manual: /usr/share/man/man1/lan-finder.1.gz
completion: complete -F _lan_finder lan-finder
zsh: _lan-finder
fish: --json"
this=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
for suite in bookworm trixie; do
  if [ "$suite" = "$this" ]; then
    lower=/ where="$suite (this system)"
  else
    lower=$(cd "$src" && dev/debian-root "$suite" man-db zsh fish) where="$suite (a minimal root)"
  fi
  out="$work/$suite.out"
  rc=0
  in_root "$lower" "$out" || rc=$?
  [ $rc -ne 77 ] || skip "$lower cannot be the lower layer of an overlay: $(cat "$out")"
  [ $rc -eq 0 ] || fail "the throwaway root on $where ended with status $rc: $(cat "$out")"
  if [ "$(cat "$out")" != "$want" ]; then
    fail "in the throwaway root on $where:"; diff <(printf '%s\n' "$want") "$out" || true
  fi
done

[ "$failures" -eq 0 ] && echo "1 passed, 0 failed" || { echo "0 passed, 1 failed"; exit 1; }
