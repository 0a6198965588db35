#!/usr/bin/env bash
# One view shared by every picture: a drag's offset survives a flip, the
# wheel and + / - magnify about the pointer by pixel repetition, f fits and
# = goes back to 1:1; the split shows both pictures on either side of the
# divider, which [ ] and a drag move; the difference from the first picture
# is black for an equal one and amplified 4, 16 or 1 times; a smaller
# picture is enlarged to the others' size; other shapes and unreadable
# files are left out with a message.
# Usage: gui_view.sh PELZO WM_CLOSE
. "$(dirname "$0")/gui_lib.sh" "$@"

# A 640 x 480 desktop caps the window at 480 x 360.
gui_start_x 640x480x24
p=$GUI_DIR/pics
mkdir "$p"
pattern 700 500 0 "$p/one.png"
cp "$p/one.png" "$p/same.png"
pattern 700 500 40 "$p/two.png"
pattern 350 250 200 "$p/small.png"   # half the size: each pixel shown 2 x 2
pattern 700 400 0 "$p/wide.png"
echo junk >"$p/junk.png"

# What window pixel X,Y shows of each picture with the shared pixel SX,SY under it.
one() { pattern_colour "$1" "$2" 0; }
two() { pattern_colour "$1" "$2" 40; }
small() { pattern_colour $(($1 / 2)) $(($2 / 2)) 200; }

start_view "$p/one.png" "$p/wide.png" "$p/same.png" "$p/junk.png" "$p/two.png" "$p/small.png"
find_view "${TITLE_PREFIX}one.png (1/4)"
grep -qx "pelzo view: wide.png (700 x 400) does not have the shape of one.png (700 x 500); left out" \
    "$GUI_DIR/view.log" || gui_fail "no word on wide.png: $(cat "$GUI_DIR/view.log")"
grep -q "^pelzo view: cannot read '$p/junk.png'" "$GUI_DIR/view.log" || gui_fail "no word on junk.png"
gui_wait_line "$GUI_DIR/view.log" "^trace: window 480 x 360 pictures 700 x 500$"
S="split off difference off overlay on"
wait_view "1 of 4 origin 0 0 zoom 1/1 $S"
expect_pixels "100 100 $(one 100 100)" "479 359 $(one 479 359)"

# Pan, then flip: the same spot of every picture.
drag 300 250 250 220
wait_view "1 of 4 origin 50 30 zoom 1/1 $S"
expect_pixels "100 100 $(one 150 130)" "479 359 $(one 529 389)"
gui_key 3
wait_view "3 of 4 origin 50 30 zoom 1/1 $S"
expect_pixels "100 100 $(two 150 130)" "479 359 $(two 529 389)"
gui_key Tab
wait_view "4 of 4 origin 50 30 zoom 1/1 $S"
expect_pixels "100 100 $(small 150 130)" "101 101 $(small 151 131)" "479 359 $(small 529 389)"

# Magnify about the pointer at 200,150, which stays on shared pixel 250,180.
xdotool mousemove 200 150; sleep 0.1
gui_key 1 plus
wait_view "1 of 4 origin 300 210 zoom 2/1 $S"
expect_pixels "200 150 $(one 250 180)" "201 151 $(one 250 180)" "202 150 $(one 251 180)" "199 149 $(one 249 179)"
xdotool click 4
wait_view "1 of 4 origin 800 570 zoom 4/1 $S"
expect_pixels "200 150 $(one 250 180)" "203 153 $(one 250 180)" "204 150 $(one 251 180)" "199 150 $(one 249 180)"
gui_key Tab
wait_view "2 of 4 origin 800 570 zoom 4/1 $S"
expect_pixels "200 150 $(one 250 180)" "204 150 $(one 251 180)"
xdotool click 5
wait_view "2 of 4 origin 300 210 zoom 2/1 $S"
gui_key minus
wait_view "2 of 4 origin 50 30 zoom 1/1 $S"
gui_key minus equal   # nothing below 1:1 but by f; 1:1 already
gui_key f             # 700 x 500 in 480 x 360: every second pixel
wait_view "2 of 4 origin 0 0 zoom 1/2 $S"
expect_pixels "100 100 $(one 200 200)" "349 249 $(one 698 498)" "350 100 48 48 48" "100 250 48 48 48"
gui_key equal
wait_view "2 of 4 origin 200 140 zoom 1/1 $S"
expect_pixels "200 150 $(one 400 290)"  # held at the bottom edge: 500 - 360

# Split at the middle: this picture left of the divider, the next right.
gui_key 1 s
wait_view "1 of 4 origin 200 140 zoom 1/1 split 240 difference off overlay on"
expect_pixels "239 100 $(one 439 240)" "240 100 255 208 0" "241 100 $(one 441 240)"
gui_key 2
wait_view "2 of 4 origin 200 140 zoom 1/1 split 240 difference off overlay on"
expect_pixels "239 100 $(one 439 240)" "240 100 255 208 0" "241 100 $(two 441 240)"
gui_key bracketright
wait_view "2 of 4 origin 200 140 zoom 1/1 split 256 difference off overlay on"
expect_pixels "255 100 $(one 455 240)" "256 100 255 208 0" "257 100 $(two 457 240)"
gui_key bracketleft bracketleft
wait_view "2 of 4 origin 200 140 zoom 1/1 split 224 difference off overlay on"
drag 224 200 300 200
wait_view "2 of 4 origin 200 140 zoom 1/1 split 300 difference off overlay on"
expect_pixels "299 200 $(one 499 340)" "300 200 255 208 0" "301 200 $(two 501 340)"
gui_key Tab
wait_view "3 of 4 origin 200 140 zoom 1/1 split 300 difference off overlay on"
expect_pixels "299 200 $(two 499 340)" "301 200 $(small 501 340)"
gui_key Tab
wait_view "4 of 4 origin 200 140 zoom 1/1 split 300 difference off overlay on"
expect_pixels "299 200 $(small 499 340)" "301 200 $(one 501 340)"   # round to the first

# The difference from the first picture: black for an equal one.
gui_key s 2 d
wait_view "2 of 4 origin 200 140 zoom 1/1 split off difference x4 overlay on"
expect_pixels "100 100 0 0 0" "479 359 0 0 0"
expect_eq "overlay" "$(last_overlay)" "2/4 same.png   difference from one.png x4"
# Blue 40 against 0: times 4, 16 (clamped), 1.
gui_key Tab
wait_view "3 of 4 origin 200 140 zoom 1/1 split off difference x4 overlay on"
expect_pixels "100 100 0 0 160"
gui_key D
wait_view "3 of 4 origin 200 140 zoom 1/1 split off difference x16 overlay on"
expect_pixels "100 100 0 0 255"
gui_key D
wait_view "3 of 4 origin 200 140 zoom 1/1 split off difference x1 overlay on"
expect_pixels "100 100 0 0 40"
# The small picture at shared 300,240: |300 mod 256 - 150|, |240 - 120|, 200.
gui_key Tab
wait_view "4 of 4 origin 200 140 zoom 1/1 split off difference x1 overlay on"
expect_pixels "100 100 106 120 200"
end_view Escape
echo PASS
