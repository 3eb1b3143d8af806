#!/usr/bin/env bats
# bench/ceilings and bench/within.sh, which the benches hold the shipped executables to: every
# ceiling sits within its margin above its figure, and a count over a ceiling, under a figure by
# more than the margin, or a ceiling loosened past it, fails.

setup() {
    cd "$BATS_TEST_DIRNAME/../.."
    . bench/within.sh
}

@test "every row of bench/ceilings holds its own figures" {
    local row instructions _ faults bytes
    over=
    while read -r row instructions _ faults _ bytes _; do
        within "$row" "$instructions" "$faults" "$bytes"
    done < <(grep '^[a-z]*@' bench/ceilings)
    [ -z "$over" ] || { echo "$over" >&2; return 1; }
    [ "$(grep -c '^[a-z]*@' bench/ceilings)" -gt 0 ]
}

@test "a count or a ceiling out of its margin fails, naming it" {
    local row measured expected
    mkdir -p "$BATS_TEST_TMPDIR/bench"
    # A figure of 10000 instructions, 4 faults and 400000 bytes, with margins of 0.8%, none, 5%.
    while IFS='|' read -r row measured expected; do
        printf '%s\n' 'margins 8 0 50' "$row" >"$BATS_TEST_TMPDIR/bench/ceilings"
        over=
        # shellcheck disable=SC2086
        (cd "$BATS_TEST_TMPDIR" && within t@a/gcc-1 $measured && printf '%s' "$over") >"$BATS_TEST_TMPDIR/over"
        if [ -z "$expected" ]; then
            [ ! -s "$BATS_TEST_TMPDIR/over" ] || { echo "$row, $measured: $(cat "$BATS_TEST_TMPDIR/over")" >&2; return 1; }
        else
            grep -q -- "$expected" "$BATS_TEST_TMPDIR/over" ||
                { echo "$row, $measured: '$(cat "$BATS_TEST_TMPDIR/over")', not '$expected'" >&2; return 1; }
        fi
    done <<'CASES'
t@a/gcc-1 10000 10050 4 4 400000 410000|10000 4 400000|
t@a/gcc-1 10000 10050 4 4 400000 410000|10050 4 410000|
t@a/gcc-1 10000 10050 4 4 400000 410000|9921 4 390000|
t@a/gcc-1 10000 10050 4 4 400000 410000|10051 4 400000|10051 instructions, over its ceiling
t@a/gcc-1 10000 10050 4 4 400000 410000|10000 5 400000|5 page faults, over its ceiling
t@a/gcc-1 10000 10050 4 4 400000 410000|10000 3 400000|3 page faults, under its figure
t@a/gcc-1 10000 10050 4 4 400000 410000|10000 4 410001|410001 bytes, over its ceiling
t@a/gcc-1 10000 10050 4 4 400000 410000|9919 4 400000|9919 instructions, under its figure
t@a/gcc-1 10000 10300 4 4 400000 410000|10000 4 400000|ceiling of instructions 10300, not within
t@a/gcc-1 10000 9999 4 4 400000 410000|9999 4 400000|ceiling of instructions 9999, not within
t@a/gcc-1 10000 10050 4 5 400000 410000|10000 4 400000|ceiling of page faults 5, not within
t@a/gcc-1 10000 10050 - - 400000 410000|10000 - 400000|
t@b/gcc-1 10000 10050 4 4 400000 410000|10000 4 400000|no row t@a/gcc-1
CASES
}
