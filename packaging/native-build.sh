#!/usr/bin/env bash
# Builds the release natively on another architecture, as a user on a machine of it would, and
# compares what it ships with the cross build's .deb in FOLDER (packaging/release.sh's): in a
# clean Debian system of ARCHITECTURE, of the release's Debian, under qemu-user
# (packaging/in-system.sh) with the README's install lines' packages, the source release from
# FOLDER gets the release preset's build without its tests (qemu-user runs no strace) and its
# packages; then diffoscope compares the two .deb files, and says where they differ, if they do.
# It takes long, everything emulated, and runs in no CI.
# Usage: packaging/native-build.sh ARCHITECTURE FOLDER   (as root)
set -euo pipefail
self=$(realpath "$0")
usage="usage: $0 ARCHITECTURE FOLDER   (ARCHITECTURE: one of packaging/architectures; FOLDER: a release folder)"
cd "$(dirname "$self")/.."
. packaging/helpers.sh

# The job, in the system of the architecture.
if [ "${1:-}" = --inside ]; then
    deb=$2 source=$3
    step_of=$(dpkg --print-architecture)
    mkdir /tmp/build
    tar -xzf "$source" -C /tmp/build
    step "the release's build and packages, natively under qemu-user"
    quietly /tmp/build.log "building" sh -euc 'cd /tmp/build/tarvo-hello-* &&
        cmake --preset release -DBUILD_TESTING=OFF && cmake --build --preset release && cpack --preset release' ||
        fail "the native build failed:" "$(excerpt /tmp/build.log)"
    native=$(ls /tmp/build/tarvo-hello-*/build/release/*.deb)
    step "the packages, cross (${deb##*/}) against native"
    if diffoscope --text - "$deb" "$native"; then
        echo "the .deb: the same bytes"
    else
        echo "the .deb differs, as above"
    fi
    exit 0
fi

[ $# -eq 2 ] || { echo "$usage" >&2; exit 2; }
architecture=$1
folder=$(realpath "$2")
runtime/toolchain.sh architectures | grep -qx -- "$architecture" ||
    fail "$architecture is none of packaging/architectures: $(runtime/toolchain.sh architectures | paste -sd ' ')"
release_folder "$folder" || fail "$2 is not a release folder"
deb=$(ls "$folder"/*_"$architecture".deb 2>/dev/null) || fail "$2 has no .deb for $architecture"
source=$(ls "$folder"/tarvo-hello-[0-9]*.tar.gz 2>/dev/null | grep -v -e -Linux-) ||
    fail "$2 has no source release"
exec packaging/in-system.sh --architectures "$architecture" --groups build,release,compare --with "$folder" \
    "$(runtime/toolchain.sh suites | head -n 1)" \
    "bash packaging/native-build.sh --inside $(printf '%q ' "$deb" "$source")"
