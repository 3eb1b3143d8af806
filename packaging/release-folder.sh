#!/usr/bin/env bash
# Puts the release together in OUT from the release trees of every architecture, each made by
# its release workflow and checked against its own SHA256SUMS: each tree's .deb, .tar.gz and
# build-info file, the source release once (every tree's must be the same bytes), and one
# SHA256SUMS over them all, which it then checks.
# Usage: packaging/release-folder.sh OUT TREE...   (TREE: build/release, build/release-arm64, ...)
set -euo pipefail
[ $# -ge 2 ] || { echo "usage: $0 OUT TREE..." >&2; exit 2; }
out=$1
shift
fail() {
    echo "$0: $*" >&2
    exit 1
}
export LC_ALL=C
rm -rf "$out"
mkdir -p "$out"
source=
for tree in "$@"; do
    [ -f "$tree/release-files" ] || fail "no $tree/release-files: run its release workflow first"
    (cd "$tree" && sha256sum --quiet --strict -c SHA256SUMS) || fail "$tree/SHA256SUMS does not check"
    for name in deb tarball buildinfo; do
        file=$tree/$(sed -n "s/^$name=//p" "$tree/release-files")
        [ ! -e "$out/${file##*/}" ] || fail "two trees make ${file##*/}"
        install -m 0644 "$file" "$out/"
    done
    tree_source=$tree/$(sed -n 's/^source=//p' "$tree/release-files")
    if [ -z "$source" ]; then
        source=$tree_source
        install -m 0644 "$source" "$out/"
    else
        cmp -s "$source" "$tree_source" || fail "$tree_source is not the same bytes as $source"
    fi
done
(cd "$out" && sha256sum -- * >SHA256SUMS.new && mv SHA256SUMS.new SHA256SUMS &&
    sha256sum --quiet --strict -c SHA256SUMS) || fail "$out/SHA256SUMS does not check"
echo "$out: $(($(wc -l <"$out/SHA256SUMS"))) files and SHA256SUMS"
