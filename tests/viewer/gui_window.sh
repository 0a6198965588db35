#!/usr/bin/env bash
# Window sizes and dragging: a small picture gets a 100 × 100 window that
# never scrolls; a larger one scrolls with the left button and stops at its
# edges; a very wide one is capped to the desktop. The pattern's colours also
# show that they arrive exactly, red and blue in their places.
. "$(dirname "$0")/viewer_lib.sh" "$@"

# A 640 × 480 desktop caps windows at 480 × 360.
gui_start_x 640x480x24

# A 50 × 50 picture.
make_pattern 50 50 "$GUI_DIR/small.bmp"
start_view "$GUI_DIR/small.bmp" "small picture"
expect_eq "window of a 50 x 50 picture" "$(geometry "$VIEW_WIN")" "WIDTH=100 HEIGHT=100 "
gui_wait_line "$GUI_DIR/view.log" '^trace: window 100 x 100 max 0 0$'
park_mouse 95 95
expect_view 10 10 10 10
expect_view 49 49 49 49
wait_shown 60 60 "0 0 0"
drag 80 80 20 30 0 0
drag 20 60 90 70 0 0
park_mouse 95 95
expect_view 10 10 10 10
expect_view 49 1 49 1
end_by_right_button
expect_eq "right button on the small picture" "$GUI_RC" 0

# A 700 × 500 picture: a 480 × 360 window, offsets up to 220 × 140.
make_pattern 700 500 "$GUI_DIR/large.png"
start_view "$GUI_DIR/large.png" "large picture"
expect_eq "window of a 700 x 500 picture" "$(geometry "$VIEW_WIN")" "WIDTH=480 HEIGHT=360 "
gui_wait_line "$GUI_DIR/view.log" '^trace: window 480 x 360 max 220 140$'
park_mouse 240 180
expect_view 2 2 2 2
expect_view 477 357 477 357
drag 300 250 250 220 50 30              # left and up: the picture follows the mouse
park_mouse 240 180
expect_view 2 2 52 32
drag 400 300 100 100 220 140            # far beyond the right and bottom edges
park_mouse 240 180
expect_view 2 2 222 142
expect_view 477 357 697 497             # the picture's last pixel in the window's corner
drag 200 200 250 220 170 120            # back right and down
drag 20 20 460 340 0 0                  # far beyond the left and top edges
park_mouse 240 180
expect_view 2 2 2 2
expect_view 477 357 477 357
end_by_right_button
expect_eq "right button on the large picture" "$GUI_RC" 0

# 40000 × 8: wider than any window may be; the window takes the desktop's share.
make_pattern 40000 8 "$GUI_DIR/wide.png"
start_view "$GUI_DIR/wide.png" "wide picture"
expect_eq "window of a 40000 x 8 picture" "$(geometry "$VIEW_WIN")" "WIDTH=480 HEIGHT=100 "
gui_wait_line "$GUI_DIR/view.log" '^trace: window 480 x 100 max 39520 0$'
drag 450 50 50 60 400 0
park_mouse 240 90
expect_view 2 2 402 2
end_by_right_button
expect_eq "right button on the wide picture" "$GUI_RC" 0
echo PASS
