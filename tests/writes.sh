#!/bin/sh
# The write(2) calls that a program makes to standard output show where it flushes: it must make
# exactly the expected ones, in order, each written as strace shows its text.
# Usage: writes.sh STRACE PROGRAM INPUT WRITE...   (INPUT as for printf %b)
set -eu
strace=$1
program=$2
input=$3
shift 3
log=$(mktemp)
trap 'rm -f "$log"' EXIT

printf '%b' "$input" |
    "$strace" -qq -s 1000 -e trace=write -e signal=none -o "$log" "$program" >/dev/null
actual=$(sed -n 's/^write(1, \(".*"\), [0-9]*) *= [0-9]*$/\1/p' "$log")
expected=$(for text in "$@"; do printf '"%s"\n' "$text"; done)
if [ "$actual" != "$expected" ]; then
    printf 'expected these writes:\n%s\nbut %s made:\n%s\n' "$expected" "$program" "$actual" >&2
    exit 1
fi
