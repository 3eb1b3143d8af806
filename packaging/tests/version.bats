#!/usr/bin/env bats
# packaging/version.sh names the bytes: in a repository of the test's own, the commit that sets a
# version gives it, and every commit after it another version, which sorts after it and before
# the next, as Debian compares versions; a commit that changes a shipped file and the line of the
# version but not its value is one of those; a copy without git takes the version from its file
# VERSION, as the source release carries it.

setup() {
    . "$BATS_TEST_DIRNAME/../helpers.sh"
    git_of_its_own "$BATS_TEST_TMPDIR"
    repository=$BATS_TEST_TMPDIR/repository
    mkdir -p "$repository/packaging" "$repository/demo"
    cp "$BATS_TEST_DIRNAME/../version.sh" "$repository/packaging/"
    git -C "$repository" init -q
}

# committed VERSION [LINE]: a commit of the project at VERSION, with its shipped file changed,
# and project()'s VERSION line written as LINE says (default: as the project writes it).
committed() {
    printf 'project(tarvo-hello\n%s\n  LANGUAGES CXX)\n' "${2:-  VERSION $1}" >"$repository/CMakeLists.txt"
    echo "$RANDOM$RANDOM" >>"$repository/demo/tarvo.cpp"
    git -C "$repository" add -A
    git -C "$repository" -c user.name=test -c user.email=test@example.invalid commit -q -m "at $1"
}
# version: what version.sh says: the version, and a snapshot's time on a second line.
said() { sh "$repository/packaging/version.sh" "$repository"; }
version() { said | head -n 1; }
sorts() { ! command -v dpkg >/dev/null || dpkg --compare-versions "$1" "$2" "$3"; }

@test "the commit that sets a version gives it, and each later commit a version of its own between it and the next" {
    local versions=() version
    committed 1.6.0
    [ "$(version)" = 1.6.0 ]
    committed 1.6.0
    committed 1.6.0
    # The line written another way, its value the same: still after 1.6.0.
    committed 1.6.0 "  VERSION   1.6.0 "
    committed 1.6.0
    version=$(version)
    [[ "$version" =~ ^1\.6\.0\+git4\.[0-9a-f]{12}$ ]] || { echo "$version" >&2; return 1; }
    [ "${version##*.}" = "$(git -C "$repository" rev-parse HEAD | cut -c1-12)" ]
    # With its commit's time, which its packages take theirs from.
    [ "$(said | sed -n 2p)" = "$(git -C "$repository" log -1 --format=%ct)" ]
    sorts "$version" gt 1.6.0
    sorts "$version" lt 1.6.1
    committed 1.6.1
    [ "$(said)" = 1.6.1 ]
}

@test "two commits with other shipped bytes never give one version" {
    local first second
    committed 1.6.0
    committed 1.6.0
    first=$(version)
    git -C "$repository" -c user.name=test -c user.email=test@example.invalid commit -q --amend -m "amended"
    echo "another" >>"$repository/demo/tarvo.cpp"
    git -C "$repository" -c user.name=test -c user.email=test@example.invalid commit -q -a -m "after"
    second=$(version)
    [ "$first" != "$second" ] || { echo "both $first" >&2; return 1; }
    sorts "$second" gt "$first"
}

@test "a copy without git carries the version of its file VERSION" {
    committed 1.6.0
    committed 1.6.0
    mkdir "$BATS_TEST_TMPDIR/copy"
    git -C "$repository" archive HEAD | tar -x -C "$BATS_TEST_TMPDIR/copy"
    said >"$BATS_TEST_TMPDIR/copy/VERSION"
    [ "$(sh "$BATS_TEST_TMPDIR/copy/packaging/version.sh")" = "$(said)" ]
    rm "$BATS_TEST_TMPDIR/copy/VERSION"
    [ "$(sh "$BATS_TEST_TMPDIR/copy/packaging/version.sh")" = 1.6.0 ]
}

@test "a shallow clone, which cannot count the commits, is refused, saying how to mend it" {
    committed 1.6.0
    committed 1.6.0
    git clone -q --depth 1 "file://$repository" "$BATS_TEST_TMPDIR/shallow"
    run sh "$BATS_TEST_TMPDIR/shallow/packaging/version.sh"
    [ "$status" -eq 1 ] && [[ "$output" == *"git fetch --unshallow"* ]] || { echo "$output" >&2; return 1; }
}

@test "a copy of this checkout without git configures, its packages of its VERSION's version" {
    command -v cmake >/dev/null && command -v ninja >/dev/null || skip "needs cmake and ninja"
    local copy=$BATS_TEST_TMPDIR/no-git/tarvo-hello
    mkdir -p "${copy%/*}"
    copy_of_this "$copy"
    [ "$(git -C "$copy" rev-parse --show-toplevel 2>/dev/null || true)" != "$copy" ]
    printf '9.8.7+git1.0123456789ab\n1800000000\n' >"$copy/VERSION"
    run cmake -S "$copy" -B "$copy/build" -G Ninja -DBUILD_TESTING=OFF
    [ "$status" -eq 0 ] || { echo "$output" >&2; return 1; }
    grep -qx 'version=9.8.7+git1.0123456789ab' "$copy/build/release-files"
}
