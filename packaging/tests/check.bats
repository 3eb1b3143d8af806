#!/usr/bin/env bats
# packaging/check.sh checks the release of a commit, from a clean clone of it: in a checkout
# with changes not committed, it says to commit first, before any work.

setup() {
    [ "$(id -u)" = 0 ] || skip "check.sh runs as root only"
    [ "$(git -C "$BATS_TEST_DIRNAME/../.." rev-parse --show-toplevel 2>/dev/null)" = \
        "$(realpath "$BATS_TEST_DIRNAME/../..")" ] || skip "check.sh checks a git checkout, and this is none"
    . "$BATS_TEST_DIRNAME/../helpers.sh"
    git_of_its_own "$BATS_TEST_TMPDIR"
    checkout=$BATS_TEST_TMPDIR/checkout
    git clone -q "$BATS_TEST_DIRNAME/../.." "$checkout"
    mkdir -p "$checkout/build/release"
    echo "version=1.0" >"$checkout/build/release/release-files"
}

@test "in a checkout with changes not committed, it says to commit them, before any work" {
    echo "a change" >>"$checkout/README.md"
    run "$checkout/packaging/check.sh" build/release
    [ "$status" -eq 1 ]
    [[ "$output" == *"changes that are not committed: commit them"* ]]
    [ "$(ls "$checkout/build/release")" = release-files ]
}
