#!/usr/bin/env bash
# pelzo compare --view opens the original and every result in pelzo view,
# each named by its method with the table's figures, from a temporary
# folder that is gone once the window closes (or ends by SIGTERM); --keep
# keeps it. pelzo zoom --view shows the result beside its input.
# Usage: gui_compare.sh PELZO WM_CLOSE
. "$(dirname "$0")/gui_lib.sh" "$@"

gui_start_x 1280x1024x24
tmp=$GUI_DIR/tmp
mkdir "$tmp"
photo=$GUI_DIR/photo.png
awk 'BEGIN { print "P3"; print 64, 48; print 255
    for (y = 0; y < 48; y++) for (x = 0; x < 64; x++) print (x * 37 + y * 11) % 256, (x * x + y * 3) % 256, (x * y * 5) % 256
}' | pnmtopng >"$photo"

TMPDIR=$tmp PELZO_TRACE=1 "$PELZO" compare -q "$photo" -s 2 -m DDA,"Linear (KTR)","Furje (KTR)" --view \
    --sheet "$GUI_DIR/sheet.png" >"$GUI_DIR/compare.out" 2>"$GUI_DIR/view.log" &
compare=$!
gui_track "$compare"
find_view "${TITLE_PREFIX}Original (1/4)"
[ -s "$GUI_DIR/sheet.png" ] || gui_fail "no sheet written"
folder=$(echo "$tmp"/pelzo-view-*)
[ -d "$folder" ] || gui_fail "no folder of pictures in $tmp"
names=$(grep -v '^#' "$folder/view.txt" | cut -f2 | tr '\n' ,)
expect_eq "pictures handed over" "$names" "Original,DDA,Linear (KTR),Furje (KTR),"

# The table's luma figures of a method: "PSNR SSIM".
figures() { grep -E "^[0-9]+ +$(sed 's/[()]/\\&/g' <<<"$1") +ok " "$GUI_DIR/compare.out" | sed -E 's/.* [0-9]+x[0-9]+ +([^ ]+) +([^ ]+) .*/\1 \2/'; }

# 64 x 48 pictures magnified 7 times: window pixel 100,100 is pixel 14,14.
expect_pixels "100 100 $(gui_pixel "$photo" 14 14)"
expect_eq "overlay of the original" "$(last_overlay)" "1/4 Original"
k=1
while IFS=, read -r method file; do
    k=$((k + 1))
    gui_key Tab
    wait_title "${TITLE_PREFIX}$method ($k/4)"
    read -r psnr ssim <<<"$(figures "$method")"
    [ -n "$ssim" ] || gui_fail "no figures of $method in: $(cat "$GUI_DIR/compare.out")"
    wait_view "$k of 4 origin 0 0 zoom 7/1 split off difference off overlay on"
    expect_eq "overlay of $method" "$(last_overlay)" "$k/4 $method  PSNR $psnr dB  SSIM $ssim"
    expect_pixels "100 100 $(gui_pixel "$folder/$file" 14 14)" "447 335 $(gui_pixel "$folder/$file" 63 47)"
done <<'METHODS'
DDA,01-DDA.png
Linear (KTR),02-Linear__KTR_.png
Furje (KTR),03-Furje__KTR_.png
METHODS
gui_key Escape
gui_wait_exit "$compare" 20
expect_eq "exit code of compare --view" "$GUI_RC" 0
[ -z "$(ls -A "$tmp")" ] || gui_fail "left behind in $tmp: $(ls -A "$tmp")"
grep -q "^pelzo compare: $photo, scale 2$" "$GUI_DIR/compare.out" || gui_fail "no table"

# SIGTERM to compare ends the viewer; the folder goes all the same.
TMPDIR=$tmp PELZO_TRACE=1 "$PELZO" compare -q "$photo" -s 2 -m DDA --view >/dev/null 2>"$GUI_DIR/view.log" &
compare=$!
gui_track "$compare"
find_view "${TITLE_PREFIX}Original (1/2)"
kill -TERM "$compare"
gui_wait_exit "$compare" 20
# Allegro ends the viewer on SIGTERM with 143, now and then with 134 (its
# shutdown aborts); compare passes on what the viewer gave.
case "$GUI_RC" in 143 | 134) ;; *) gui_fail "exit code of compare when the viewer was stopped: got '$GUI_RC', expected 143" ;; esac
[ -z "$(ls -A "$tmp")" ] || gui_fail "left behind in $tmp after SIGTERM: $(ls -A "$tmp")"
xdotool search --name "^pelzo view" >/dev/null && gui_fail "the viewer outlived SIGTERM"

# --keep DIR: the pictures and their list stay.
TMPDIR=$tmp PELZO_TRACE=1 "$PELZO" compare -q "$photo" -s 2 -m DDA --view --keep "$GUI_DIR/kept" \
    >/dev/null 2>"$GUI_DIR/view.log" &
compare=$!
gui_track "$compare"
find_view "${TITLE_PREFIX}Original (1/2)"
gui_key q
gui_wait_exit "$compare" 20
expect_eq "exit code of compare --keep" "$GUI_RC" 0
expect_eq "kept" "$(ls "$GUI_DIR/kept" | tr '\n' ' ')" "00-Original.png 01-DDA.png view.txt "
[ -z "$(ls -A "$tmp")" ] || gui_fail "a temporary folder beside --keep"

# zoom --view: the input enlarged left of the divider, the result right.
small=$GUI_DIR/small.png
pattern 32 24 77 "$small"
PELZO_TRACE=1 "$PELZO" zoom -q -m DDA -s 2 "$small" "$GUI_DIR/out.png" --view 2>"$GUI_DIR/view.log" &
zoom=$!
gui_track "$zoom"
find_view "${TITLE_PREFIX}small.png (1/2)"
wait_view "1 of 2 origin 0 0 zoom 7/1 split 240 difference off overlay on"
expect_pixels "100 100 $(pattern_colour 7 7 77)" "300 100 $(gui_pixel "$GUI_DIR/out.png" 42 14)"
gui_key Escape
gui_wait_exit "$zoom" 20
expect_eq "exit code of zoom --view" "$GUI_RC" 0
echo PASS
