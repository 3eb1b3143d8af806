#!/usr/bin/env bash
# Start-up cost of the release of another architecture, as far as an emulator lets it be
# measured: the instructions of tarvo and hello as they ship (stripped copies, an empty
# environment) under the tree's qemu-user, and their stripped bytes, which must stay within
# bench/ceilings' rows PROGRAM@ARCHITECTURE. qemu counts the instructions itself, one line of its
# log for each that it runs; where Debian has valgrind for the architecture, its callgrind counts
# them too, under the same qemu, and its count is the one held to the ceilings, with how far
# apart the two are (doc/rationale.md says how far on each architecture). Wall time, page faults
# and memory under emulation would measure qemu, so they are left out. valgrind for another
# architecture cannot be installed beside this machine's, so its package is unpacked in the
# scripts' cache.
# Usage: bench/emulated.sh TREE   (TREE: build/release-ARCH, made by its release workflow)
set -euo pipefail
cd "$(dirname "$0")/.."
[ $# -eq 1 ] || { echo "usage: $0 TREE   (TREE: build/release-ARCH)" >&2; exit 2; }
tree=${1%/}
. packaging/scripts.sh
[ -f "$tree/release-files" ] || fail "no $tree/release-files: make $tree with its release workflow first"
facts=$(facts_of "$tree")
architecture=$(fact architecture)
emulator=$(fact emulator)
[ -n "$emulator" ] || fail "$tree is this machine's own: bench/startup.sh measures it"

work=$(mktemp -d)
on_exit 'rm -rf "$work"'
# valgrind's tools are static programs: one runs under qemu as it is, told where the rest of
# valgrind is, without valgrind's launcher, a program that needs the architecture's C library.
root=$cache/valgrind-$architecture
if [ ! -d "$root" ] && (cd "$work" && apt-get download "valgrind:$architecture") >"$work/apt.log" 2>&1; then
    rm -rf "$root.new"
    mkdir -p "$root.new"
    dpkg-deb -x "$work"/valgrind_*.deb "$root.new"
    mv "$root.new" "$root"
fi
callgrind=$(find "$root/usr/libexec/valgrind" -name 'callgrind-*-linux' 2>/dev/null || true)
[ -n "$callgrind" ] || echo "no valgrind for $architecture ($(tail -n 1 "$work/apt.log")): qemu's count alone"

printf '3\n4\n' >"$work/3-4"
over=
shipped=
. bench/within.sh
grouped() { sed ':a; s/\B[0-9]\{3\}\>/,&/; ta' <<<"$1"; }
# Rows named PROGRAM@ARCHITECTURE, as in bench/ceilings, so that the tables of several
# architectures make one when put together.
printf '| %-16s | %12s | %12s | %6s | %8s |\n|%s|%s|%s|%s|%s|\n' program "qemu's count" \
    callgrind apart bytes ------------------ -------------: -------------: -------: ---------:
for program in tarvo hello; do
    "$(fact strip)" -o "$work/$program" "$tree/$program"
    counted=$(instructions_by_qemu "$emulator" "$work/$program" "$work/3-4" "$work/log")
    count=$counted called=- apart=-
    if [ -n "$callgrind" ]; then
        called=$(instructions_by_callgrind "$work/$program" "$work/3-4" VALGRIND_LIB="$root/usr/libexec/valgrind" \
            VALGRIND_LAUNCHER="$root/usr/bin/valgrind" "$emulator" "$callgrind") || true
        [ -n "$called" ] || fail "callgrind counted nothing for $program"
        apart=$(awk -v a="$counted" -v b="$called" 'BEGIN { printf "%.1f%%", 100 * (b - a) / a }')
        count=$called
    fi
    bytes=$(stat -c %s "$work/$program")
    printf '| %-16s | %12s | %12s | %6s | %8s |\n' "$program@$architecture" "$(grouped "$counted")" \
        "$(grouped "$called")" "$apart" "$bytes"
    row=$program@$architecture/gcc-$(fact gcc_major)
    shipped+=" $row $count - $bytes;"
    within "$row" "$count" - "$bytes"
done
echo "measured:$shipped"
[ -z "$over" ] || fail "not within bench/ceilings:$over"
echo "within bench/ceilings"
