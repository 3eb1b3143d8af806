#!/usr/bin/env bats
# packaging/scripts.sh's cached_system, with an mmdebstrap that only notes that it ran: a system
# is made again when any of its arguments or inputs changes, and only then, in place of the
# one made before.

setup() {
    mkdir "$BATS_TEST_TMPDIR/bin"
    cat >"$BATS_TEST_TMPDIR/bin/mmdebstrap" <<'FAKE'
#!/bin/sh
for target; do :; done
mkdir "$target" && echo made >>"$MADE"
FAKE
    chmod +x "$BATS_TEST_TMPDIR/bin/mmdebstrap"
    export MADE=$BATS_TEST_TMPDIR/made
    echo "first" >"$BATS_TEST_TMPDIR/input"
}

# cached ARGUMENT...: cached_system in a shell of its own, with the cache in the test's folder.
cached() {
    PATH=$BATS_TEST_TMPDIR/bin:$PATH bash -c '
        . "$1"
        cache=$2
        step() { :; }
        fail() { echo "$*" >&2; exit 1; }
        shift 2
        cached_system "$@"
        echo "$system"' cached "$BATS_TEST_DIRNAME/../scripts.sh" "$BATS_TEST_TMPDIR/cache" "$@"
}
made() { [ -e "$MADE" ] && wc -l <"$MADE" || echo 0; }

@test "the same arguments and inputs take the system made before" {
    first=$(cached test "$BATS_TEST_TMPDIR/input" -- --variant=apt --include=a,b trixie)
    second=$(cached test "$BATS_TEST_TMPDIR/input" -- --variant=apt --include=a,b trixie)
    [ "$first" = "$second" ]
    [ "$(made)" -eq 1 ]
}

@test "a changed argument, or a changed input, makes the system again, in place of the other" {
    local case systems=()
    cached test "$BATS_TEST_TMPDIR/input" -- --variant=apt --include=a,b trixie >/dev/null
    for case in "--variant=apt --include=a,c trixie" "--variant=apt --include=a,b bookworm" \
        "--variant=apt --include=a,b --customize-hook=true trixie" "input"; do
        if [ "$case" = input ]; then
            echo "second" >"$BATS_TEST_TMPDIR/input"
            case="--variant=apt --include=a,b trixie"
        fi
        # shellcheck disable=SC2086
        systems+=("$(cached test "$BATS_TEST_TMPDIR/input" -- $case)")
    done
    [ "$(made)" -eq 5 ]
    [ "$(printf '%s\n' "${systems[@]}" | sort -u | wc -l)" -eq 4 ]
    [ "$(ls "$BATS_TEST_TMPDIR/cache" | grep -c '^test-')" -eq 1 ]
}

@test "refuses a call without the -- before mmdebstrap's arguments" {
    run cached test --variant=apt trixie
    [ "$status" -ne 0 ]
    [ "$(made)" -eq 0 ]
}
