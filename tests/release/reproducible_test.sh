#!/usr/bin/env bash
# Two release builds of one commit give byte-identical files: the first from
# this tree, the second from a clone of the commit in a folder of another name
# and depth. Both build in the one cached build root of dev/release, so what
# this checks is that nothing of the moment or of the tree (the time, its
# place, the order of its files, what it holds beside the commit) reaches the
# files.
#
# Usage: tests/release/reproducible_test.sh [KEEP]  (KEEP: a folder that gets
# the first build's files, for tests/release/package_test.sh KEEP)
set -euo pipefail
src="$(cd "$(dirname "$0")/../.." && pwd)"
keep="${1:-}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
commit="$(git -C "$src" rev-parse HEAD)"
[ "$(id -u)" -eq 0 ] || command -v sudo >/dev/null || { echo "skipped: the release's build root needs root or sudo"; exit 77; }

clone="$work/deeper/folder/b"
mkdir -p "$(dirname "$clone")"
git clone -q --no-hardlinks "$src" "$clone"
git -C "$clone" checkout -q "$commit"

dists=()
for dir in "$src" "$clone"; do
  dist="$work/dist-${#dists[@]}"
  start=$SECONDS
  (cd "$dir" && LF_DIST="$dist" dev/release >/dev/null)
  echo "built in $dir: $((SECONDS - start)) s"
  dists+=("$dist")
done

status=0
deb=$(cd "${dists[0]}" && ls lan-finder_*_amd64.deb)
for f in tarvik-pylo-lan-finder-windows.exe tarvik-pylo-lan-finder-linux.zip "$deb" THIRD-PARTY-NOTICES.txt SHA256SUMS; do
  if cmp -s "${dists[0]}/$f" "${dists[1]}/$f"; then
    echo "same: $f"
  else
    echo "DIFFERENT: $f"; status=1
  fi
done
if [ -n "$keep" ]; then
  rm -rf "$keep"; mkdir -p "$(dirname "$keep")"; cp -a "${dists[0]}" "$keep"
fi
[ $status -eq 0 ] && echo "1 passed, 0 failed" || echo "0 passed, 1 failed"
exit $status
