#!/usr/bin/env bash
# Renders the application icon's PNG sizes for the hicolor theme from the
# SVG (needs rsvg-convert, Debian package librsvg2-bin). Run it after
# changing org.tarsel.SessionConverter.svg and commit the result.
set -euo pipefail
cd "$(dirname "$0")"
for size in 16 22 24 32 48 64 96 128 256 512; do
  mkdir -p "icons/$size"
  rsvg-convert -w "$size" -h "$size" org.tarsel.SessionConverter.svg -o "icons/$size/org.tarsel.SessionConverter.png"
done
