#!/usr/bin/env bash
# Draws the main window's pictures (tool-bar icons, banner, background) with ImageMagick.
# The pictures are committed; run this again only to change them. Needs `convert` and the
# DejaVu fonts (Debian: imagemagick, fonts-dejavu-core).
set -euo pipefail
cd "$(dirname "$0")"

ink='#1F3A52'      # dark slate blue, the line colour of every icon
accent='#2E86C1'   # blue
warm='#E67E22'     # orange, for arrows
chip='#34495E'     # chip body
font=DejaVu-Sans-Bold

# Strip metadata so that a re-run gives the same bytes. Pictures are written as 8-bit RGBA
# (PNG8 for the two opaque ones of few colours): left to itself ImageMagick may pick a 16-bit
# colour-keyed PNG, which Qt scales down into a washed-out icon.
save() { convert "${@:1:$#-1}" -strip -depth 8 -define png:exclude-chunks=date,time "${fmt:-PNG32}:${@: -1}"; }

# Reset to default: a circular arrow around a dot.
save -size 512x512 xc:none -fill none -stroke "$ink" -strokewidth 44 -draw "arc 86,86 426,426 0,300" \
  -stroke none -fill "$warm" -draw "polygon 368,44 414,150 296,164" \
  -fill "$accent" -draw "circle 256,256 256,206" rel.png

# Save: a floppy-like disk.
save -size 512x512 xc:none -fill "$ink" -draw "roundrectangle 56,56 456,456 40,40" \
  -fill '#DCE6F0' -draw "rectangle 136,56 376,196" \
  -fill "$ink" -draw "rectangle 306,80 346,176" \
  -fill white -draw "roundrectangle 116,276 396,436 16,16" \
  -stroke "$accent" -strokewidth 14 -draw "line 156,326 356,326" -draw "line 156,386 356,386" disk.png

# Load into the program: an arrow entering an open tray.
save -size 128x128 xc:none -fill "$ink" \
  -draw "rectangle 10,66 20,118" -draw "rectangle 10,108 118,118" -draw "rectangle 108,66 118,118" \
  -fill "$warm" -draw "rectangle 54,8 74,60" -draw "polygon 34,56 94,56 64,96" in.png

# A small chip used by the three chip icons: body with three pins above and below.
chip16() { # x offset; appends to the array `ops`
  local x=$1 p
  ops+=(-fill "$chip" -draw "rectangle $x,3 $((x + 13)),12" -fill '#B0B8C0')
  for p in 1 5 9; do
    ops+=(-draw "rectangle $((x + p)),0 $((x + p + 1)),2" -draw "rectangle $((x + p)),13 $((x + p + 1)),15")
  done
  ops+=(-fill white -draw "point $((x + 2)),5")
}
arrow16() { # from x to x, pointing right
  ops+=(-fill "$warm" -draw "rectangle $1,7 $(($2 - 4)),8" -draw "polygon $(($2 - 4)),4 $2,7.5 $(($2 - 4)),11")
}
doc16() {
  ops+=(-fill white -stroke "$ink" -strokewidth 1 -draw "polygon 1.5,0.5 9.5,0.5 12.5,3.5 12.5,15.5 1.5,15.5"
        -stroke none -fill "$accent" -draw "rectangle 4,6 10,6" -draw "rectangle 4,9 10,9" -draw "rectangle 4,12 8,12")
}
ops=(); doc16; arrow16 15 31; chip16 33; save -size 48x16 xc:none "${ops[@]}" file_ic.png
ops=(-fill "$accent" -draw "rectangle 3,5 8,10"); arrow16 10 30; chip16 33; save -size 48x16 xc:none "${ops[@]}" ic_write.png
ops=(); chip16 1; arrow16 17 37; ops+=(-fill "$accent" -draw "rectangle 39,5 44,10"); save -size 48x16 xc:none "${ops[@]}" ic_read.png

# Settings: a gear.
ops=(-fill "$ink")
for a in 0 45 90 135 180 225 270 315; do
  ops+=(-draw "translate 256,256 rotate $a roundrectangle -42,-236 42,-150 12,12")
