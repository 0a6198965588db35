#!/usr/bin/env bash
# Makes the README's picture of pelzo view: scikit-image's astronaut shrunk
# by 4 and zoomed back by DDA and by Furje (KTR), shown split down her face
# and magnified twice, under a private Xvfb.
# Usage: compareview/screenshot.sh [OUT.png]   (default compareview/split-view.png)
set -u
. "$(dirname "$0")/../scripts/setup.sh"

pelzo_install "${PELZO_PACKAGES[@]}" xvfb xdotool imagemagick python3-skimage || exit 1
pelzo_build "$PELZO_BUILD" || exit 1
out=$(realpath -m "${1:-$PELZO_ROOT/compareview/split-view.png}")

work=$(mktemp -d "${TMPDIR:-/tmp}/pelzo-shot-XXXXXX") || exit 1
pids=()
trap 'for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[$i]}" 2>/dev/null; wait "${pids[$i]}" 2>/dev/null; done; rm -rf "$work"' EXIT

/usr/bin/python3 -c "import sys, skimage.data, skimage.io as io
io.imsave(sys.argv[1], skimage.data.astronaut())" "$work/astronaut.png" || exit 1

Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.err" &
pids+=($!)
for _ in $(seq 1 100); do
    [ -s "$work/display" ] && break
    sleep 0.05
done
[ -s "$work/display" ] || { echo "Xvfb did not start: $(cat "$work/xvfb.err")"; exit 1; }
export DISPLAY=":$(cat "$work/display")"

PELZO_TRACE=1 "$PELZO_BUILD/bin/pelzo" compare -q "$work/astronaut.png" -s 4 -m DDA,"Furje (KTR)" --view \
    >"$work/table.txt" 2>"$work/view.log" &
pids+=($!)
window=$(timeout 60 xdotool search --sync --onlyvisible --name '^pelzo view' | head -1)
[ -n "$window" ] || { echo "no window: $(cat "$work/view.log")"; exit 1; }
xdotool windowfocus --sync "$window"
xdotool mousemove 148 120
# DDA left of the divider, Furje right, twice as large about the pointer;
# the divider a little right, so that the left line of figures fits.
xdotool key --delay 50 2 s plus bracketright bracketright
until grep -q '^trace: view 2 of 3 .* zoom 2/1 split 288 ' "$work/view.log"; do sleep 0.1; done
xdotool mousemove 505 505
sleep 0.3
import -window "$window" "$out" || exit 1
xdotool key Escape
wait "${pids[1]}"
cat "$work/table.txt"
echo "wrote $out"
