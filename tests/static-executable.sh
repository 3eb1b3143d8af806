#!/bin/sh
# Checks what a shipped executable must be: static and not PIE, hardened where the compiler
# shows it, and without the compilers' .comment section.
# Usage: static-executable.sh FILE
set -eu
file=$1
fail() {
    echo "$file: $*" >&2
    exit 1
}

readelf -h "$file" | grep -q 'Type: *EXEC' || fail "is not a position-dependent executable"
if readelf -d "$file" | grep -q NEEDED; then fail "needs a shared library"; fi
if readelf -S "$file" | grep -q '\.comment'; then fail "has a .comment section"; fi
main=$(objdump -d --no-show-raw-insn --disassemble=main "$file")
echo "$main" | grep -q '__stack_chk_fail' || fail "main has no stack canary"
echo "$main" | grep -A1 '<main>:$' | grep -q endbr64 || fail "main does not start with endbr64"
