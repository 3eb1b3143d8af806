#!/usr/bin/env bash
# Puts the release together in OUT from the release trees of every architecture, each made by
# its release workflow in one and the same system: each tree's .deb, .tar.gz and build-info file,
# each of them listed in the tree's SHA256SUMS, which must check; the source release once (every
# tree's must be the same bytes; trees built from a copy without git have none); and one
# SHA256SUMS over them all. OUT must be new, or a release folder: only the files that its
# SHA256SUMS lists, which check. Nothing is written before every tree has passed.
# Usage: packaging/release-folder.sh OUT TREE...   (TREE: build/release, build/release-ARCH, ...)
set -euo pipefail
usage="usage: $0 OUT TREE...   (OUT: a new folder for the release; TREE: build/release, say)"
[ $# -ge 2 ] || { echo "$usage" >&2; exit 2; }
out=${1%/}
shift
. "$(dirname "$0")/scripts.sh"
[ -n "$out" ] || fail "name the folder for the release: $usage"
[ -d "$(dirname "$out")" ] || fail "no folder $(dirname "$out") to make $out in: make it first (mkdir -p $(dirname "$out"))"
export LC_ALL=C

if [ -e "$out" ] && ! release_folder "$out"; then
    fail "$out exists and is not a release folder (only the files that its SHA256SUMS lists): name a new one"
fi

files=()
source=
sourced=
packages=
for tree in "$@"; do
    tree=${tree%/}
    [ -f "$tree/release-files" ] || fail "no $tree/release-files: make $tree with its release workflow first"
    [ "$(realpath -m "$tree")" != "$(realpath -m "$out")" ] || fail "$out is one of the trees"
    (cd "$tree" && sha256sum --quiet --strict -c SHA256SUMS) || fail "$tree/SHA256SUMS does not check"
    for name in deb tarball buildinfo source; do
        file=$(sed -n "s/^$name=//p" "$tree/release-files")
        if ! awk -v file="$file" '$2 == file { found = 1 } END { exit !found }' "$tree/SHA256SUMS"; then
            # A tree built from a copy without git (the source release itself) has no source
            # release, nor may any other tree then.
            [ "$name" = source ] && [ ! -e "$tree/$file" ] || fail "$tree/SHA256SUMS does not list $file"
            file=
        fi
        if [ "$name" = source ]; then
            if [ -n "$file" ]; then with=with; else with=without; fi
            [ -n "$sourced" ] || sourced=$with sourced_by=$tree
            [ "$with" = "$sourced" ] ||
                fail "$tree is $with a source release, and $sourced_by $sourced one: make them from one copy"
            if [ -n "$file" ] && [ -z "$source" ]; then
                source=$tree/$file
                files+=("$source")
            elif [ -n "$file" ]; then
                cmp -s "$source" "$tree/$file" || fail "$tree/$file is not the same bytes as $source"
            fi
            continue
        fi
        for taken in "${files[@]}"; do
            [ "${taken##*/}" != "$file" ] || fail "two trees make $file: $taken and $tree/$file"
        done
        files+=("$tree/$file")
    done
    # One system made every tree: their build-info files name the same packages.
    info=$tree/$(sed -n 's/^buildinfo=//p' "$tree/release-files")
    installed=$(sed -n '/^Installed-Build-Depends:/,/^[^ ]/p' "$info")
    [ -n "$packages" ] || packages=$installed first=$tree
    [ "$installed" = "$packages" ] || fail "$tree was made in another system than $first:" \
        "$(diff <(echo "$packages") <(echo "$installed") || true)"
done

new=$(mktemp -d "$(dirname "$out")/.${out##*/}.XXXXXX")
on_exit '[ -z "$new" ] || rm -rf "$new"'
install -m 0644 "${files[@]}" "$new/"
sums=$(cd "$new" && sha256sum -- *)
printf '%s\n' "$sums" >"$new/SHA256SUMS"
(cd "$new" && sha256sum --quiet --strict -c SHA256SUMS) || fail "$new/SHA256SUMS does not check"
chmod 0755 "$new"
if [ -e "$out" ]; then
    rm -rf "$out"
fi
mv "$new" "$out"
new=
echo "$out: $(($(wc -l <"$out/SHA256SUMS"))) files and SHA256SUMS"
