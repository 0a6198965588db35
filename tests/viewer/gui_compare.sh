#!/usr/bin/env bash
# `pelzo compare --sheet S --view` shows the sheet it wrote: the table is
# printed, pelzo ends with 0, and a window titled after the sheet opens, sized
# by the viewer's rule and showing the sheet's own pixels in their places.
# Usage: gui_compare.sh PELZOVIEW WM_CLOSE PELZO (PelzoView beside pelzo).
. "$(dirname "$0")/viewer_lib.sh" "$@"
PELZO=$3

# A 400 x 480 desktop caps windows at 300 x 360: narrower than the sheet,
# taller than it.
gui_start_x 400x480x24

input="$GUI_DIR/input.png"
sheet="$GUI_DIR/sheet.png"
make_pattern 16 12 "$input"

# Started in the background as a test harness starts programs (SIGINT ignored).
"$PELZO" compare -q -m DDA,"Linear (KTR)" -s 2 "$input" --sheet "$sheet" --view \
    >"$GUI_DIR/compare.out" 2>"$GUI_DIR/compare.err" &
compare=$!
gui_track "$compare"
gui_wait_exit "$compare" 60
expect_eq "exit code of pelzo compare ($(cat "$GUI_DIR/compare.err"))" "$GUI_RC" 0
out=$(cat "$GUI_DIR/compare.out")
expect_eq "first line of the table" "$(head -1 <<<"$out")" "pelzo compare: $input, scale 2"
grep -Eq '^0  DDA +ok +[0-9.]+ +16x12 ' <<<"$out" || gui_fail "no row for DDA in:
$out"
grep -Eq '^7  Linear \(KTR\) +ok +[0-9.]+ +16x12 ' <<<"$out" || gui_fail "no row for Linear (KTR) in:
$out"
[ -s "$sheet" ] || gui_fail "no sheet written"

viewer=$(find_second_stage "$sheet" sheet.png) || exit 1
gui_track "$viewer"
win=$(gui_wait_window sheet.png) || exit 1
read -r sheet_w sheet_h <<<"$(identify -format '%w %h' "$sheet")"
expect_eq "window of a $sheet_w x $sheet_h sheet" "$(geometry "$win")" "$(window_for "$sheet_w" "$sheet_h" 400 480)"
read -r win_w win_h <<<"$(geometry "$win" | sed 's/[A-Z]*=//g')"
[ "$win_w" -lt "$sheet_w" ] || gui_fail "the desktop no longer caps the window of a $sheet_w wide sheet"

# Keep the pointer off the window.
xdotool mousemove 399 479

# The first tile, under the header and its label (an 8 pixel margin, the
# header's two lines of 10 and 2 more, then the label's four lines of 10 and
# 2 more), is the input repeated 8 times each way; a pixel from each corner
# of the input and one from its middle.
tile_x=8 tile_y=72
# Waits on the last of them: black would not tell a drawn window from a bare one.
last=$(pattern_colour 15 11)
expect_eq "the sheet's first tile" "$(gui_pixel "$sheet" $((tile_x + 15 * 8 + 7)) $((tile_y + 11 * 8 + 7)))" "$last"
wait_shown $((tile_x + 15 * 8 + 7)) $((tile_y + 11 * 8 + 7)) "$last"
shot="$GUI_DIR/shot.png"

# The first white pixel of the first tile's label, in its first line.
label=$(convert "$sheet" -crop 160x10+8+30 +repage -depth 8 txt:- | grep -m1 '#FFFFFF' | cut -d: -f1)
[ -n "$label" ] || gui_fail "no label text on the sheet"
label_x=$((8 + ${label%,*})) label_y=$((30 + ${label#*,}))

for place in "$label_x $label_y" "4 4" \
    "$((tile_x + 0 * 8 + 3)) $((tile_y + 0 * 8 + 3)) 0 0" \
    "$((tile_x + 15 * 8 + 7)) $((tile_y + 0 * 8 + 0)) 15 0" \
    "$((tile_x + 0 * 8)) $((tile_y + 11 * 8 + 7)) 0 11" \
    "$((tile_x + 15 * 8 + 7)) $((tile_y + 11 * 8 + 7)) 15 11" \
    "$((tile_x + 7 * 8 + 4)) $((tile_y + 5 * 8 + 4)) 7 5"; do
    read -r x y ix iy <<<"$place"
    want=$(gui_pixel "$sheet" "$x" "$y")
    expect_eq "screen pixel $x,$y" "$(gui_pixel "$shot" "$x" "$y")" "$want"
    [ -z "${ix:-}" ] || expect_eq "sheet pixel $x,$y" "$want" "$(pattern_colour "$ix" "$iy")"
done
expect_eq "label pixel $label_x,$label_y" "$(gui_pixel "$shot" "$label_x" "$label_y")" "255 255 255"

# All of the window, not only those places: the sheet's top-left part.
differ=$(compare -metric AE "${sheet}[${win_w}x${win_h}+0+0]" "${shot}[${win_w}x${win_h}+0+0]" null: 2>&1) || true
expect_eq "pixels of the window that differ from the sheet" "$differ" 0

end_detached_by_close_button "$viewer" "$win"
gui_gone "$compare" || gui_fail "pelzo compare is still there"
expect_none_running "$GUI_DIR"
echo PASS
