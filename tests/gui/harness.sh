# Drives Allegro windows under a private Xvfb. Sourced by GUI tests.
# Every process a test starts is recorded and stopped by its pid on exit;
# nothing is ever stopped by name.

set -u
GUI_DIR=$(mktemp -d "${TMPDIR:-/tmp}/pelzo-gui-XXXXXX")
GUI_PIDS=()

gui_fail() { echo "FAIL: $*" >&2; exit 1; }

# Stops the tracked processes newest first, so that no Allegro program
# outlives its X server (one can hang for good in its shutdown when the server
# goes first); SIGKILL for any that ignores SIGTERM.
gui_stop() {  # PID
    kill -TERM "$1" 2>/dev/null || return 0
    gui_wait_gone "$1" 5 || { echo "pid $1 ignored SIGTERM; killing it" >&2; kill -KILL "$1" 2>/dev/null; }
    wait "$1" 2>/dev/null
    return 0
}

gui_cleanup() {
    local i
    for ((i = ${#GUI_PIDS[@]} - 1; i >= 0; i--)); do gui_stop "${GUI_PIDS[$i]}"; done
    rm -rf "$GUI_DIR"
}
trap gui_cleanup EXIT

# gui_track PID: stop PID at the end (for processes started elsewhere, e.g. a
# detached viewer whose pid the test found).
gui_track() { GUI_PIDS+=("$1"); }

# Starts Xvfb on a free display (it picks and reports the number) and exports DISPLAY.
gui_start_x() {
    Xvfb -displayfd 3 -screen 0 "${1:-1280x1024x24}" -nolisten tcp 3>"$GUI_DIR/display" 2>"$GUI_DIR/xvfb.err" &
    gui_track $!
    local i
    for i in $(seq 1 100); do
        [ -s "$GUI_DIR/display" ] && break
        sleep 0.05
    done
    [ -s "$GUI_DIR/display" ] || gui_fail "Xvfb did not start: $(cat "$GUI_DIR/xvfb.err")"
    export DISPLAY=":$(cat "$GUI_DIR/display")"
}

# gui_wait_window TITLE [SECONDS]: prints the id of the visible window of that exact title.
gui_wait_window() {
    local id
    id=$(timeout "${2:-10}" xdotool search --sync --onlyvisible --name "^$1\$" 2>/dev/null | head -1)
    [ -n "$id" ] || gui_fail "no window titled '$1'"
    echo "$id"
}

# gui_wait_line FILE PATTERN [SECONDS]: waits until a line of FILE matches the grep pattern.
gui_wait_line() {
    local deadline=$((SECONDS + ${3:-10}))
    until grep -q -- "$2" "$1" 2>/dev/null; do
        [ $SECONDS -lt $deadline ] || gui_fail "no line '$2' in $1:
$(cat "$1" 2>/dev/null)"
        sleep 0.05
    done
}

# gui_gone PID: the process has ended (a zombie counts as ended).
gui_gone() {
    local state
    state=$(sed 's/.*) \(.\).*/\1/' "/proc/$1/stat" 2>/dev/null) || return 0
    [ -z "$state" ] || [ "$state" = Z ]
}

# gui_wait_gone PID [SECONDS]: waits for any process to end; fails the wait
# (status 1) on the deadline.
gui_wait_gone() {
    local deadline=$((SECONDS + ${2:-10}))
    until gui_gone "$1"; do
        [ $SECONDS -lt $deadline ] || return 1
        sleep 0.05
    done
}

# gui_wait_exit PID [SECONDS]: waits for a child of this shell and sets GUI_RC
# to its exit code, or to "timeout". Not inside $(...): a subshell cannot
# collect the parent's child.
gui_wait_exit() {
    GUI_RC=timeout
    gui_wait_gone "$1" "${2:-10}" || return 0
    GUI_RC=0
    wait "$1" || GUI_RC=$?
}

# gui_find_pid WORD...: prints the pid of the process whose command line is
# exactly these words (a detached process the test caused, which is not its
# child); fails after 10 s.
gui_find_pid() {
    local deadline=$((SECONDS + 10)) p args
    while :; do
        for p in /proc/[0-9]*; do
            mapfile -d '' args 2>/dev/null <"$p/cmdline" || continue
            [ ${#args[@]} -eq $# ] || continue
            local i=0 same=yes w
            for w in "$@"; do
                [ "${args[$i]}" = "$w" ] || { same=no; break; }
                i=$((i + 1))
            done
            [ $same = yes ] && { echo "${p#/proc/}"; return 0; }
        done
        [ $SECONDS -lt $deadline ] || gui_fail "no process '$*'"
        sleep 0.1
    done
}

# Mouse and keys as sampled state wants them: press, hold a moment, release.
gui_click() {  # X Y [BUTTON]
    xdotool mousemove "$1" "$2"; sleep 0.1
    xdotool mousedown "${3:-1}"; sleep 0.05
    xdotool mouseup "${3:-1}"; sleep 0.3
}
gui_key() { xdotool key --delay 30 "$@"; }

# gui_pixel FILE.png X Y: prints "R G B".
gui_pixel() { convert "$1" -crop "1x1+$2+$3" -depth 8 rgb:- | od -An -tu1 | xargs; }

gui_shot() { import -window root "$1"; }  # FILE.png
