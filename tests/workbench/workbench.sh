# Starts PelzoZoom in a private Xvfb and drives it as a person would. Sourced
# by the workbench's GUI tests with the bin folder as $1. The workbench runs
# from its own temp folder, so its tmp.bmp never lands in the build tree.
# It traces its events (PELZO_TRACE=1) on its error stream; wb_expect waits
# for them in order.

WB_BIN=$(cd "$1" && pwd)
. "$(dirname "${BASH_SOURCE[0]}")/../gui/harness.sh"
WB_WAIT=${WB_WAIT:-40}     # seconds for one step on a loaded machine
APP=$GUI_DIR/app           # the workbench's folder
mkdir -p "$APP"
cp "$WB_BIN/PelzoZoom" "$APP/"
WB_RUNS=0

# wb_start [--with-viewer]: a new workbench (the display is started once).
wb_start() {
    if [ "${1:-}" = --with-viewer ]; then
        [ -x "$WB_BIN/PelzoView" ] || gui_fail "the viewer $WB_BIN/PelzoView is not built"
        cp "$WB_BIN/PelzoView" "$APP/"
    fi
    [ -s "$GUI_DIR/display" ] || gui_start_x
    WB_RUNS=$((WB_RUNS + 1))
    OUT=$GUI_DIR/out.$WB_RUNS
    ERR=$GUI_DIR/err.$WB_RUNS
    WB_MARK=0
    PELZO_TRACE=1 "$APP/PelzoZoom" >"$OUT" 2>"$ERR" &
    WB_PID=$!
    gui_track "$WB_PID"
    WB_WIN=$(gui_wait_window PelzoZoom "$WB_WAIT")
    xdotool windowfocus --sync "$WB_WIN"
    wb_expect "dialog idle"
}

# wb_expect TEXT: waits for the next trace line holding TEXT, after the one
# the previous wb_expect found.
wb_expect() {
    local deadline=$((SECONDS + WB_WAIT)) n
    while :; do
        n=$(tail -n +$((WB_MARK + 1)) "$ERR" | grep -n -F -m1 -- "$1" | cut -d: -f1)
        if [ -n "$n" ]; then
            WB_MARK=$((WB_MARK + n))
            return 0
        fi
        [ $SECONDS -lt $deadline ] && kill -0 "$WB_PID" 2>/dev/null ||
            gui_fail "no trace line '$1' after line $WB_MARK of the workbench's error stream:
$(cat "$ERR")"
        sleep 0.05
    done
}

# wb_line TEXT: the last trace line so far holding TEXT.
wb_line() { grep -F -- "$1" "$ERR" | tail -1; }

# wb_no_trace_since MARK TEXT: no trace line holding TEXT after line MARK.
wb_no_trace_since() {
    ! tail -n +$(($1 + 1)) "$ERR" | grep -q -F -- "$2" || gui_fail "unexpected trace line '$2':
$(cat "$ERR")"
}

# wb_choose_file TITLE PATH: answers the open file selector with PATH.
wb_choose_file() {
    wb_expect "file selector \"$1\" opened"
    xdotool key --repeat 250 --delay 0 BackSpace
    xdotool type --delay 5 -- "$2"
    gui_key Return
    wb_expect "file selector \"$1\" = -1 path=$2"
}

wb_open() { gui_key alt+f o; wb_choose_file "Select a file" "$1"; }     # PATH
wb_save_as() { gui_key alt+f a; wb_choose_file "Save as..." "$1"; }    # PATH
wb_save() { gui_key alt+f s; }

# wb_alert S1 S2 [S3]: the alert with these lines is up (any third line
# when S3 is not given); OK it.
wb_alert() {
    if [ $# -ge 3 ]; then
        wb_expect "alert \"$1\" / \"$2\" / \"$3\""
    else
        wb_expect "alert \"$1\" / \"$2\" / \""
    fi
    gui_key Return
    wb_expect "alert closed 1"
}

# wb_scale TEXT: types TEXT into the scale field, replacing what it held,
# and leaves the field (Tab), so that the key z reaches the Zoom button.
wb_scale() {
    gui_click 200 415
    gui_key End
    xdotool key --repeat 40 --delay 0 BackSpace
    xdotool type --delay 10 -- "$1"
    # Off the field, inside the window (the toolkit's focus follows the
    # pointer, which stays where it left the window) and off the pictures.
    xdotool mousemove 630 250
    gui_key Tab
}

# wb_mark_method K: marks position K of the Methods menu.
wb_mark_method() {
    gui_key alt+m
    xdotool key --repeat $(($1 + 1)) --delay 30 Down
    gui_key Return
    wb_expect "marked method $1"
}

# wb_quit_with KEYS...: ends the workbench with KEYS; it must exit with 0.
wb_quit_with() {
    gui_key "$@"
    wb_expect "dialog closed"
    gui_wait_exit "$WB_PID" "$WB_WAIT"
    [ "$GUI_RC" = 0 ] || gui_fail "the workbench ended with '$GUI_RC':
$(cat "$OUT" "$ERR")"
}

# The display names of the methods, in table order.
wb_method_names() { "$WB_BIN/pelzo" list | cut -f2; }

# pixels FILE: the RGB bytes of a picture file, as md5. LBM and TGA go
# through netpbm: ImageMagick here reads bottom-up TGA files upside down.
pixels() {
    case "$1" in
    *.lbm | *.LBM) ilbmtoppm "$1" 2>/dev/null | convert ppm:- -depth 8 rgb:- | md5sum ;;
    *.tga | *.TGA) tgatoppm "$1" 2>/dev/null | convert ppm:- -depth 8 rgb:- | md5sum ;;
    *) convert "$1" -depth 8 rgb:- | md5sum ;;
    esac
}

# region_pixels SHOT X Y W H: the RGB bytes of a region of a screenshot, as md5.
region_pixels() { convert "$1" -crop "$4x$5+$2+$3" +repage -depth 8 rgb:- | md5sum; }

# picture_size FILE: "W H".
picture_size() { identify -format '%w %h' "$1"; }

# make_fixture FILE W H: a picture with every pixel different, from netpbm text.
make_fixture() {
    awk -v w="$2" -v h="$3" 'BEGIN { print "P3", w, h, 255
        for (y = 0; y < h; y++) for (x = 0; x < w; x++) print (x * 37 + y * 5) % 256, (y * 29 + 40) % 256, (x * y * 13 + 7) % 256 }' \
        >"$GUI_DIR/fixture.ppm"
    convert "$GUI_DIR/fixture.ppm" -type TrueColor "BMP3:$1"
}
