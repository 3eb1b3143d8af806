#!/bin/sh
# The calls that a program makes to write to standard output show where it flushes: it must make
# exactly the expected ones, in order, each written as strace shows its text. glibc writes with
# write(2), musl with writev(2), whose pieces are joined here.
# Usage: writes.sh STRACE LAUNCHER PROGRAM INPUT WRITE...   (INPUT as for printf %b; LAUNCHER,
# the words that run a program built for another machine, an emulator such as qemu-user, or -
# for none; INPUT - for none)
set -eu
strace=$1
launcher=${2#-}
program=$3
input=${4#-}
shift 4
log=$(mktemp)
trap 'rm -f "$log"' EXIT

# $launcher is left unquoted: it is none, one or several words.
printf '%b' "$input" |
    "$strace" -qq -s 1000 -e trace=write,writev -e signal=none -o "$log" $launcher "$program" >/dev/null
actual=$(awk '
    /^write\(1, / { sub(/^write\(1, "/, ""); sub(/", [0-9]+\) *= [0-9]+$/, ""); print "\"" $0 "\"" }
    /^writev\(1, / {
        text = ""
        while (match($0, /iov_base="[^"]*"/)) {
            text = text substr($0, RSTART + 10, RLENGTH - 11)
            $0 = substr($0, RSTART + RLENGTH)
        }
        print "\"" text "\""
    }' "$log")
expected=$(for text in "$@"; do printf '"%s"\n' "$text"; done)
if [ "$actual" != "$expected" ]; then
    printf 'expected these writes:\n%s\nbut %s made:\n%s\n' "$expected" "$program" "$actual" >&2
    exit 1
fi
