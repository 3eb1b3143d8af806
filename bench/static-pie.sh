#!/usr/bin/env bash
# What linking the release executables as static PIE would cost, measured beside them: builds a
# copy of this commit with the runtime and the programs compiled position-independent (-fPIE
# for -fno-pie), linked with -static-pie, without the fixed image base, and the runtime's link
# options without -static (with it, GCC takes crtbeginT.o, whose absolute relocations lld
# rejects in a PIE); then runs bench/startup.sh with the copy's stripped executables beside the
# shipped ones (--compare). Its functional tests are not run: the layout checks hold the
# executables to the layout that a PIE gives up.
# Usage: bench/static-pie.sh   (in a checkout with the release's and the bench's tools, as
# HACKING.md's prerequisites give them; the commit, not the work tree, is built)
set -euo pipefail
cd "$(dirname "$0")/.."
[ $# -eq 0 ] || { echo "usage: $0" >&2; exit 2; }
. packaging/scripts.sh
needs build release bench
# On a disk, as the bench's own copies must be.
work=$(mktemp -d "${TMPDIR:-/var/tmp}/static-pie.XXXXXX")
on_exit 'rm -rf "$work"'
git clone -q . "$work/src"

# edit FILE FROM TO: FROM, which FILE must hold, becomes TO.
edit() {
    grep -qF -- "$2" "$work/src/$1" || fail "$1 no longer holds '$2': update this script"
    FROM=$2 TO=$3 perl -0pi -e 's/\Q$ENV{FROM}\E/$ENV{TO}/g' "$work/src/$1"
}
edit runtime/build-libstdc++.sh '-fno-pie' '-fPIE'
edit CMakeLists.txt '-fno-pie' '-fPIE'
edit runtime/CMakeLists.txt 'INTERFACE -static ' 'INTERFACE '
edit CMakeLists.txt 'PRIVATE -static -Wl,--gc-sections' 'PRIVATE -static-pie -Wl,--gc-sections'
edit CMakeLists.txt 'PRIVATE -Wl,--image-base=0x1fe000' 'PRIVATE'

(cd "$work/src" && cmake --preset release >/dev/null && cmake --build --preset release >/dev/null)
facts=$(facts_of "$work/src/build/release")
mkdir -p "$work/static-pie/bin"
for program in tarvo hello; do
    "$(fact strip)" -o "$work/static-pie/bin/$program" "$work/src/build/release/$program"
    # A static PIE: an executable of type DYN with no interpreter.
    readelf -h "$work/static-pie/bin/$program" | grep -q 'Type: *DYN' &&
        ! readelf -l "$work/static-pie/bin/$program" | grep -q INTERP ||
        fail "the copy's $program is not a static PIE"
done
bench/startup.sh --compare "$work/static-pie"
