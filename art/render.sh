#!/usr/bin/env bash
# Renders the site's pictures from the SVG sources beside this script:
#   scene.svg    -> site/assets/tarvik-default.webp   (1672 x 941, opaque)
#   wordmark.svg -> site/assets/tarvik-wordmark.webp  (2118 x 742, with alpha)
# Both are lossless WebP. The wordmark's lettering is Outfit from site/fonts,
# pinned to one weight and offered to rsvg-convert through a private
# fontconfig, so nothing is installed on the machine.
# Needs rsvg-convert (librsvg2-bin), cwebp and webpinfo (webp), and Debian's
# python3 with fontTools and brotli (python3-fonttools, python3-brotli).
set -euo pipefail
cd "$(dirname "$0")/.."

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/fonts" "$work/cache"

/usr/bin/python3 - site/fonts/outfit-latin.woff2 "$work/fonts/wordmark.ttf" <<'PY'
import sys
from fontTools.ttLib import TTFont
from fontTools.varLib import instancer

font = TTFont(sys.argv[1])
font.flavor = None
static = instancer.instantiateVariableFont(font, {"wght": 620})
for record in static["name"].names:
    if record.nameID in (1, 4, 16):
        record.string = "LF Wordmark"
    elif record.nameID in (2, 17):
        record.string = "Regular"
    elif record.nameID == 6:
        record.string = "LFWordmark-Regular"
static.save(sys.argv[2])
PY

cat >"$work/fonts.conf" <<CONF
<?xml version="1.0"?>
<fontconfig>
  <include ignore_missing="yes">/etc/fonts/fonts.conf</include>
  <dir>$work/fonts</dir>
  <cachedir>$work/cache</cachedir>
</fontconfig>
CONF

rsvg-convert --background-color='#04122b' art/scene.svg -o "$work/scene.png"
FONTCONFIG_FILE="$work/fonts.conf" rsvg-convert art/wordmark.svg -o "$work/wordmark.png"

cwebp -quiet -lossless -z 9 -noalpha -metadata none "$work/scene.png" -o site/assets/tarvik-default.webp
cwebp -quiet -lossless -z 9 -metadata none "$work/wordmark.png" -o site/assets/tarvik-wordmark.webp

for f in site/assets/tarvik-default.webp site/assets/tarvik-wordmark.webp; do
  printf '%s: %s bytes, ' "$f" "$(stat -c %s "$f")"
  webpinfo "$f" | awk '/Width|Height|Alpha|Format/ {printf "%s ", $0} END {print ""}'
done
