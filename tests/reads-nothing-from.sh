#!/usr/bin/env bash
# Checks that the build file BUILD (a Ninja tree's build.ninja) names nothing in FOLDER: what
# ships is built from the sources, the runtime and layout/, never from what measures it.
# Usage: reads-nothing-from.sh BUILD FOLDER
set -euo pipefail
. "$(dirname "$0")/../packaging/helpers.sh"
[ $# -eq 2 ] || { echo "usage: $0 BUILD FOLDER" >&2; exit 2; }
[ -f "$1" ] || fail "no build file $1"
if grep -F -- "$2" "$1" >&2; then
    fail "$1 reads $2"
fi
