#!/usr/bin/env bash
# The viewer missing: the opened picture is drawn at (50, 100), and the
# zoomed one at (250, 100) once the command runner reports the failure.
# Usage: noviewer.sh BIN_DIR
. "$(dirname "$0")/workbench.sh"

make_fixture "$GUI_DIR/in.bmp" 31 19
wb_start
[ ! -e "$APP/PelzoView" ] || gui_fail "the viewer is there"
wb_open "$GUI_DIR/in.bmp"
wb_expect "drew source 31x19 at (50, 100)"
gui_key z
wb_expect "zoom with method 0 = 1"
wb_expect 'viewer "./PelzoView tmp.bmp none" = 127'
wb_expect "drew result 62x38 at (250, 100)"
gui_shot "$GUI_DIR/shot.png"

"$WB_BIN/pelzo" zoom -q -m 0 -s 2 "$GUI_DIR/in.bmp" "$GUI_DIR/expected.bmp" || gui_fail "pelzo zoom failed"
cmp "$APP/tmp.bmp" "$GUI_DIR/expected.bmp" || gui_fail "tmp.bmp differs from pelzo zoom's result"
[ "$(region_pixels "$GUI_DIR/shot.png" 50 100 31 19)" = "$(pixels "$GUI_DIR/in.bmp")" ] ||
    gui_fail "the picture at (50, 100) is not the opened one"
[ "$(region_pixels "$GUI_DIR/shot.png" 250 100 62 38)" = "$(pixels "$GUI_DIR/expected.bmp")" ] ||
    gui_fail "the picture at (250, 100) is not the zoomed one"
# Nothing else was drawn over the grey window.
[ "$(gui_pixel "$GUI_DIR/shot.png" 400 300)" = "128 128 128" ] || gui_fail "the window is not grey at (400, 300)"

wb_quit_with Escape
echo "PASS"
