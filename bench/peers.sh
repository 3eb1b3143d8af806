#!/usr/bin/env bash
# The bench's C peers (PROGRAM.c in FOLDER, bench/ by default, for each program that
# tests/expected-output names), built with this machine's cc, write what tests/expected-output
# says their programs write, for the input that the bench gives them: a peer that a change to
# the output left behind, or that is missing, fails here, by its file, before the bench spends a
# minute on it.
# Usage: bench/peers.sh [FOLDER]
set -euo pipefail
folder=${1:-$(dirname "$0")}
[ $# -le 1 ] && [ -d "$folder" ] ||
    { echo "usage: $0 [FOLDER]   (FOLDER: holds a PROGRAM.c for each program; default: bench/)" >&2; exit 2; }
. "$(dirname "$0")/../packaging/helpers.sh"
programs=$(sed -n 's/^\([a-z][a-z0-9-]*\)\t.*/\1/p' "$(dirname "$0")/../tests/expected-output" | uniq)
[ -n "$programs" ] || fail "tests/expected-output names no program"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf '3\n4\n' >"$work/3-4"
stale=
for program in $programs; do
    [ -f "$folder/$program.c" ] || { echo "no $folder/$program.c" >&2; stale+=" $folder/$program.c"; continue; }
    # The input that the bench gives a program that reads ("<" in its writes), else none.
    input=/dev/null
    ! expected_writes "$program" | grep -qx '<' || input=$work/3-4
    cc -O2 -o "$work/$program" "$folder/$program.c"
    "$work/$program" <"$input" >"$work/$program.out"
    if ! cmp -s "$work/$program.out" <(expected_output "$program"); then
        echo "$folder/$program.c does not write what tests/expected-output says $program writes:" >&2
        diff <(od -c "$work/$program.out") <(expected_output "$program" | od -c) >&2 || true
        stale+=" $folder/$program.c"
    fi
done
[ -z "$stale" ] || fail "stale:$stale"
