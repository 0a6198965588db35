#!/usr/bin/env bash
# Saving: Save before any Save as asks for a name, and so does Save after a
# cancelled Save as or one with no result yet ("Sorry," ...). After a run,
# Save as writes each of PCX, BMP, TGA, LBM and TIFF, then Save writes the
# same file again without asking; every file reads back with the result's
# pixels. A PNG result carries its PNG source's colour chunks, and a
# lossless WebP opens and zooms as its source did.
# Usage: save.sh BIN_DIR
. "$(dirname "$0")/workbench.sh"

make_fixture "$GUI_DIR/in.bmp" 19 13   # 247 colours: fits a palette
"$WB_BIN/pelzo" zoom -q -m 0 -s 2 "$GUI_DIR/in.bmp" "$GUI_DIR/expected.bmp" || gui_fail "pelzo zoom failed"
expected=$(pixels "$GUI_DIR/expected.bmp")

# expect_selector_cancelled: Save opened the selector (no file chosen yet); Esc it.
save_asks_and_cancel() {
    wb_save
    wb_expect 'file selector "Save as..." opened'
    gui_key Escape
    wb_expect 'file selector "Save as..." = 0'
}

wb_start
save_asks_and_cancel
save_asks_and_cancel    # a cancelled Save as chose nothing
wb_save
wb_choose_file "Save as..." "$GUI_DIR/early.bmp"
wb_alert "Sorry," "No destination image yet." "Run some method first"
wb_save_as "$GUI_DIR/early.bmp"
wb_alert "Sorry," "No destination image yet." "Run some method first"
[ ! -e "$GUI_DIR/early.bmp" ] || gui_fail "a file was written with no result"
save_asks_and_cancel    # nor did the alert choose one

wb_open "$GUI_DIR/in.bmp"
gui_key z
wb_expect "zoom with method 0 = 1"
wb_expect "drew result 38x26 at (250, 100)"

for fmt in pcx bmp tga lbm tif; do
    file=$GUI_DIR/out.$fmt
    wb_save_as "$file"
    wb_expect "saved $file"
    [ "$(pixels "$file")" = "$expected" ] || gui_fail "$file does not hold the result's pixels"
    rm "$file"
    mark=$WB_MARK
    wb_save
    wb_expect "saved $file"
    wb_no_trace_since "$mark" "file selector"
    [ "$(pixels "$file")" = "$expected" ] || gui_fail "$file (Save) does not hold the result's pixels"
done

# A PNG result keeps its PNG source's colour chunks (ImageMagick writes gAMA).
convert "$GUI_DIR/in.bmp" -set gamma 0.45455 "$GUI_DIR/gamma.png" || gui_fail "convert failed"
grep -q gAMA "$GUI_DIR/gamma.png" || gui_fail "the fixture has no gAMA chunk"
wb_open "$GUI_DIR/gamma.png"
gui_key z
wb_expect "zoom with method 0 = 1"
wb_save_as "$GUI_DIR/out.png"
wb_expect "saved $GUI_DIR/out.png"
grep -q gAMA "$GUI_DIR/out.png" || gui_fail "the PNG result lost its source's gAMA chunk"

# A WebP opens like any other picture, and zooms as pelzo zooms it.
"$WB_BIN/pelzo" zoom -q -m 0 -s 1 --lossless "$GUI_DIR/in.bmp" "$GUI_DIR/in.webp" || gui_fail "pelzo zoom failed"
"$WB_BIN/pelzo" zoom -q -m 0 -s 2 "$GUI_DIR/in.webp" "$GUI_DIR/expected-webp.bmp" || gui_fail "pelzo zoom failed"
wb_open "$GUI_DIR/in.webp"
gui_key z
wb_expect "zoom with method 0 = 1"
wb_save_as "$GUI_DIR/from-webp.bmp"
wb_expect "saved $GUI_DIR/from-webp.bmp"
[ "$(pixels "$GUI_DIR/from-webp.bmp")" = "$(pixels "$GUI_DIR/expected-webp.bmp")" ] ||
    gui_fail "the WebP source did not zoom as pelzo zooms it"

wb_quit_with alt+f x
echo "PASS"
