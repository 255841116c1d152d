#!/usr/bin/env bash
# Draws the tick of the main form's supply-fault check box (12 x 12 PNG, transparent
# background), shown on the box's green indicator when it is checked. The picture is
# committed; run this again only to change it.
set -euo pipefail
cd "$(dirname "$0")"

convert -size 12x12 xc:none -fill none -stroke '#10401A' -strokewidth 2 \
  -draw "polyline 2,6 5,9 10,2" \
  -define png:exclude-chunks=date,time +set date:create +set date:modify \
  -strip -depth 8 PNG32:bird.png
