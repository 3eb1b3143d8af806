#!/usr/bin/env bash
# Checks that a release tree's toolchain facts own every file that they name: each NAME=FILE
# fact (a compiler, a binary tool, the GCC tarball) has its tool=FILE line with its package and
# version, so that a new version of any of them changes the facts, and with them the runtime's
# inputs and the programs' link.
# Usage: owned-tools.sh FACTS   (FACTS: a release tree's toolchain file)
set -euo pipefail
. "$(dirname "$0")/../packaging/helpers.sh"
[ $# -eq 1 ] && [ -f "$1" ] || { echo "usage: $0 FACTS" >&2; exit 2; }
unowned=
while IFS='=' read -r name file; do
    [ "$name" != tool ] && [ -f "$file" ] || continue
    grep -q "^tool=$file " "$1" || unowned+=" $name ($file)"
done <"$1"
[ -z "$unowned" ] || fail "$1 names these without their package and version:$unowned"
