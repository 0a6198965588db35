#!/usr/bin/env bash
# A long run shows a progress bar that moves, Esc stops it within a moment:
# no viewer starts, tmp.bmp keeps the previous result, "Exception caught!" is
# logged as for any interrupted run, and the next zoom works. Esc when idle
# still means Exit.
# Usage: cancel.sh BIN_DIR
. "$(dirname "$0")/workbench.sh"

# One thread, so that the long run stays long on any machine.
export OMP_NUM_THREADS=1
LONG_SIZE=${LONG_SIZE:-2048}
LONG_SCALE=${LONG_SCALE:-4}
make_fixture "$GUI_DIR/small.bmp" 23 17
convert -size "${LONG_SIZE}x${LONG_SIZE}" gradient:red-blue -type TrueColor "BMP3:$GUI_DIR/big.bmp"
mapfile -t names < <(wb_method_names)
method=-1
for i in "${!names[@]}"; do [ "${names[$i]}" = "Linear (KTR)" ] && method=$i; done
[ "$method" -ge 0 ] || gui_fail "no Linear (KTR) among: ${names[*]}"

# close_viewer: stops the viewer the last zoom started and gives the
# workbench the keyboard back.
close_viewer() {
    local vpid
    vpid=$(gui_find_pid "$(readlink -f "$APP/PelzoView")" tmp.bmp none STA) || exit 1
    gui_stop "$vpid"
    xdotool windowfocus --sync "$WB_WIN"
}

wb_start --with-viewer
wb_open "$GUI_DIR/small.bmp"
wb_scale 2
wb_mark_method "$method"
gui_key z
wb_expect "zoom with method $method = 1"
wb_expect 'viewer "./PelzoView tmp.bmp none" = 0'
gui_wait_window none "$WB_WAIT" >/dev/null
close_viewer
previous=$(md5sum <"$APP/tmp.bmp")

wb_open "$GUI_DIR/big.bmp"
wb_scale "$LONG_SCALE"
gui_shot "$GUI_DIR/before.png"
gui_key z
wb_expect "run started Linear (KTR)"
wb_expect "progress "
gui_shot "$GUI_DIR/first.png"
first=$(wb_line "progress ")
# Two redraws at least, and one whose figure has moved: on a loaded machine
# the first few may all still say 0%.
wb_expect "progress "
wb_expect "progress "
while [ "$(wb_line "progress ")" = "$first" ]; do wb_expect "progress "; done
gui_shot "$GUI_DIR/later.png"
tail -n +$((WB_MARK + 1)) "$ERR" | grep -q "run finished" && gui_fail "the run ended before Esc; make it longer (LONG_SIZE, LONG_SCALE)"
[ "$(region_pixels "$GUI_DIR/first.png" 10 432 520 42)" != "$(region_pixels "$GUI_DIR/later.png" 10 432 520 42)" ] ||
    gui_fail "the progress bar did not change while the method ran"
# The bar's fill colour is on screen.
[ "$(gui_pixel "$GUI_DIR/later.png" 12 450)" = "40 90 200" ] || gui_fail "no bar at (12, 450): $(gui_pixel "$GUI_DIR/later.png" 12 450)"

mark=$WB_MARK
shown=$(wb_line "progress " | sed 's/.*progress //')
esc_at=$(date +%s%N)
xdotool keydown Escape; sleep 0.1; xdotool keyup Escape
wb_expect "run cancel asked"
wb_expect 'status "Linear (KTR) cancelled"'
wb_expect "run ended by an exception"
ended_at=$(date +%s%N)
wb_expect "zoom with method $method = 0"
ms=$(((ended_at - esc_at) / 1000000))
[ "$ms" -lt 2000 ] || gui_fail "the run took $ms ms to stop after Esc"
grep -q "^Exception caught!$" "$OUT" || gui_fail "the cancelled run was not reported as interrupted"
wb_no_trace_since "$mark" 'viewer "'
[ "$(md5sum <"$APP/tmp.bmp")" = "$previous" ] || gui_fail "tmp.bmp changed: the previous result is gone"
# The bar is gone again, and what it covered is back, but for the line that
# says the run was cancelled.
gui_shot "$GUI_DIR/after.png"
[ "$(region_pixels "$GUI_DIR/before.png" 10 444 520 30)" = "$(region_pixels "$GUI_DIR/after.png" 10 444 520 30)" ] ||
    gui_fail "the bar, or a hole where it was, stayed after the run"
[ "$(region_pixels "$GUI_DIR/before.png" 10 432 520 12)" != "$(region_pixels "$GUI_DIR/after.png" 10 432 520 12)" ] ||
    gui_fail "no status line says that the run was cancelled"

# The next zoom works, and the workbench is still idle under Esc = Exit.
wb_open "$GUI_DIR/small.bmp"
wb_expect "drew source 23x17"
gui_shot "$GUI_DIR/reopened.png"
wb_scale 3
gui_key z
wb_expect "zoom with method $method = 1"
wb_expect 'viewer "./PelzoView tmp.bmp none" = 0'
gui_wait_window none "$WB_WAIT" >/dev/null
close_viewer
"$WB_BIN/pelzo" zoom -q -m "$method" -s 3 "$GUI_DIR/small.bmp" "$GUI_DIR/expected.bmp" || gui_fail "pelzo zoom failed"
cmp "$APP/tmp.bmp" "$GUI_DIR/expected.bmp" || gui_fail "tmp.bmp differs from pelzo zoom's result"
# The next run took the status line away.
gui_shot "$GUI_DIR/next.png"
[ "$(region_pixels "$GUI_DIR/reopened.png" 10 432 520 42)" = "$(region_pixels "$GUI_DIR/next.png" 10 432 520 42)" ] ||
    gui_fail "the bar of the next run stayed, or the picture's place changed"
[ "$(gui_pixel "$GUI_DIR/reopened.png" 12 434)" = "128 128 128" ] ||
    gui_fail "the status line of the cancelled run stayed after the next Open"
echo "Esc stopped the run after $ms ms; the bar showed $shown"

wb_quit_with Escape
echo "PASS"
