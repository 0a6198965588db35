# Shared by the viewer's GUI tests. Usage: . viewer_lib.sh PELZOVIEW WM_CLOSE
# Pictures carry a pattern that tells every pixel's place: red = x mod 256,
# green = y mod 256, blue = 16 × (x / 256 mod 16) + (y / 256 mod 16).

. "$(dirname "${BASH_SOURCE[0]}")/../gui/harness.sh"

VIEW=$1
WM_CLOSE=$2
VIEW_REAL=$(readlink -f "$VIEW")  # what the first stage names as the second
VERSION_LINE="PelzoView ver. 0.9.12-BETA starting."

# make_pattern W H FILE (.bmp or .png)
make_pattern() {
    local ppm="$GUI_DIR/pattern.ppm"
    awk -v w="$1" -v h="$2" 'BEGIN {
        print "P3"; print w, h; print 255
        for (y = 0; y < h; y++) for (x = 0; x < w; x++)
            print x % 256, y % 256, int(x / 256) % 16 * 16 + int(y / 256) % 16
    }' >"$ppm"
    case "$3" in
        *.bmp) ppmtobmp "$ppm" >"$3" 2>/dev/null ;;
        *.png) pnmtopng "$ppm" >"$3" 2>/dev/null ;;
    esac
    [ -s "$3" ] || gui_fail "cannot make $3"
}

pattern_colour() { echo "$(($1 % 256)) $(($2 % 256)) $(($1 / 256 % 16 * 16 + $2 / 256 % 16))"; }

# expect_eq WHAT ACTUAL EXPECTED
expect_eq() { [ "$2" = "$3" ] || gui_fail "$1: got '$2', expected '$3'"; }

# park_mouse X Y: moves the pointer, and with it the viewer's drawn arrow, out
# of the pixels a test checks. Allegro samples the mouse, so on a loaded
# machine a single move can go unseen and leave the arrow where it started (the
# window's centre); wait_shown repeats the move while it polls.
PARK=
park_mouse() { PARK="$1 $2"; xdotool mousemove "$1" "$2"; }

# wait_shown X Y "R G B": polls screenshots until the screen pixel has that colour.
wait_shown() {
    local deadline=$((SECONDS + 10)) got
    while :; do
        gui_shot "$GUI_DIR/shot.png"
        got=$(gui_pixel "$GUI_DIR/shot.png" "$1" "$2")
        [ "$got" = "$3" ] && return 0
        [ $SECONDS -lt $deadline ] || gui_fail "pixel $1,$2 is '$got', expected '$3'"
        sleep 0.1
        if [ -n "$PARK" ]; then
            set -- "$1" "$2" "$3" $PARK
            xdotool mousemove $(($4 + 1)) "$5" mousemove "$4" "$5"
        fi
    done
}

# expect_view X Y IX IY: the screen pixel X,Y shows picture pixel IX,IY.
expect_view() { wait_shown "$1" "$2" "$(pattern_colour "$3" "$4")"; }

# geometry WINDOW: prints "WIDTH=W HEIGHT=H ".
geometry() { xdotool getwindowgeometry --shell "$1" | grep -E '^(WIDTH|HEIGHT)=' | tr '\n' ' '; }

# window_for W H DESKTOP_W DESKTOP_H: prints, as geometry does, the window the
# viewer opens for a W x H picture: at least 100 a side, at most three
# quarters of the desktop's.
window_for() {
    local w=$(($1 > 100 ? $1 : 100)) h=$(($2 > 100 ? $2 : 100))
    local cw=$(($3 * 3 / 4)) ch=$(($4 * 3 / 4))
    echo "WIDTH=$((w < cw ? w : cw)) HEIGHT=$((h < ch ? h : ch)) "
}

count_lines() { grep -c -- "$2" "$1" 2>/dev/null || true; }

# wait_more_lines FILE PATTERN COUNT: until more than COUNT lines match.
wait_more_lines() {
    local deadline=$((SECONDS + 10))
    until [ "$(count_lines "$1" "$2")" -gt "$3" ]; do
        [ $SECONDS -lt $deadline ] || gui_fail "no new line '$2' in $1:
$(cat "$1")"
        sleep 0.05
    done
}

# start_view FILE TITLE: runs the second stage directly, tracing into $GUI_DIR/view.log;
# sets VIEW_PID and VIEW_WIN.
start_view() {
    PELZO_TRACE=1 "$VIEW" "$1" "$2" STA >"$GUI_DIR/view.out" 2>"$GUI_DIR/view.log" &
    VIEW_PID=$!
    gui_track "$VIEW_PID"
    VIEW_WIN=$(gui_wait_window "$2") || exit 1
    gui_wait_line "$GUI_DIR/view.log" '^trace: window '
}

# drag X0 Y0 X1 Y1 IMG_X IMG_Y: holds the left button from X0,Y0 to X1,Y1 in
# steps and waits until the view offset is IMG_X IMG_Y. Never press where the
# last drag ended: that press would not count until the mouse moves.
drag() {
    local log="$GUI_DIR/view.log" i steps=6 presses releases offsets
    presses=$(count_lines "$log" "^trace: press $1 $2\$")
    releases=$(count_lines "$log" '^trace: release')
    offsets=$(count_lines "$log" '^trace: offset ')
    xdotool mousemove "$1" "$2"
    xdotool mousedown 1
    wait_more_lines "$log" "^trace: press $1 $2\$" "$presses"
    for i in $(seq 1 $steps); do
        xdotool mousemove $(($1 + ($3 - $1) * i / steps)) $(($2 + ($4 - $2) * i / steps))
        sleep 0.03
    done
    local deadline=$((SECONDS + 10))
    until [ "$(count_lines "$log" '^trace: offset ')" -gt "$offsets" ] &&
          [ "$(grep '^trace: offset ' "$log" | tail -1)" = "trace: offset $5 $6" ]; do
        [ $SECONDS -lt $deadline ] || gui_fail "drag to $3,$4 did not reach offset $5 $6:
$(cat "$log")"
        sleep 0.05
    done
    xdotool mouseup 1
    wait_more_lines "$log" '^trace: release' "$releases"
}

# end_by_close_button: presses the window's close button; sets GUI_RC.
end_by_close_button() {
    "$WM_CLOSE" "$VIEW_WIN" || gui_fail "cannot send the close request"
    gui_wait_exit "$VIEW_PID"
}

# end_by_right_button: holds the right button until the second stage ends; sets GUI_RC.
end_by_right_button() {
    xdotool mousemove 50 50 mousedown 3
    gui_wait_exit "$VIEW_PID"
    xdotool mouseup 3
}

# end_detached_by_close_button PID WINDOW: presses the close button of a
# second stage that is not this shell's child and waits until it has ended.
end_detached_by_close_button() {
    "$WM_CLOSE" "$2" || gui_fail "cannot send the close request"
    gui_wait_gone "$1" || gui_fail "pid $1 did not end on the close button"
}

# expect_none_running TEXT: no process has TEXT in its command line.
expect_none_running() {
    local p args
    for p in /proc/[0-9]*; do
        mapfile -d '' args 2>/dev/null <"$p/cmdline" || continue
        [[ "${args[*]}" != *"$1"* ]] || gui_fail "still running: pid ${p#/proc/}: ${args[*]}"
    done
}

# find_second_stage FILE TITLE: prints the pid of the detached second stage started for them.
find_second_stage() { gui_find_pid "$VIEW_REAL" "$1" "$2" STA; }
