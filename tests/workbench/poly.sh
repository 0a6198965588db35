#!/usr/bin/env bash
# The polynomial methods in the workbench: the Methods menu holds
# "Polynomial", "Advanced Polynomial" and "Lagrange" at positions 1, 2 and
# 3, and marking Lagrange and pressing z runs it, showing its dots, with
# tmp.bmp exactly what `pelzo zoom` writes for the same picture and factor.
# Usage: poly.sh BIN_DIR
. "$(dirname "$0")/workbench.sh"

make_fixture "$GUI_DIR/in.bmp" 23 17
mapfile -t names < <(wb_method_names)
expected=(DDA Polynomial "Advanced Polynomial" Lagrange)
for i in 0 1 2 3; do
    [ "${names[$i]}" = "${expected[$i]}" ] || gui_fail "pelzo lists '${names[$i]}' at $i, not '${expected[$i]}'"
done

wb_start
for i in 1 2 3; do
    grep -qxF "Retrieving name of the method[$i] = ${expected[$i]}." "$OUT" ||
        gui_fail "the menu's entry $i is not ${expected[$i]}:
$(grep '^Retrieving name' "$OUT")"
done
wb_open "$GUI_DIR/in.bmp"
wb_expect "drew source 23x17 at (50, 100)"
wb_mark_method 3
gui_key z
wb_expect "zoom with method 3 = 1"
grep -qx 'CApplication::runMethod (3)' "$OUT" || gui_fail "runMethod (3) not logged"
grep -qx 'Lagrange Interpolation' "$OUT" || gui_fail "the run did not go through Lagrange:
$(cat "$OUT")"
# A dot per source column and per destination row: 23 + 34.
dots=$(printf '%57s' '' | tr ' ' .)
for colour in Red Green Blue; do
    grep -qx "Processing $colour Layer${dots}Done." "$OUT" || gui_fail "no line of 57 dots for $colour:
$(cat "$OUT")"
done

"$WB_BIN/pelzo" zoom -q -m Lagrange -s 2 "$GUI_DIR/in.bmp" "$GUI_DIR/expected.bmp" || gui_fail "pelzo zoom failed"
cmp "$APP/tmp.bmp" "$GUI_DIR/expected.bmp" || gui_fail "tmp.bmp differs from pelzo zoom's result"
[ "$(picture_size "$APP/tmp.bmp")" = "46 34" ] || gui_fail "tmp.bmp is $(picture_size "$APP/tmp.bmp"), not 46 34"

wb_quit_with Escape
echo "PASS"
