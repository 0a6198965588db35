#!/usr/bin/env bash
# The first stage's exit codes and lines, and the second stage it starts for
# plain, long and spaced file names and titles.
. "$(dirname "$0")/viewer_lib.sh" "$@"

pic="$GUI_DIR/pic.bmp"
make_pattern 60 40 "$pic"

# first_stage CODE "STDERR" ARGS...: no display needed for these.
first_stage() {
    local code=$1 err=$2 rc=0
    shift 2
    env -u DISPLAY timeout 10 "$VIEW" "$@" >"$GUI_DIR/out" 2>"$GUI_DIR/err" || rc=$?
    expect_eq "exit code of ($*)" "$rc" "$code"
    expect_eq "standard output of ($*)" "$(cat "$GUI_DIR/out")" "$VERSION_LINE${OUT_MORE:-}"
    expect_eq "standard error of ($*)" "$(cat "$GUI_DIR/err")" "$err"
}

bad="PelzoView: Bad arguments"
first_stage 254 "$bad"
first_stage 254 "$bad" "$pic"
first_stage 254 "$bad" "$pic" title a b
first_stage 254 "$bad" "$pic" title a b c
first_stage 2 "PelzoView: Cannot find or open file specified: $GUI_DIR/missing.bmp" "$GUI_DIR/missing.bmp" title
first_stage 2 "PelzoView: Cannot find or open file specified: $GUI_DIR" "$GUI_DIR" title
first_stage 3 "PelzoView: Invalid window title specified" "$pic" ""
first_stage 3 "PelzoView: Invalid window title specified" "$pic" "$(printf 'a%.0s' $(seq 32))"

# Starting the second stage needs no display either (that one then ends with 65).
OUT_MORE="
Creating child process ( $VIEW_REAL $pic no display STA )OK" first_stage 0 "Trying to fork()..." "$pic" "no display"

gui_start_x 800x600x24

long="$GUI_DIR/a_picture_file_whose_name_is_longer_than_32_characters.bmp"
spaced="$GUI_DIR/a picture with blanks in its name.bmp"
cp "$pic" "$long"
cp "$pic" "$spaced"
title31="a spaced title of 31 characters"
expect_eq "length of the long title" "${#title31}" 31

n=0
for pair in "$pic|none" "$long|title_of_exactly_31_characters_" "$spaced|$title31"; do
    file=${pair%%|*}
    title=${pair#*|}
    n=$((n + 1))
    rc=0
    timeout 10 "$VIEW" "$file" "$title" >"$GUI_DIR/out$n" 2>"$GUI_DIR/err$n" || rc=$?
    expect_eq "first stage for '$file' '$title'" "$rc" 0
    expect_eq "standard output for '$file' '$title'" "$(cat "$GUI_DIR/out$n")" \
        "$VERSION_LINE
Creating child process ( $VIEW_REAL $file $title STA )OK"
    expect_eq "standard error for '$file' '$title'" "$(cat "$GUI_DIR/err$n")" "Trying to fork()..."
    child=$(find_second_stage "$file" "$title") || exit 1
    gui_track "$child"
    # The window opens only once the picture has loaded, so its appearance
    # proves the child got the whole file name.
    win=$(gui_wait_window "$title") || exit 1
    "$WM_CLOSE" "$win" || gui_fail "cannot send the close request"
    gui_wait_gone "$child" || gui_fail "the second stage for '$file' did not end on the close button"
done
echo PASS
