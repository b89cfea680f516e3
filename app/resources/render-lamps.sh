#!/usr/bin/env bash
# Renders the status lamps' 32-pixel PNGs from the drawings beside this script (package
# librsvg2-bin). Each state has a mark of its own as well as a colour, so the lamps read in
# greyscale and to people who do not tell red from green: a tick, a cross, a dash.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
for lamp in green red grey; do
  rsvg-convert -w 32 -h 32 "$here/lamp_$lamp.svg" -o "$here/lamp_$lamp.png"
done
