#!/usr/bin/env bash
# How the second stage ends: the close button and the right button with 0, a
# picture it cannot load with 64, no display with 65.
. "$(dirname "$0")/viewer_lib.sh" "$@"

gui_start_x 640x480x24
pic="$GUI_DIR/pic.bmp"
make_pattern 120 90 "$pic"

start_view "$pic" "close me"
end_by_close_button
expect_eq "close button" "$GUI_RC" 0
gui_wait_line "$GUI_DIR/view.log" '^trace: close button$'
expect_eq "standard output of the second stage" "$(cat "$GUI_DIR/view.out")" "$VERSION_LINE"

start_view "$pic" "right click me"
end_by_right_button
expect_eq "right button" "$GUI_RC" 0
gui_wait_line "$GUI_DIR/view.log" '^trace: right button$'

# second_stage CODE "STDERR" FILE: a second stage that ends by itself.
second_stage() {
    local rc=0
    timeout 10 "$VIEW" "$3" title STA >"$GUI_DIR/out" 2>"$GUI_DIR/err" || rc=$?
    expect_eq "exit code for '$3' on '${DISPLAY:-no display}'" "$rc" "$1"
    expect_eq "standard error for '$3'" "$(cat "$GUI_DIR/err")" "$2"
}

: >"$GUI_DIR/empty.bmp"
second_stage 64 "PelzoView (child): Cannot open specified file: $GUI_DIR/empty.bmp" "$GUI_DIR/empty.bmp"
second_stage 64 "PelzoView (child): Cannot open specified file: $GUI_DIR/missing.bmp" "$GUI_DIR/missing.bmp"
DISPLAY= second_stage 65 "PelzoView (child): Cannot start Allegro, no display to open a window on" "$pic"
echo PASS
