#!/usr/bin/env bash
# same_rects.sh FILE: a step's check that rectangles of the Orvella window
# show the same pixels. Every line of FILE reads "W H X Y REFX REFY NAME...":
# the W x H pixels at X,Y must equal those at REFX,REFY. Prints the lines
# that differ and fails when one does.
set -u
failed=0
while read -r w h x y rx ry name; do
  ovgrab --name Orvella --wait 2 --rect "$rx,$ry,$w,$h" --save "$WORKDIR/same_rects.ppm" >/dev/null || exit 2
  if ! ovgrab --name Orvella --wait 0.2 --rect "$x,$y,$w,$h" --expect "$WORKDIR/same_rects.ppm" >/dev/null; then
    echo "differs: $name"
    failed=1
  fi
done <"$1"
exit $failed
