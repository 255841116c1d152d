#!/usr/bin/env bash
# Draws the three indicator-lamp bulbs (18 x 18 PNG, transparent corners) with ImageMagick.
# Run from anywhere; the pictures land beside this script and are committed, so the build
# does not need ImageMagick.
set -euo pipefail
cd "$(dirname "$0")"

bulb() { # <file> <fill> <rim>
  convert -size 18x18 xc:none \
    -fill "$2" -stroke "$3" -strokewidth 1.2 -draw 'circle 9,9 9,1.8' \
    -stroke none -fill 'rgba(255,255,255,0.55)' -draw 'ellipse 6.5,6 2.6,1.8 0,360' \
    -fill 'rgba(255,255,255,0.25)' -draw 'circle 9,9 9,4.5' \
    -define png:exclude-chunks=date,time +set date:create +set date:modify \
    -strip PNG32:"$1"
}

bulb Bulb-good.png '#27c93f' '#137a22'
bulb Bulb-bad.png '#e8362c' '#8a1510'
bulb Bulb-disabled.png '#b4b4b4' '#6e6e6e'
