#!/usr/bin/env bash
# Builds the release natively on another architecture, as a user on a machine of it would, and
# compares what it ships with the cross build's .deb in FOLDER (packaging/release.sh's): in a
# Debian 13 system of ARCHITECTURE under qemu-user (qemu-binfmt.sh), the README's install lines'
# packages, then, in the source release from FOLDER, the release preset's build without its
# tests (qemu-user runs no strace) and its packages. It prints which of the packages' files are
# the same bytes and which differ. It takes long, everything emulated, and runs in no CI.
# Usage: packaging/native-build.sh ARCHITECTURE FOLDER   (as root)
set -euo pipefail
self=$(realpath "$0")
usage="usage: $0 ARCHITECTURE FOLDER   (ARCHITECTURE: one of packaging/architectures; FOLDER: a release folder)"
[ $# -eq 2 ] || { echo "$usage" >&2; exit 2; }
architecture=$1
folder=$(realpath "$2")
cd "$(dirname "$self")/.."
suite=$(runtime/toolchain.sh suites | head -n 1)
. packaging/scripts.sh
fail() {
    printf '%s\n' "$0: $1" "${@:2}" >&2
    exit 1
}
runtime/toolchain.sh architectures | grep -qx "$architecture" ||
    fail "$architecture is none of packaging/architectures: $(runtime/toolchain.sh architectures | paste -sd ' ')"
release_folder "$folder" || fail "$2 is not a release folder"
deb=$(ls "$folder"/*_"$architecture".deb 2>/dev/null) || fail "$2 has no .deb for $architecture"
source=$(ls "$folder"/tarvo-hello-[0-9]*.tar.gz 2>/dev/null | grep -v -e -Linux-) ||
    fail "$2 has no source release"
[ "$(id -u)" = 0 ] || fail "run it as root: it makes a Debian system"
missing=$(runtime/toolchain.sh missing system install | paste -sd ' ')
[ -z "$missing" ] || fail "needs $missing"

contain "$self" "$@"
step() { printf -- '-- %s %s: %s\n' "$(date +%T)" "$architecture" "$*"; }
work=$(mktemp -d)
on_exit 'removed "$work"'
registered=$(packaging/qemu-binfmt.sh "$architecture")
[ -z "$registered" ] || on_exit "echo -1 >/proc/sys/fs/binfmt_misc/$registered"
step "a $suite system of $architecture, with mmdebstrap"
quietly "$work/mmdebstrap.log" "mmdebstrap" \
    mmdebstrap --variant=required --architectures="$architecture" "$suite" "$work/system" </dev/null ||
    fail "the system could not be made:" "$(tail -n 20 "$work/mmdebstrap.log")"
# The system is the run's alone, and its work folder may be in an overlay (in-system.sh's).
root=$work/system
mount_system "$root" "$root"
mkdir "$root/build"
tar -xzf "$source" -C "$root/build"
step "the README's packages, and the release's build and packages, natively under qemu-user"
quietly "$work/build.log" "building" in_system "$root" "apt-get update -q && cd /build/tarvo-hello-* &&
    apt-get install -q -y \$(sh runtime/toolchain.sh packages build release) &&
    cmake --preset release -DBUILD_TESTING=OFF && cmake --build --preset release && cpack --preset release" ||
    fail "the native build failed:" "$(excerpt "$work/build.log")"
native=$(ls "$root"/build/tarvo-hello-*/build/release/*_"$architecture".deb)
mkdir "$work/cross" "$work/native"
dpkg-deb -x "$deb" "$work/cross"
dpkg-deb -x "$native" "$work/native"
step "the packages' files, native against cross"
(cd "$work/cross" && find . -type f | sort) | while read -r file; do
    if cmp -s "$work/cross/$file" "$work/native/$file"; then
        echo "same bytes: ${file#./}"
    else
        echo "differ: ${file#./}"
        # A text file's lines that differ, cross then native.
        ! grep -Iq . "$work/cross/$file" ||
            diff "$work/cross/$file" "$work/native/$file" | grep '^[<>]' | head -n 20 || true
    fi
done
if cmp -s "$deb" "$native"; then
    echo "the .deb: the same bytes"
else
    echo "the .deb: differs; its fields, cross then native:"
    diff <(dpkg-deb -f "$deb") <(dpkg-deb -f "$native") | grep '^[<>]' || true
fi
