#!/usr/bin/env bash
# Start-up cost of the release of another architecture, as far as an emulator lets it be
# measured: the instructions of tarvo and hello as they ship (stripped copies, an empty
# environment), counted by that architecture's callgrind under the preset's qemu-user, and the
# stripped bytes. Wall time, page faults and memory under emulation would measure qemu, so they
# are left out. Then both must stay within bench/ceilings' rows for the architecture
# (PROGRAM@ARCH). valgrind for the architecture cannot be installed beside this machine's, so
# its package and its C library's are unpacked in CACHE.
# Usage: bench/emulated.sh PRESET [CACHE]   (PRESET: release-arm64, say; as root, for
# binfmt_misc; CACHE: /var/cache/tarvo-hello)
set -euo pipefail
cd "$(dirname "$0")/.."
[ $# -ge 1 ] && [ $# -le 2 ] || { echo "usage: $0 PRESET [CACHE]" >&2; exit 2; }
preset=$1
cache=${2:-/var/cache/tarvo-hello}
fail() {
    echo "$0: $*" >&2
    exit 1
}

cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" >/dev/null
tree=build/$preset
architecture=$(sed -n 's/^architecture=//p' "$tree/release-files")
read -ra emulator <<<"$(sed -n 's/^emulator=//p' "$tree/release-files")"
[ "${#emulator[@]}" -gt 0 ] || fail "$preset names no emulator: bench/startup.sh measures this machine's"
strip=$(sed -n 's/^CMAKE_STRIP:FILEPATH=//p' "$tree/CMakeCache.txt")

# valgrind's launcher starts the tool, a program of the architecture too.
packaging/qemu-binfmt.sh "$architecture"
root=$cache/valgrind-$architecture
if [ ! -x "$root/usr/bin/valgrind.bin" ]; then
    rm -rf "$root" "$root.debs"
    mkdir -p "$root.debs"
    (cd "$root.debs" && apt-get download "valgrind:$architecture" "libc6:$architecture") >/dev/null 2>&1 ||
        fail "apt-get download valgrind:$architecture libc6:$architecture failed: is $architecture in dpkg --print-foreign-architectures?"
    for deb in "$root.debs"/*.deb; do
        dpkg-deb -x "$deb" "$root"
    done
    # qemu finds the loader under its prefix, but not through a link to an absolute path.
    find "$root" -type l -lname '/*' | while read -r link; do
        ln -sfn "$root$(readlink "$link")" "$link"
    done
    rm -rf "$root.debs"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf '3\n4\n' >"$work/3-4"
over=
printf '| %-16s | %12s | %8s |\n|%s|%s|%s|\n' "program, $architecture" instructions bytes \
    ------------------ -------------: ---------:
for program in tarvo hello; do
    "$strip" -o "$work/$program" "$tree/$program"
    count=$(env -i QEMU_LD_PREFIX="$root" VALGRIND_LIB="$root/usr/libexec/valgrind" \
        "${emulator[@]}" "$root/usr/bin/valgrind.bin" --tool=callgrind --callgrind-out-file=/dev/null \
        "$work/$program" <"$work/3-4" 2>&1 >/dev/null | sed -n 's/.*Collected : *\([0-9]*\).*/\1/p')
    [ -n "$count" ] || fail "callgrind counted nothing for $program"
    bytes=$(stat -c %s "$work/$program")
    printf '| %-16s | %12s | %8s |\n' "$program" "$(sed ':a; s/\B[0-9]\{3\}\>/,&/; ta' <<<"$count")" "$bytes"
    read -r _ max_count _ max_bytes < <(grep "^$program@$architecture " bench/ceilings) ||
        fail "bench/ceilings has no row $program@$architecture"
    [ "$count" -le "$max_count" ] || over+=" $program: $count instructions, over $max_count;"
    [ "$bytes" -le "$max_bytes" ] || over+=" $program: $bytes bytes, over $max_bytes;"
done
[ -z "$over" ] || fail "over bench/ceilings:$over"
echo "within bench/ceilings"
