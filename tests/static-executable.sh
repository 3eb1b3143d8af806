#!/usr/bin/env bash
# Checks what a shipped executable must be: static and not PIE, hardened, and without the
# compilers' .comment section. PROBE is an object compiled as the programs are, whose vtable
# shows where the compiler keeps vtables in such code. READELF, NM and OBJDUMP are the binary
# tools for FILE's architecture; PAD is the instruction that the compiler's control-flow
# protection starts a function with, such as endbr64, or - where it has none.
# Usage: static-executable.sh FILE PROBE READELF NM OBJDUMP PAD
set -eu
[ $# -eq 6 ] || { echo "usage: $0 FILE PROBE READELF NM OBJDUMP PAD" >&2; exit 2; }
file=$1
probe=$2
readelf=$3
nm=$4
objdump=$5
pad=${6#-}
fail_as=$file
. "$(dirname "$0")/../packaging/helpers.sh"

"$readelf" -h "$file" | grep -q 'Type: *EXEC' || fail "is not a position-dependent executable"
if "$readelf" -d "$file" | grep -q NEEDED; then fail "needs a shared library"; fi
if "$readelf" -S "$file" | grep -q '\.comment'; then fail "has a .comment section"; fi
# main has a buffer whose address it passes on, which -fstack-protector-strong always guards.
main=$("$objdump" -d --disassemble=main "$file")
printf '%s\n' "$main" | grep -Eq '<__stack_chk_fail(\+0x[0-9a-f]+)?>' ||
    fail "main has no stack protector: it never calls __stack_chk_fail"
if [ -n "$pad" ]; then
    printf '%s\n' "$main" | grep -A1 '<main>:$' | grep -Eq "$pad" || fail "main does not start with $pad"
fi
# No segment may be both writable and executable, and the read-only data is not executable.
segments=$("$readelf" -lW "$file" | awk '
    /^ *[A-Z_]+ +0x/ { flags[n++] = ""; for (i = 7; i < NF; i++) flags[n - 1] = flags[n - 1] $i }
    mapping && /^ *[0-9]+ / { for (i = 2; i <= NF; i++) if ($i == ".rodata") rodata[$1 + 0] = 1 }
    /Section to Segment mapping/ { mapping = 1 }
    END {
        for (s in flags) {
            if (flags[s] ~ /W/ && flags[s] ~ /E/) print "has a segment that is writable and executable"
            if (s in rodata && flags[s] ~ /E/) print "has its read-only data in an executable segment"
        }
    }' | sort -u)
[ -z "$segments" ] || fail "$segments"

# writable_vtables FILE: the vtables that FILE keeps in writable sections, one a line.
writable_vtables() {
    writable=$("$readelf" -SW "$1" | sed -n 's/^ *\[ *[0-9]*\] //p' | awk '$7 ~ /W/ { print $1 }' |
        paste -sd ' ')
    "$nm" -f sysv "$1" | awk -F'|' -v writable=" $writable " '
        { name = $1; section = $7; gsub(/ /, "", name); gsub(/ /, "", section) }
        name ~ /^_ZTV/ && index(writable, " " section " ") { print "  " name " in " section }'
}
# Tables of addresses, vtables among them, are read-only data in position-dependent code: with no
# loader to relocate them, a static executable that keeps them in writable sections has them
# writable all its life. Some ABIs (POWER's) have the compiler keep them writable whatever the
# code; the probe shows that.
if [ -n "$(writable_vtables "$probe")" ]; then
    echo "$file: the compiler keeps vtables in writable data here, so they are not checked"
    exit 0
fi
vtables=$(writable_vtables "$file")
[ -z "$vtables" ] || fail "has vtables in writable data:" "$vtables"
