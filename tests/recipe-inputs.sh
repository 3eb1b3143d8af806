#!/bin/sh
# A change to any file of the runtime's recipe changes its inputs (runtime/inputs.sh), so that a
# runtime built before from other files is never taken for this one; so does a change to the
# toolchain that FACTS describes.
# Usage: recipe-inputs.sh RECIPE FACTS   (RECIPE: the runtime/ folder; FACTS: a tree's toolchain)
set -eu
recipe=$1
facts=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -R "$recipe" "$work/recipe"
cp "$facts" "$work/facts"
before=$(sh "$work/recipe/inputs.sh" "$work/facts")
unchanged=
for file in "$work/recipe"/* "$work/facts"; do
    cp "$file" "$work/kept"
    printf ' ' >>"$file"
    [ "$(sh "$work/recipe/inputs.sh" "$work/facts")" != "$before" ] || unchanged="$unchanged ${file##*/}"
    cp "$work/kept" "$file"
done
[ -z "$unchanged" ] || { echo "the runtime's inputs do not change with:$unchanged" >&2; exit 1; }
