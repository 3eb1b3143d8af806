#!/bin/sh
# Checks that no byte of FILE's data is mapped executable where the kernel's pages are PAGE
# bytes: the kernel maps each loadable segment as the whole pages of the file around it, with
# the segment's rights, so a page that holds the end of one segment and the start of the next
# is mapped with both one's and the other's. Fails, naming them, where the pages of an
# executable segment hold bytes of a section that is not code. READELF is the binary tool for
# FILE's architecture.
# Usage: code-pages.sh FILE READELF PAGE
set -eu
[ $# -eq 3 ] || { echo "usage: $0 FILE READELF PAGE" >&2; exit 2; }
file=$1
readelf=$2
page=$3

# The executable segments' file ranges, in whole pages: FIRST END.
ranges=$("$readelf" -lW "$file" | awk '$1 == "LOAD" {
    flags = ""
    for (i = 7; i < NF; i++) flags = flags $i
    if (flags ~ /E/) print $2, $5 }' | while read -r offset size; do
    echo $((offset / page * page)) $(((offset + size + page - 1) / page * page))
done)
[ -n "$ranges" ] || { echo "$file: has no executable segment" >&2; exit 1; }

# The sections with bytes in the file that are mapped and not code: NAME OFFSET SIZE.
data=$("$readelf" -SW "$file" | sed -n 's/^ *\[ *[0-9]*\] //p' |
    awk 'NF == 10 && $7 ~ /A/ && $7 !~ /X/ && $2 != "NOBITS" { print $1, $4, $5 }')
found=$(printf '%s\n' "$data" | while read -r name offset size; do
    printf '%s\n' "$ranges" | while read -r first end; do
        from=$((0x$offset > first ? 0x$offset : first))
        to=$((0x$offset + 0x$size < end ? 0x$offset + 0x$size : end))
        [ "$from" -ge "$to" ] || echo "$name $((to - from))"
    done
done)
if [ -n "$found" ]; then
    echo "$file: maps bytes of data executable at pages of $page bytes:" \
        "$(printf '%s\n' "$found" | awk '{ printf "%s%s %d B", (NR > 1 ? ", " : ""), $1, $2 }')" >&2
    exit 1
fi
