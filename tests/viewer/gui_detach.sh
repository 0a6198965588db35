#!/usr/bin/env bash
# The second stage outlives the first: the first ends with 0 at once, the
# window stays, run by a process in a session of its own with its standard
# streams on /dev/null and none of the first stage's other descriptors.
. "$(dirname "$0")/viewer_lib.sh" "$@"

gui_start_x 640x480x24
pic="$GUI_DIR/detached.bmp"
make_pattern 120 90 "$pic"
title="detached viewer"

# Started in the background as a test harness starts programs (SIGINT
# ignored), with a stray descriptor open.
exec 7<"$pic"
"$VIEW" "$pic" "$title" >"$GUI_DIR/first.out" 2>"$GUI_DIR/first.err" &
first=$!
exec 7<&-
gui_wait_exit "$first"
expect_eq "first stage" "$GUI_RC" 0

child=$(find_second_stage "$pic" "$title") || exit 1
gui_track "$child"
win=$(gui_wait_window "$title") || exit 1
gui_gone "$first" || gui_fail "the first stage is still there"

read -r -a stat <<<"$(sed 's/.*) //' "/proc/$child/stat")"  # state ppid pgrp session tty ...
expect_eq "session of the second stage" "${stat[3]}" "$child"
expect_eq "controlling terminal of the second stage" "${stat[4]}" 0
for fd in 0 1 2; do
    expect_eq "descriptor $fd of the second stage" "$(readlink "/proc/$child/fd/$fd")" /dev/null
done
for link in /proc/"$child"/fd/*; do
    [ "$(readlink "$link")" != "$pic" ] || gui_fail "the second stage inherited $link"
done

# Still alive and answering: the right button ends it.
xdotool mousemove 60 60 mousedown 3
gui_wait_gone "$child" || gui_fail "the second stage did not end on the right button"
xdotool mouseup 3
echo PASS
