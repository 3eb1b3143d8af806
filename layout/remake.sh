#!/usr/bin/env bash
# Makes the start-up layout again, after a compiler or library update: builds the release trees
# of this commit in clean Debian systems (packaging/in-system.sh), this machine's architecture
# on each release of packaging/suites, since each GCC has names of its own, and every other
# architecture of packaging/architectures on the release's, the first; then
# layout/startup-order.sh traces them all, the oldest release's first, and its files replace
# layout/'s in this checkout. Commit them, then measure again against bench/ceilings (the
# release does).
# Usage: layout/remake.sh   (as root)
set -euo pipefail
self=$(realpath "$0")
[ $# -eq 0 ] || { echo "usage: $0   (as root)" >&2; exit 2; }
cd "$(dirname "$self")/.."
. packaging/scripts.sh
writes_again layout
needs_root "it makes Debian systems"
# The oldest first, the release's last: this machine's architecture alone on the earlier ones.
mapfile -t suites < <(runtime/toolchain.sh suites | tac)
earlier=("${suites[@]:0:${#suites[@]}-1}")

mkdir -p build
made=$(realpath "$(mktemp -d build/layout.XXXXXX)")
on_exit 'removed "$made"'
# The trees' programs and maps go to $made/SUITE, traced there in the release's system.
saved() { echo "mkdir -p $made/$1 && cp build/release/tarvo build/release/hello build/release/*.map $made/$1"; }
release='cmake --preset release >/dev/null && cmake --build --preset release >/dev/null'
trees=
for suite in "${earlier[@]}"; do
    passing_on packaging/in-system.sh --groups build,test,release --into "$made" "$suite" "$release && $(saved "$suite")"
    trees+=" $made/$suite"
done
passing_on packaging/in-system.sh --architectures all --groups build,test,release,bench --into "$made" \
    --into "$PWD/layout" "${suites[-1]}" "
    $release
    trees=build/release
    for architecture in \$(runtime/toolchain.sh architectures | tail -n +2); do
        ARCHITECTURE=\$architecture cmake --preset release-cross >/dev/null
        ARCHITECTURE=\$architecture cmake --build --preset release-cross >/dev/null
        trees=\"\$trees build/release-\$architecture\"
    done
    layout/startup-order.sh$trees \$trees
    cp layout/startup-* $PWD/layout/"
git status --short -- layout
