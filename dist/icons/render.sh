#!/usr/bin/env bash
# Renders the hicolor PNG sizes from the drawing beside this script (package librsvg2-bin).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
icon=com.brevix.KelnorFirmwareUpdate
for size in 16 22 24 32 48 64 128 256; do
  mkdir -p "$here/${size}x${size}"
  rsvg-convert -w "$size" -h "$size" "$here/$icon.svg" -o "$here/${size}x${size}/$icon.png"
done
