#!/usr/bin/env bash
# Two release builds of the same commit, in folders of different names and
# depths, must give byte-identical files. The tree itself is one of the two
# when it is clean (it is in CI); otherwise two fresh clones of HEAD are.
set -euo pipefail
src="$(cd "$(dirname "$0")/../.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
commit="$(git -C "$src" rev-parse HEAD)"

trees=()
if [ -z "$(git -C "$src" status --porcelain --untracked-files=no)" ]; then
  trees+=("$src")
else
  trees+=("$work/a")
fi
trees+=("$work/deeper/folder/b")

dists=()
for dir in "${trees[@]}"; do
  if [ "$dir" != "$src" ]; then
    mkdir -p "$(dirname "$dir")"
    git clone -q --no-hardlinks "$src" "$dir"
    git -C "$dir" checkout -q "$commit"
  fi
  dist="$work/dist-${#dists[@]}"
  (cd "$dir" && LF_DIST="$dist" dev/release >/dev/null)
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
[ $status -eq 0 ] && echo "1 passed, 0 failed" || echo "0 passed, 1 failed"
exit $status
