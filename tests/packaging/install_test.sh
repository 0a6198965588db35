#!/usr/bin/env bash
# `cmake --install` into a temporary prefix lays out the three programs, a
# man page for each that man renders, bash completion that completes pelzo's
# commands, options, method names and pictures, and a desktop entry that
# starts the installed workbench.
# Usage: install_test.sh BUILD_DIR
set -u
build=$1
prefix=$(mktemp -d "${TMPDIR:-/tmp}/pelzo-install-XXXXXX") || exit 1
trap 'rm -rf "$prefix"' EXIT
failed=0
fail() { echo "FAIL: $*"; failed=1; }

cmake --install "$build" --prefix "$prefix" >"$prefix/install.log" 2>&1 || { cat "$prefix/install.log"; exit 1; }

man1=$prefix/share/man/man1
completion=$prefix/share/bash-completion/completions/pelzo
desktop=$prefix/share/applications/PelzoZoom.desktop
for f in bin/pelzo bin/PelzoZoom bin/PelzoView; do
    [ -x "$prefix/$f" ] || fail "no program $f"
done
for f in "$man1/pelzo.1" "$man1/PelzoZoom.1" "$man1/PelzoView.1" "$completion" "$desktop"; do
    [ -s "$f" ] || fail "no ${f#"$prefix"/}"
done

# Each page renders under its program's name; pelzo's holds every command's
# own help, and the window programs' their texts.
while read -r page expected; do
    text=$(MANWIDTH=100 man -l "$man1/$page.1" 2>&1) || fail "man -l $page.1: $text"
    grep -q "^NAME" <<<"$text" || fail "$page.1 has no NAME section"
    grep -q -- "$page - " <<<"$text" || fail "$page.1 does not name $page"
    for word in $expected; do
        grep -q -- "$word" <<<"$text" || fail "$page.1 lacks $word"
    done
done <<'PAGES'
pelzo pelzo --out-dir --threads --sheet --reference
PelzoZoom Esc PELZO_SEED PelzoView
PelzoView TITLE 254
PAGES

# What the completion offers for the words typed so far (the last one is
# being completed), in a bash that loaded nothing else.
complete_words() {
    bash --norc --noprofile -c '
        source "$1" || exit 1
        shift
        COMP_WORDS=("$@")
        COMP_CWORD=$(($# - 1))
        _pelzo
        printf "%s\n" "${COMPREPLY[@]}"' _ "$completion" "$@" 2>/dev/null
}

pics=$prefix/pics
mkdir -p "$pics/sub"
touch "$pics/a.png" "$pics/b.JPG" "$pics/c.txt"
pelzo=$prefix/bin/pelzo
# words typed | a reply that must be there | one that must not
while IFS='|' read -r typed want unwanted; do
    eval "words=($typed)"
    got=$(complete_words "${words[@]}")
    grep -qxF -- "$want" <<<"$got" || fail "completing '$typed' offers no '$want': $(tr '\n' ' ' <<<"$got")"
    if [ -n "$unwanted" ] && grep -qxF -- "$unwanted" <<<"$got"; then
        fail "completing '$typed' offers '$unwanted'"
    fi
done <<CASES
"$pelzo" z|zoom|compare
"$pelzo" c|compare|zoom
"$pelzo" ""|list|
"$pelzo" zoom --th|--threads|--sheet
"$pelzo" compare --sh|--sheet|--threads
"$pelzo" zoom -m Lin|Linear\\ \\(KTR\\)|DDA
"$pelzo" zoom -m D|DDA|Linear\\ \\(KTR\\)
"$pelzo" compare -m DDA,Cu|DDA,Cub\\ \\(JW\\)|
"$pelzo" compare -f j|json|table
"$pelzo" zoom --format b|bmp|png
"$pelzo" zoom -m DDA -s 2 "$pics/"|$pics/a.png|$pics/c.txt
"$pelzo" zoom -m DDA -s 2 "$pics/"|$pics/b.JPG|
"$pelzo" zoom -m DDA -s 2 "$pics/"|$pics/sub|
CASES

# The entry starts the installed workbench by its whole path: it finds
# PelzoView through that path's folder.
grep -qxF "Exec=$prefix/bin/PelzoZoom" "$desktop" || fail "the desktop entry's Exec: $(grep ^Exec "$desktop")"
if command -v desktop-file-validate >/dev/null; then
    report=$(desktop-file-validate "$desktop" 2>&1) || fail "desktop-file-validate: $report"
else
    echo "desktop-file-validate not here (desktop-file-utils): the entry is not validated"
fi

[ $failed -eq 0 ] && echo "PASS"
exit $failed
