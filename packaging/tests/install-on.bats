#!/usr/bin/env bats
# packaging/install-on.sh refuses a .deb that is not one of the project's before any work: it
# makes no Debian system for it, and says what it was given.

setup() {
    script=$BATS_TEST_DIRNAME/../install-on.sh
}

# package NAME ARCHITECTURE: a .deb of that name and architecture, with nothing in it.
package() {
    local dir=$BATS_TEST_TMPDIR/$1
    mkdir -p "$dir/DEBIAN"
    printf 'Package: %s\nVersion: 1.0\nArchitecture: %s\nMaintainer: someone <someone@example.org>\nDescription: a test\n' \
        "$1" "$2" >"$dir/DEBIAN/control"
    dpkg-deb --root-owner-group -b "$dir" "$BATS_TEST_TMPDIR/$1.deb" >/dev/null
}

@test "refuses another package's .deb, and a file that is no .deb, saying which" {
    local case file message
    package hello amd64
    echo "not a package" >"$BATS_TEST_TMPDIR/notes.deb"
    for case in "hello.deb|hello.deb is a package of hello, not of tarvo-hello" \
        "notes.deb|notes.deb is not a .deb"; do
        file=$BATS_TEST_TMPDIR/${case%%|*}
        message=${case#*|}
        run "$script" trixie "$file"
        [ "$status" -eq 1 ]
        [[ "$output" == *"$message"* ]] || { echo "$output" >&2; return 1; }
        # Refused before any system was made, or any mmdebstrap started.
        [[ "$output" != *mmdebstrap* ]]
    done
}
