#!/usr/bin/env bash
# Start-up and shutdown: the life-cycle lines in order, framed by the Fourier
# maker's two lines, the Methods menu in registry order with the first entry
# marked, the scale field showing 2.0000, About, and both ways out (Esc,
# File > Exit) with exit code 0.
# Usage: startup.sh BIN_DIR HELPER_DIR
. "$(dirname "$0")/workbench.sh"
HELPERS=$2

mapfile -t names < <(wb_method_names)
n=${#names[@]}
[ "$n" -ge 1 ] || gui_fail "pelzo lists no methods"

# --- first run: look, then Esc
wb_start
gui_shot "$GUI_DIR/start.png"

expected_start="CFurje2dMaker
CApplicaiton::init ()
CAllegroInitialiser() start
after init_*
desktop color depth acquired: 32
the actual desktop color depth is: 32
pasikure videomodas!
CAllegroInitialiser() end
CGui ()
CApplication::SImpl::SImpl()
CApplication ()
Path from cwd to executable: $APP/
CApplication::run()"
start_lines=$(printf '%s\n' "$expected_start" | wc -l)
[ "$(head -n "$start_lines" "$OUT")" = "$expected_start" ] || gui_fail "start-up lines differ:
$(cat "$OUT")"

# Registration: each row's maker line, then its registration, in table order;
# then the menu asks for every name in the same order.
registered=$(grep -A1 '^registering method ' "$OUT" | grep '^registering method ' | sed 's/^registering method "\(.*\)"\.$/\1/')
[ "$registered" = "$(printf '%s\n' "${names[@]}")" ] || gui_fail "registered '$registered', the table has '${names[*]}'"
[ "$(grep -c '::makeMethod$' "$OUT")" = "$n" ] || gui_fail "not one maker line per method"
# The Fourier method comes from the global maker object, in its place.
for i in "${!names[@]}"; do [ "${names[$i]}" = "Furje (KTR)" ] && furje=$((i + 1)); done
[ -n "${furje:-}" ] || gui_fail "no Furje (KTR) in the table"
[ "$(grep '::makeMethod$' "$OUT" | sed -n "${furje}p")" = "CFurje2dMaker::makeMethod" ] ||
    gui_fail "CFurje2dMaker::makeMethod is not maker line $furje"
lookups=$(grep '^Retrieving name of the method\[' "$OUT")
expected_lookups=$(for i in "${!names[@]}"; do echo "Retrieving name of the method[$i] = ${names[$i]}."; done)
[ "$lookups" = "$expected_lookups" ] || gui_fail "menu look-ups '$lookups'"
# The look-ups come after the last registration.
last_registration=$(grep -n '^CApplication::registerMethod:$' "$OUT" | tail -1 | cut -d: -f1)
first_lookup=$(grep -n '^Retrieving name' "$OUT" | head -1 | cut -d: -f1)
[ "$last_registration" -lt "$first_lookup" ] || gui_fail "menu built before the registry was filled"

# The scale field shows 2.0000, exactly as the toolkit draws that text.
"$HELPERS/draw_edit_field" "$GUI_DIR/field.bmp" 130 405 100 20 2.0000 || gui_fail "draw_edit_field failed"
[ "$(region_pixels "$GUI_DIR/start.png" 130 405 100 20)" = "$(region_pixels "$GUI_DIR/field.bmp" 130 405 100 20)" ] ||
    gui_fail "the scale field does not show 2.0000"

# The Methods menu: a check mark left of the first entry only. Marks sit in
# x 57..62, the first in y 19..26, entries about 11 pixels apart; the
# menu's frame lines are the black rows that also cover x 56.
gui_key alt+m
sleep 0.5
gui_shot "$GUI_DIR/menu.png"
mark_pixels() {  # Y HEIGHT: black pixels of marks in x 57..62 within those rows
    convert "$GUI_DIR/menu.png" -crop "7x$2+56+$1" +repage -depth 8 txt:- | awk -F'[,:]' '
        /#000000/ { if ($1 == 0) frame[$2] = 1; else black[$2]++ }
        END { n = 0; for (y in black) if (!(y in frame)) n += black[y]; print n }'
}
[ "$(mark_pixels 19 8)" -ge 6 ] || gui_fail "the first method is not marked"
[ "$(mark_pixels 30 $((14 * n)))" = 0 ] || gui_fail "another method is marked too"
gui_key Escape    # closes the menu
wb_quit_with Escape

expected_end="CApplication::SImpl::~SImpl
~CGui ()
~CAllegroInitialiser()
~CApplication()
CApplication::deleteInstance ()
~CFurje2dMaker"
[ "$(tail -n 6 "$OUT")" = "$expected_end" ] || gui_fail "shutdown lines differ:
$(cat "$OUT")"
# Every method is deleted (each logs its farewell, if it has one) before the record goes.
grep -q '^~CDdaMethod$' "$OUT" || gui_fail "DDA was not deleted"
[ "$(grep -n '^~CDdaMethod$' "$OUT" | tail -1 | cut -d: -f1)" -lt "$(grep -n '^CApplication::SImpl::~SImpl$' "$OUT" | cut -d: -f1)" ] ||
    gui_fail "DDA deleted after the record"

# --- second run: About, then File > Exit
wb_start
gui_key alt+a
count_text="$n methods registered."
[ "$n" = 1 ] && count_text="1 method registered."
wb_alert "PelzoZoom $(cd "$WB_BIN" && ./pelzo --version | cut -d' ' -f2)" "A workbench for image-zooming methods." "$count_text"
wb_quit_with alt+f x
[ "$(tail -n 6 "$OUT")" = "$expected_end" ] || gui_fail "shutdown lines after Exit differ:
$(cat "$OUT")"
echo "PASS"
