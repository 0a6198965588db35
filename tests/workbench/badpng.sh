#!/usr/bin/env bash
# A tiny PNG whose header claims 32768 x 32768 RGBA pixels (the add-on's
# reader overflowed its heap on it): Open shows "Cannot open this picture"
# and the workbench goes on, opening and zooming the next file.
# Usage: badpng.sh BIN_DIR
. "$(dirname "$0")/workbench.sh"

cp "$(dirname "$0")/huge-rgba.png" "$GUI_DIR/huge.png"
make_fixture "$GUI_DIR/good.bmp" 9 7

wb_start
wb_open "$GUI_DIR/huge.png"
wb_alert "Cannot open this picture:" "'huge.png'"
grep -q "^PelzoZoom: '$GUI_DIR/huge.png': PNG: too large: 32768 x 32768" "$ERR" ||
    gui_fail "no error line naming huge.png and its size:
$(cat "$ERR")"
kill -0 "$WB_PID" 2>/dev/null || gui_fail "the workbench died"

wb_open "$GUI_DIR/good.bmp"
wb_expect "drew source 9x7 at (50, 100)"
gui_key z
wb_expect "zoom with method 0 = 1"

wb_quit_with Escape
echo "PASS"
