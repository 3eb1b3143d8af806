#!/usr/bin/env bash
# Checks the layout that keeps start-up's page faults from mapping pages that it does not use,
# where pages are 4 KiB (see CMakeLists.txt and layout/startup-code.ld): the read-only segment's
# first two pages end at a 2 MiB boundary, and the code that start-up runs, .text.hot with
# .init and .fini after it where the architecture has them, ends the code's segment and starts
# a 64 KiB block. READELF is the binary tool for FILE's architecture.
# Usage: startup-layout.sh FILE READELF
set -eu
[ $# -eq 2 ] || { echo "usage: $0 FILE READELF" >&2; exit 2; }
file=$1
readelf=$2
fail_as=$file
. "$(dirname "$0")/../packaging/helpers.sh"

first=$("$readelf" -lW "$file" | awk '$1 == "LOAD" { print $3; exit }')
[ -n "$first" ] || fail "has no loadable segment"
[ $(((first + 0x2000) % 0x200000)) -eq 0 ] ||
    fail "does not end its read-only segment's first two pages at a 2 MiB boundary (it starts at $first)"

# The executable sections, by address: NAME ADDRESS.
code=$("$readelf" -SW "$file" | sed -n 's/^ *\[ *[0-9]*\] //p' | awk '$7 ~ /X/ { print $1, $3 }' |
    sort -k2,2)
hot=$(printf '%s\n' "$code" | awk '$1 == ".text.hot" { print $2 }')
[ -n "$hot" ] || fail "has no .text.hot, the code that start-up runs"
[ $((0x$hot % 0x10000)) -eq 0 ] || fail "does not start .text.hot at a 64 KiB block (it is at 0x$hot)"
# What comes after it: .init and .fini, where the architecture has them.
after=$(printf '%s\n' "$code" | awk -v hot="$hot" '$2 "" > hot "" && $1 != ".init" && $1 != ".fini" {
    print $1 }' | paste -sd ' ')
[ -z "$after" ] || fail "does not end its code with .text.hot (and .init and .fini): $after follows it"
