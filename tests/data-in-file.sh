#!/bin/sh
# Checks that the file holds all of FILE's writable data, its zero-initialised data too (see
# layout/startup-data.ld): a segment's memory past its file data is an anonymous mapping of its
# own, which the kernel makes at exec and removes at exit. READELF is the binary tool for
# FILE's architecture.
# Usage: data-in-file.sh FILE READELF
set -eu
[ $# -eq 2 ] || { echo "usage: $0 FILE READELF" >&2; exit 2; }
file=$1
# The writable loadable segments: their file and memory sizes.
sizes=$("$2" -lW "$file" | awk '$1 == "LOAD" && $7 ~ /W/ { print $5, $6 }')
[ -n "$sizes" ] || { echo "$file: has no writable segment" >&2; exit 1; }
printf '%s\n' "$sizes" | while read -r in_file in_memory; do
    [ $((in_file)) -eq $((in_memory)) ] || {
        echo "$file: has $((in_memory - in_file)) bytes of writable data that the file does not hold," \
            "which the kernel zeroes or maps apart at every start" >&2
        exit 1
    }
done
