#!/usr/bin/env bash
# Draws the service window's logo with ImageMagick, in the colours of the main window's
# pictures (chipgui/resources/draw_images.sh). The picture is committed; run this again only
# to change it. Needs `convert` and the DejaVu fonts (Debian: imagemagick, fonts-dejavu-core).
set -euo pipefail
cd "$(dirname "$0")"

ink='#1F3A52'
accent='#2E86C1'
chip='#34495E'

# A chip with eight pins a side, a trace leaving it, and the name.
ops=(-fill "$chip" -draw "roundrectangle 24,22 88,74 6,6" -fill '#B0B8C0')
for i in 0 1 2 3 4 5 6 7; do
  x=$((28 + i * 7))
  ops+=(-draw "rectangle $x,14 $((x + 3)),21" -draw "rectangle $x,75 $((x + 3)),82")
done
ops+=(-fill white -draw "circle 32,30 34,30")
ops+=(-stroke "$accent" -strokewidth 3 -draw "line 88,48 112,48" -draw "line 112,48 124,34" -draw "line 124,34 150,34")
ops+=(-stroke none -fill "$ink" -font DejaVu-Sans-Bold -pointsize 26 -annotate +158+46 'QZ7324')
ops+=(-font DejaVu-Sans -pointsize 13 -annotate +160+68 'service and transfer settings')
convert -size 380x96 xc:none "${ops[@]}" -strip -depth 8 -define png:exclude-chunks=date,time PNG32:logo.png
