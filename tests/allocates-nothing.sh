#!/bin/sh
# A shipped executable takes no memory from the kernel as it runs: no brk, mmap, mremap or munmap
# (its exceptions' emergency pool is static, and its streams' buffers too). Under an emulator,
# strace would see the emulator's calls, so qemu-user logs the program's own instead.
# Usage: allocates-nothing.sh STRACE LAUNCHER PROGRAM INPUT   (INPUT as for printf %b; LAUNCHER,
# the words that run a program built for another machine, an emulator such as qemu-user, or -
# for none; INPUT - for none)
set -eu
strace=$1
launcher=${2#-}
program=$3
input=${4#-}
log=$(mktemp)
trap 'rm -f "$log"' EXIT

calls=brk,mmap,mremap,munmap
if [ -z "$launcher" ]; then
    printf '%b' "$input" | "$strace" -f -qq -e trace=$calls -e signal=none -o "$log" "$program" >/dev/null
else
    # $launcher is left unquoted: it is none, one or several words.
    printf '%b' "$input" | QEMU_STRACE=1 $launcher "$program" 2>"$log" >/dev/null
fi
taken=$(grep -E "(^|[ ])($(echo $calls | tr , '|'))\(" "$log" || true)
if [ -n "$taken" ]; then
    printf '%s takes memory from the kernel:\n%s\n' "$program" "$taken" >&2
    exit 1
fi
# A log without the writes would prove nothing.
grep -q 'write' "$log" || [ -z "$launcher" ] || { echo "$0: qemu logged no calls" >&2; exit 1; }
