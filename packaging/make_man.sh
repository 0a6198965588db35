#!/usr/bin/env bash
# Build step: a man page from a program's own help text, with help2man.
#   make_man.sh OUT.1 pelzo PELZO VERSION           pelzo's --help, each command's under COMMANDS
#   make_man.sh OUT.1 NAME HELP_FILE VERSION SUMMARY  a program without --help: its text kept beside it
set -eu
out=$1 name=$2 source=$3 version=$4
if [ "$name" != pelzo ]; then
    exec help2man --no-info --no-discard-stderr --help-option="$source" --version-string="$name $version" \
        --name="$5" --output="$out" cat
fi

# roff would read a line that starts with . or ' as a request, and \ as an escape.
quote() { sed -e 's/\\/\\e/g' -e "s/^\\([.']\\)/\\\\\\&\\1/"; }

extra=$(mktemp)
trap 'rm -f "$extra"' EXIT
{
    echo "[COMMANDS]"
    for command in $("$source" --help | sed -n 's/^[[:space:]]*pelzo[[:space:]]\{1,\}\([a-z][a-z-]*\).*/\1/p' | awk '!seen[$0]++'); do
        echo ".SS \"pelzo $command\""
        echo ".nf"
        "$source" "$command" --help | quote
        echo ".fi"
    done
} >"$extra"
help2man --no-info --include="$extra" --name="zoom pictures with the workbench's methods, without a window" \
    --output="$out" "$source"
