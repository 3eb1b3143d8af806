#!/bin/sh
# Checks what a shipped executable must be: static and not PIE, hardened where the compiler
# shows it, and without the compilers' .comment section. PROBE is an object compiled with the
# same flags from code that always needs a stack canary.
# Usage: static-executable.sh FILE PROBE
set -eu
file=$1
probe=$2
fail() {
    echo "$file: $*" >&2
    exit 1
}

readelf -h "$file" | grep -q 'Type: *EXEC' || fail "is not a position-dependent executable"
if readelf -d "$file" | grep -q NEEDED; then fail "needs a shared library"; fi
if readelf -S "$file" | grep -q '\.comment'; then fail "has a .comment section"; fi
nm "$probe" | grep -q ' U __stack_chk_fail$' || fail "is compiled without the stack protector"
objdump -d --no-show-raw-insn --disassemble=main "$file" | grep -A1 '<main>:$' | grep -q endbr64 ||
    fail "main does not start with endbr64"
