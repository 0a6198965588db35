#!/usr/bin/env bash
# A whole zoom: Open through the file selector, type a scale factor, mark a
# method, press z. The viewer opens a window titled "none", and tmp.bmp
# beside the workbench holds exactly what `pelzo zoom` writes for the same
# picture, method and factor. When tmp.bmp cannot be written the viewer is
# not started on an older file: the result is drawn in the window instead.
# Usage: zoom.sh BIN_DIR
. "$(dirname "$0")/workbench.sh"

make_fixture "$GUI_DIR/in.bmp" 23 17
mapfile -t names < <(wb_method_names)
last=$((${#names[@]} - 1))   # the menu's last entry, to prove marking matters

wb_start --with-viewer
wb_open "$GUI_DIR/in.bmp"
wb_expect "drew source 23x17 at (50, 100)"
wb_scale 2.5
wb_mark_method "$last"
gui_key z
wb_expect "zoom with method $last = 1"
wb_expect 'viewer "./PelzoView tmp.bmp none" = 0'
grep -q "^CApplication::runMethod ($last)$" "$OUT" || gui_fail "runMethod ($last) not logged"
viewer=$(gui_wait_window none "$WB_WAIT")
# The viewer is detached: find it by its command line to stop it at the end.
vpid=$(gui_find_pid "$(readlink -f "$APP/PelzoView")" tmp.bmp none STA) || exit 1
gui_track "$vpid"

"$WB_BIN/pelzo" zoom -q -m "$last" -s 2.5 "$GUI_DIR/in.bmp" "$GUI_DIR/expected.bmp" || gui_fail "pelzo zoom failed"
cmp "$APP/tmp.bmp" "$GUI_DIR/expected.bmp" || gui_fail "tmp.bmp differs from pelzo zoom's result"
[ "$(picture_size "$APP/tmp.bmp")" = "57 42" ] || gui_fail "tmp.bmp is $(picture_size "$APP/tmp.bmp"), not 57 42"

# A preview file that cannot be replaced: no viewer, the result drawn here.
rm "$APP/tmp.bmp"
mkdir "$APP/tmp.bmp"
gui_key z
wb_expect "zoom with method $last = 1"
wb_expect "viewer not started"
wb_expect "drew result 57x42 at (250, 100)"
gui_shot "$GUI_DIR/shot.png"
[ "$(region_pixels "$GUI_DIR/shot.png" 250 100 57 42)" = "$(pixels "$GUI_DIR/expected.bmp")" ] ||
    gui_fail "the result drawn at (250, 100) is not the zoomed picture"
grep -q "PelzoZoom: 'tmp.bmp': " "$ERR" || gui_fail "no error line for tmp.bmp"

wb_quit_with alt+f x
echo "PASS"
