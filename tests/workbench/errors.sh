#!/usr/bin/env bash
# What goes wrong: Zoom before any Open, a file that cannot be opened (an
# alert naming it, and no source picture left), and a file that cannot be
# written (an alert naming it, and Save keeps asking for a name).
# Usage: errors.sh BIN_DIR
. "$(dirname "$0")/workbench.sh"

make_fixture "$GUI_DIR/good.bmp" 9 7
printf 'not a picture at all' >"$GUI_DIR/bad.bmp"
exceptions() { grep -c '^Exception caught!$' "$OUT"; }

wb_start
gui_key z
wb_alert "Error!" "no image in source bitmap!" ""
wb_expect "zoom with method 0 = 0"
[ "$(exceptions)" = 1 ] || gui_fail "no 'Exception caught!' for Zoom before Open"
gui_shot "$GUI_DIR/shot.png"
[ "$(gui_pixel "$GUI_DIR/shot.png" 300 120)" = "128 128 128" ] || gui_fail "something was drawn"

# A damaged file replaces the opened picture by none.
wb_open "$GUI_DIR/good.bmp"
wb_expect "drew source 9x7 at (50, 100)"
wb_open "$GUI_DIR/bad.bmp"
wb_alert "Cannot open this picture:" "'bad.bmp'"
grep -q "^PelzoZoom: '$GUI_DIR/bad.bmp': " "$ERR" || gui_fail "no error line naming bad.bmp"
gui_key z
wb_alert "Error!" "no image in source bitmap!" ""
wb_expect "zoom with method 0 = 0"
[ "$(exceptions)" = 2 ] || gui_fail "no 'Exception caught!' after the failed Open"

wb_open "$GUI_DIR/missing.pcx"
wb_alert "Cannot open this picture:" "'missing.pcx'" "No such file or directory"

# A name no format writes: the alert names it, nothing is left behind, and
# Save still asks, because no file was chosen.
wb_open "$GUI_DIR/good.bmp"
gui_key z
wb_expect "zoom with method 0 = 1"
wb_save_as "$GUI_DIR/out.xyz"
wb_alert "Cannot write this file:" "'out.xyz'"
[ -z "$(ls "$GUI_DIR" | grep '^out\.xyz')" ] || gui_fail "a failed save left $(ls "$GUI_DIR" | grep '^out\.xyz')"
wb_save
wb_expect 'file selector "Save as..." opened'
gui_key Escape
wb_expect 'file selector "Save as..." = 0'

wb_quit_with Escape
echo "PASS"
