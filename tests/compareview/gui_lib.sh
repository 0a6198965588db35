# Shared by the GUI tests of pelzo view. Usage: . gui_lib.sh PELZO WM_CLOSE
# The window sits unframed at 0,0, so screen and window pixels agree.

. "$(dirname "${BASH_SOURCE[0]}")/../gui/harness.sh"

PELZO=$1
WM_CLOSE=$2
TITLE_PREFIX="pelzo view — "

# expect_eq WHAT ACTUAL EXPECTED
expect_eq() { [ "$2" = "$3" ] || gui_fail "$1: got '$2', expected '$3'"; }

# flat W H "R G B" FILE
flat() { convert -size "$1x$2" "xc:rgb(${3// /,})" "$4" || gui_fail "cannot make $4"; }

# pattern W H TAG FILE: red = x mod 256, green = y mod 256, blue = TAG.
pattern() {
    local ppm="$GUI_DIR/pattern.ppm"
    awk -v w="$1" -v h="$2" -v tag="$3" 'BEGIN {
        print "P3"; print w, h; print 255
        for (y = 0; y < h; y++) for (x = 0; x < w; x++) print x % 256, y % 256, tag
    }' >"$ppm"
    pnmtopng "$ppm" >"$4" 2>/dev/null
    [ -s "$4" ] || gui_fail "cannot make $4"
}
pattern_colour() { echo "$(($1 % 256)) $(($2 % 256)) $3"; }  # X Y TAG

# start_view ARGS...: pelzo view tracing into $GUI_DIR/view.log; sets VIEW_PID.
start_view() {
    PELZO_TRACE=1 "$PELZO" view "$@" >"$GUI_DIR/view.out" 2>"$GUI_DIR/view.log" &
    VIEW_PID=$!
    gui_track "$VIEW_PID"
}

# find_view TITLE: the window of that title, focused, once it has drawn; sets VIEW_WIN.
find_view() {
    VIEW_WIN=$(gui_wait_window "$(sed 's/[][().*+?^$|\\{}]/\\&/g' <<<"$1")") || exit 1
    gui_wait_line "$GUI_DIR/view.log" '^trace: view '
    xdotool windowfocus --sync "$VIEW_WIN"
}

# wait_title TITLE: until the window is so titled.
wait_title() {
    local deadline=$((SECONDS + 10)) got
    while :; do
        got=$(xdotool getwindowname "$VIEW_WIN" 2>/dev/null)
        [ "$got" = "$1" ] && return 0
        [ $SECONDS -lt $deadline ] || gui_fail "title '$got', expected '$1'"
        sleep 0.05
    done
}

# wait_view STATE: until the last drawn state ("trace: view ...") is STATE,
# e.g. "2 of 3 origin 0 0 zoom 1/1 split off difference off overlay on".
wait_view() {
    local deadline=$((SECONDS + 10)) got
    while :; do
        got=$(grep '^trace: view ' "$GUI_DIR/view.log" | tail -1)
        [ "$got" = "trace: view $1" ] && return 0
        [ $SECONDS -lt $deadline ] || gui_fail "state '${got#trace: view }', expected '$1'"
        sleep 0.05
    done
}

# last_overlay: the overlay's text as last drawn.
last_overlay() { grep '^trace: overlay ' "$GUI_DIR/view.log" | tail -1 | sed 's/^trace: overlay //'; }

# expect_pixels "X Y R G B" ...: one screenshot, each pixel checked.
expect_pixels() {
    local shot="$GUI_DIR/shot.png" x y r g b got
    gui_shot "$shot"
    for p in "$@"; do
        read -r x y r g b <<<"$p"
        got=$(gui_pixel "$shot" "$x" "$y")
        [ "$got" = "$r $g $b" ] || gui_fail "pixel $x,$y is '$got', expected '$r $g $b'"
    done
}

# drag X0 Y0 X1 Y1: the left button held from one point to the other, in steps.
drag() {
    local i steps=6
    xdotool mousemove "$1" "$2"; sleep 0.1
    xdotool mousedown 1; sleep 0.1
    for i in $(seq 1 $steps); do
        xdotool mousemove $(($1 + ($3 - $1) * i / steps)) $(($2 + ($4 - $2) * i / steps))
        sleep 0.05
    done
    sleep 0.1
    xdotool mouseup 1; sleep 0.1
}

# end_view KEY: the key closes the window; expects exit code 0.
end_view() {
    gui_key "$1"
    gui_wait_exit "$VIEW_PID"
    expect_eq "exit code after $1 ($(tail -3 "$GUI_DIR/view.log"))" "$GUI_RC" 0
}
