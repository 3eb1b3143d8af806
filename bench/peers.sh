#!/usr/bin/env bash
# The bench's C peers (tarvo.c and hello.c in FOLDER, bench/ by default), built with this
# machine's cc, write what tests/expected-output says their programs write, for the input that
# the bench gives them: a peer that a change to the output left behind fails here, by its file,
# before the bench spends a minute on it.
# Usage: bench/peers.sh [FOLDER]
set -euo pipefail
folder=${1:-$(dirname "$0")}
[ $# -le 1 ] && [ -f "$folder/tarvo.c" ] && [ -f "$folder/hello.c" ] ||
    { echo "usage: $0 [FOLDER]   (FOLDER: holds tarvo.c and hello.c; default: bench/)" >&2; exit 2; }
. "$(dirname "$0")/../packaging/helpers.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf '3\n4\n' >"$work/3-4"
stale=
for program in tarvo hello; do
    input=/dev/null
    [ "$program" = tarvo ] || input=$work/3-4
    cc -O2 -o "$work/$program" "$folder/$program.c"
    "$work/$program" <"$input" >"$work/$program.out"
    if ! cmp -s "$work/$program.out" <(expected_output "$program"); then
        echo "$folder/$program.c does not write what tests/expected-output says $program writes:" >&2
        diff <(od -c "$work/$program.out") <(expected_output "$program" | od -c) >&2 || true
        stale+=" $folder/$program.c"
    fi
done
[ -z "$stale" ] || fail "stale:$stale"
