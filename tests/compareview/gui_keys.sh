#!/usr/bin/env bash
# Flipping by key among flat pictures: after each key the window shows the
# right picture and its title; the overlay comes and goes with h; Esc, q
# and the close button end with 0; no display and no picture with 1.
# Usage: gui_keys.sh PELZO WM_CLOSE
. "$(dirname "$0")/gui_lib.sh" "$@"

env -u DISPLAY "$PELZO" view "$GUI_DIR/none.png" 2>"$GUI_DIR/nodisplay.err"
expect_eq "exit code without a display" "$?" 1
expect_eq "without a display" "$(cat "$GUI_DIR/nodisplay.err")" \
    "pelzo view: cannot open a window: no display (DISPLAY is not set)"

gui_start_x 1280x1024x24
mkdir "$GUI_DIR/pics"
flat 64 48 "200 0 0" "$GUI_DIR/pics/a.png"
flat 64 48 "0 200 0" "$GUI_DIR/pics/b.png"
flat 64 48 "0 0 200" "$GUI_DIR/pics/c.png"
declare -A colour=([a]="200 0 0" [b]="0 200 0" [c]="0 0 200")
index_of() { case $1 in a) echo 1 ;; b) echo 2 ;; c) echo 3 ;; esac; }

# 64 x 48 pictures in a 480 x 360 window: magnified 7 times, 448 x 336.
start_view "$GUI_DIR/pics/a.png" "$GUI_DIR/pics/b.png" "$GUI_DIR/pics/c.png"
find_view "${TITLE_PREFIX}a.png (1/3)"
wait_view "1 of 3 origin 0 0 zoom 7/1 split off difference off overlay on"
expect_pixels "100 100 200 0 0" "447 335 200 0 0" "448 100 48 48 48" "100 336 48 48 48" "470 5 0 0 0"
expect_eq "overlay" "$(last_overlay)" "1/3 a.png"

# The picture shown after the keys; each row starts where the last ended.
while read -r shown keys; do
    # shellcheck disable=SC2086
    gui_key $keys
    wait_title "${TITLE_PREFIX}$shown.png ($(index_of "$shown")/3)"
    wait_view "$(index_of "$shown") of 3 origin 0 0 zoom 7/1 split off difference off overlay on"
    expect_pixels "100 100 ${colour[$shown]}" "447 335 ${colour[$shown]}" "448 100 48 48 48"
    expect_eq "overlay after $keys" "$(last_overlay)" "$(index_of "$shown")/3 $shown.png"
done <<'KEYS'
b Tab
c Tab
a Tab
b Right
a Left
c Left
b shift+Tab
c space
a space
c 3
a 1
b 2
a 9 0 1
KEYS

gui_key h
wait_view "1 of 3 origin 0 0 zoom 7/1 split off difference off overlay off"
expect_pixels "470 5 48 48 48" "100 5 200 0 0"
gui_key h
wait_view "1 of 3 origin 0 0 zoom 7/1 split off difference off overlay on"
expect_pixels "470 5 0 0 0"
end_view Escape

start_view "$GUI_DIR/pics/c.png"
find_view "${TITLE_PREFIX}c.png (1/1)"
end_view q

start_view "$GUI_DIR/pics/b.png" "$GUI_DIR/pics/a.png"
find_view "${TITLE_PREFIX}b.png (1/2)"
"$WM_CLOSE" "$VIEW_WIN" || gui_fail "cannot send the close request"
gui_wait_exit "$VIEW_PID"
expect_eq "exit code after the close button" "$GUI_RC" 0

# Nothing readable: no window, 1.
echo junk >"$GUI_DIR/junk.png"
"$PELZO" view "$GUI_DIR/missing.png" "$GUI_DIR/junk.png" 2>"$GUI_DIR/none.err"
expect_eq "exit code with nothing to show" "$?" 1
grep -q "^pelzo view: no picture left to show$" "$GUI_DIR/none.err" || gui_fail "$(cat "$GUI_DIR/none.err")"
echo PASS