done
save -size 512x512 xc:none "${ops[@]}" -draw "circle 256,256 256,90" \
  -fill none -stroke '#DCE6F0' -strokewidth 40 -draw "circle 256,256 256,196" setting.png

# Calculator: a body, a display and a keypad.
ops=(-fill "$ink" -draw "roundrectangle 44,12 212,244 20,20" -fill '#CFE8D8' -draw "rectangle 62,32 194,90" -fill white)
for r in 0 1 2 3; do
  for c in 0 1 2; do
    x=$((62 + c * 46)); y=$((112 + r * 34))
    ops+=(-draw "roundrectangle $x,$y $((x + 38)),$((y + 26)) 5,5")
  done
done
save -size 256x256 xc:none "${ops[@]}" calculator.png

# Help: a question mark in a disc.
save -size 128x128 xc:none -fill "$accent" -draw "circle 64,64 64,6" \
  -fill white -font "$font" -pointsize 84 -gravity center -annotate +0+4 '?' help.png

# Light or dark: a disc half black, half white.
save -size 128x128 xc:none -fill white -stroke "$ink" -strokewidth 6 -draw "circle 64,64 64,8" \
  -stroke none -fill "$ink" -draw "path 'M 64,8 A 56,56 0 0,1 64,120 Z'" black_or_white.png

# Register map: a table with a header row and one marked cell.
ops=(-fill none -stroke "$ink" -strokewidth 7)
for i in 1 2 3; do
  v=$((14 + i * 25))
  ops+=(-draw "line $v,14 $v,114" -draw "line 14,$v 114,$v")
done
save -size 128x128 xc:none -fill white -stroke "$ink" -strokewidth 10 -draw "rectangle 14,14 114,114" \
  -stroke none -fill "$accent" -draw "rectangle 17,17 111,39" -fill "$warm" -draw "rectangle 66,66 86,86" \
  "${ops[@]}" regmap.png

# Background of the central widget: faint circuit-like outlines on white.
ops=(-fill none -stroke '#D3DEE9' -strokewidth 2)
for i in 0 1 2 3 4 5 6 7 8; do
  y=$((40 + i * 58)); x=$((60 + (i * 97) % 300))
  ops+=(-draw "polyline 0,$y $x,$y $((x + 40)),$((y + 24)) $((x + 420)),$((y + 24)) $((x + 460)),$y 1127,$y"
        -draw "circle $((x + 420)),$((y + 24)) $((x + 426)),$((y + 24))")
done
fmt=PNG8 save -size 1127x547 xc:white "${ops[@]}" \
  -draw "roundrectangle 880,150 1060,400 14,14" -draw "roundrectangle 70,330 250,500 14,14" \
  -colors 16 bg2-min.png

# Banner: our own neutral design, a sine trace over a blue gradient with the chip's name.
trace="M 430,26"
for x in $(seq 440 6 914); do
  y=$(awk -v x="$x" 'BEGIN { e = x < 440 ? 0 : 1 - exp(-(x - 440) / 90.0); printf "%.1f", 26 + 13 * e * sin((x - 440) / 23.0) }')
  trace+=" L $x,$y"
done
fmt=PNG8 save -size 914x52 gradient:'#F4F8FC-#C5D2E0' \
  -fill none -stroke "$accent" -strokewidth 2 -draw "path '$trace'" \
  -stroke none -fill "$ink" -font "$font" -pointsize 22 -gravity west -annotate +18+0 'QZ7324' \
  -font DejaVu-Sans -pointsize 13 -fill "$ink" -annotate +126+1 'four-channel RF receiver  ·  bench tools' \
  -colors 64 Kestra.png

# Device search: a magnifying glass.
save -size 128x128 xc:none -fill none -stroke "$ink" -strokewidth 14 -draw "circle 52,52 52,14" \
  -stroke "$warm" -strokewidth 20 -draw "line 82,82 116,116" search.png
