#!/usr/bin/env bash
# Draws the program's icon in each size of the hicolor theme from its SVG
# sources (app/resources/*.svg), after a change to either drawing: the small
# drawing for 16 and 24 px, the large one above. The PNGs are kept in the
# repository so that a build needs no SVG renderer. Needs rsvg-convert
# (librsvg2-bin, installed by scripts/install-deps.sh --test).
set -euo pipefail
cd "$(dirname "$0")/../app/resources"
for size in 16 24 32 48 64 128 256; do
  drawing=vorntotabbedtext.svg
  [ "$size" -le 24 ] && drawing=vorntotabbedtext-small.svg
  rsvg-convert --width "$size" --height "$size" "$drawing" --output "vorntotabbedtext-$size.png"
done
