#!/bin/sh
# Checks what a shipped executable must be: static and not PIE, hardened where the compiler
# shows it, and without the compilers' .comment section. PROBE is an object compiled with the
# same flags from code that always needs a stack canary. READELF, NM and OBJDUMP are the binary
# tools for FILE's architecture.
# Usage: static-executable.sh FILE PROBE READELF NM OBJDUMP
set -eu
file=$1
probe=$2
readelf=$3
nm=$4
objdump=$5
fail() {
    echo "$file: $*" >&2
    exit 1
}

"$readelf" -h "$file" | grep -q 'Type: *EXEC' || fail "is not a position-dependent executable"
if "$readelf" -d "$file" | grep -q NEEDED; then fail "needs a shared library"; fi
if "$readelf" -S "$file" | grep -q '\.comment'; then fail "has a .comment section"; fi
"$nm" "$probe" | grep -q ' U __stack_chk_fail$' || fail "is compiled without the stack protector"
machine=$("$readelf" -h "$file" | sed -n 's/^ *Machine: *//p')
# A function that can be called from elsewhere starts with the architecture's landing pad for
# control-flow protection: endbr64 on x86-64, and on 64-bit ARM paciasp (which is one) or bti.
case $machine in
    *X86-64*) pad=endbr64 ;;
    AArch64) pad='paciasp|bti' ;;
    *) pad= ;;
esac
if [ -n "$pad" ]; then
    "$objdump" -d --no-show-raw-insn --disassemble=main "$file" | grep -A1 '<main>:$' |
        grep -Eq "$pad" || fail "main does not start with $pad"
fi
# No segment may be both writable and executable, and the read-only data is not executable.
"$readelf" -lW "$file" | awk '
    /^ *[A-Z_]+ +0x/ { flags[n++] = ""; for (i = 7; i < NF; i++) flags[n - 1] = flags[n - 1] $i }
    mapping && /^ *[0-9]+ / { for (i = 2; i <= NF; i++) if ($i == ".rodata") rodata[$1 + 0] = 1 }
    /Section to Segment mapping/ { mapping = 1 }
    END {
        for (s in flags) if ((flags[s] ~ /W/ || s in rodata) && flags[s] ~ /E/) bad = 1
        exit bad
    }' || fail "has a segment that is executable and writable, or holds the read-only data"
# Tables of addresses, vtables among them, are read-only data: with no loader to relocate them,
# a static executable that keeps them in writable sections has them writable all its life. Only
# POWER's ABIs have GCC keep a table of global addresses in writable data whatever the code.
[ "$machine" != PowerPC64 ] || exit 0
writable=$("$readelf" -SW "$file" | sed -n 's/^ *\[ *[0-9]*\] //p' | awk '$7 ~ /W/ { print $1 }' |
    paste -sd ' ')
"$nm" -f sysv "$file" | awk -F'|' -v writable=" $writable " '
    { name = $1; section = $7; gsub(/ /, "", name); gsub(/ /, "", section) }
    name ~ /^_ZTV/ && index(writable, " " section " ") { print "  " name " in " section; bad = 1 }
    END { exit bad }' >&2 || fail "has vtables in writable data"
