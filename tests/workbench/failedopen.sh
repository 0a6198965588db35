#!/usr/bin/env bash
# Opening replaces the picture in the window: after an Open that fails the
# picture area is the window's grey again (the source is gone, and Zoom says
# so), and a smaller picture leaves nothing of a larger one around it.
# Usage: failedopen.sh BIN_DIR
. "$(dirname "$0")/workbench.sh"

make_fixture "$GUI_DIR/large.bmp" 40 30
make_fixture "$GUI_DIR/small.bmp" 9 7
printf 'not a picture' >"$GUI_DIR/broken.png"
grey="128 128 128"

wb_start
wb_open "$GUI_DIR/large.bmp"
wb_expect "drew source 40x30 at (50, 100)"
gui_shot "$GUI_DIR/large.png"
[ "$(gui_pixel "$GUI_DIR/large.png" 85 125)" != "$grey" ] || gui_fail "the large picture is not drawn"

wb_open "$GUI_DIR/small.bmp"
wb_expect "cleared source 40x30 at (50, 100)"
wb_expect "drew source 9x7 at (50, 100)"
gui_shot "$GUI_DIR/small.png"
[ "$(gui_pixel "$GUI_DIR/small.png" 52 102)" != "$grey" ] || gui_fail "the small picture is not drawn"
[ "$(gui_pixel "$GUI_DIR/small.png" 85 125)" = "$grey" ] ||
    gui_fail "the large picture shows around the small one: $(gui_pixel "$GUI_DIR/small.png" 85 125)"

wb_open "$GUI_DIR/broken.png"
wb_expect "cleared source 9x7 at (50, 100)"
wb_alert "Cannot open this picture:" "'broken.png'"
gui_shot "$GUI_DIR/failed.png"
[ "$(region_pixels "$GUI_DIR/failed.png" 50 100 40 30)" = "$(convert -size 40x30 xc:"rgb(128,128,128)" -depth 8 rgb:- | md5sum)" ] ||
    gui_fail "the picture area is not cleared after the failed Open: $(gui_pixel "$GUI_DIR/failed.png" 52 102)"
gui_key z
wb_alert "Error!" "no image in source bitmap!"

wb_quit_with Escape
echo "PASS"
