#!/usr/bin/env bash
# PELZO_SEED fixes the workbench's neural zooms: the first tmp.bmp holds
# exactly what `pelzo zoom --seed` writes for the same picture, factor and
# seed, the second zoom of the session another picture, and a new session
# with the same seed the same two. A value that is not a whole number is
# reported, and the clock seeds instead.
# Usage: workbench_seed.sh BIN_DIR
. "$(dirname "$0")/../workbench/workbench.sh"

make_fixture "$GUI_DIR/in.bmp" 4 3
index=$("$WB_BIN/pelzo" list | awk -F'\t' '$2 == "Neural Networks" { print $1 }')
[ -n "$index" ] || gui_fail "pelzo lists no \"Neural Networks\""

export PELZO_SEED=31
# zoom_twice FIRST SECOND: two zooms in the running workbench, their tmp.bmp kept.
zoom_twice() {
    wb_open "$GUI_DIR/in.bmp"
    wb_expect "drew source 4x3 at (50, 100)"
    wb_mark_method "$index"
    gui_key z
    wb_expect "zoom with method $index = 1"
    cp "$APP/tmp.bmp" "$1"
    wb_expect "drew result 8x6"
    gui_key z
    wb_expect "zoom with method $index = 1"
    cp "$APP/tmp.bmp" "$2"
}
wb_start
zoom_twice "$GUI_DIR/first.bmp" "$GUI_DIR/second.bmp"
"$WB_BIN/pelzo" zoom -q --seed 31 -m "$index" -s 2 "$GUI_DIR/in.bmp" "$GUI_DIR/expected.bmp" ||
    gui_fail "pelzo zoom failed"
cmp "$GUI_DIR/first.bmp" "$GUI_DIR/expected.bmp" || gui_fail "the first run differs from pelzo zoom --seed 31"
! cmp -s "$GUI_DIR/first.bmp" "$GUI_DIR/second.bmp" || gui_fail "the second run repeats the first"
wb_quit_with Escape

# Another session with the same seed: the same two pictures.
wb_start
zoom_twice "$GUI_DIR/first.again.bmp" "$GUI_DIR/second.again.bmp"
cmp "$GUI_DIR/first.bmp" "$GUI_DIR/first.again.bmp" || gui_fail "the first run differs from the last session's"
cmp "$GUI_DIR/second.bmp" "$GUI_DIR/second.again.bmp" || gui_fail "the second run differs from the last session's"
wb_quit_with Escape

export PELZO_SEED=31x
wb_start
grep -q -F "PELZO_SEED is not a whole number from 0 to 18446744073709551615; the clock seeds instead" "$ERR" ||
    gui_fail "no error line for PELZO_SEED=31x:
$(cat "$ERR")"
wb_quit_with Escape
echo "PASS"
