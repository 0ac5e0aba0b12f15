#!/usr/bin/env bash
# Draws the PNG sizes of the icon from morvane.svg (needs rsvg-convert,
# Debian package librsvg2-bin). The PNGs are kept in the tree so that
# building needs no SVG renderer; run this after changing the SVG.
set -euo pipefail
cd "$(dirname "$0")"
for size in 16 24 32 48 64 128 256; do
  rsvg-convert -w "$size" -h "$size" -o "morvane-$size.png" morvane.svg
done
