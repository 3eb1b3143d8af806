#!/usr/bin/env bash
# Checks that no byte of FILE's data is mapped executable where the kernel's pages are PAGE
# bytes: the kernel maps each loadable segment as the whole pages of the file around it, with
# the segment's rights, so a page that holds the end of one segment and the start of the next
# is mapped with both one's and the other's. With --maps MAPS instead, in the mappings of FILE
# running, as /proc/PID/maps shows them (a line each, of FILE alone), where any mapping writable
# and executable fails too. Fails, naming them, where an executable mapping holds bytes of a
# section that is not code. READELF is the binary tool for FILE's architecture.
# Usage: code-pages.sh FILE READELF PAGE | code-pages.sh FILE READELF --maps MAPS
set -euo pipefail
[ $# -eq 3 ] || { [ $# -eq 4 ] && [ "$3" = --maps ]; } ||
    { echo "usage: $0 FILE READELF PAGE | $0 FILE READELF --maps MAPS" >&2; exit 2; }
file=$1
readelf=$2
fail_as=$file
. "$(dirname "$0")/../packaging/helpers.sh"

# The executable mappings' file ranges: FIRST END, and where they are written and executable.
if [ $# -eq 3 ]; then
    page=$3
    where="at pages of $page bytes"
    ranges=$("$readelf" -lW "$file" | awk '$1 == "LOAD" {
        flags = ""
        for (i = 7; i < NF; i++) flags = flags $i
        if (flags ~ /E/) print $2, $5 }' | while read -r offset size; do
        echo $((offset / page * page)) $(((offset + size + page - 1) / page * page))
    done)
else
    where="in its mappings"
    # 00200000-00201000 r-xp 00000000 00:02 3 /bin/hello
    writable=$(awk '$2 ~ /w/ && $2 ~ /x/' "$4")
    [ -z "$writable" ] || fail "has a mapping writable and executable: $writable"
    ranges=$(awk '$2 ~ /x/ { split($1, at, "-"); print at[1], at[2], $3 }' "$4" | while read -r from to offset; do
        echo $((0x$offset)) $((0x$offset + 0x$to - 0x$from))
    done)
fi
[ -n "$ranges" ] || fail "has no executable mapping $where"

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
[ -z "$found" ] || fail "maps bytes of data executable $where:" \
    "$(printf '%s\n' "$found" | awk '{ printf "%s%s %d B", (NR > 1 ? ", " : ""), $1, $2 }')"
