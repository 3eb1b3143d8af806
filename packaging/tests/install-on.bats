#!/usr/bin/env bats
# packaging/install-on.sh refuses a .deb that is not one of the project's before any work: it
# makes no Debian system for it, and says what it was given; and it holds a package's programs
# to the machine of the system that it makes for them (foreign_programs, on executables whose
# header names another machine).

setup() {
    script=$BATS_TEST_DIRNAME/../install-on.sh
}

# package NAME ARCHITECTURE: a .deb of that name and architecture, with nothing in it.
package() {
    local dir=$BATS_TEST_TMPDIR/$1
    # dpkg-deb takes no control folder that the user's umask (077, say) has closed to others.
    mkdir -p -m 0755 "$dir" "$dir/DEBIAN"
    printf 'Package: %s\nVersion: 1.0\nArchitecture: %s\nMaintainer: someone <someone@example.org>\nDescription: a test\n' \
        "$1" "$2" >"$dir/DEBIAN/control"
    dpkg-deb --root-owner-group -b "$dir" "$BATS_TEST_TMPDIR/$1.deb" >/dev/null
}

@test "refuses another package's .deb, and a file that is no .deb, saying which" {
    command -v dpkg-deb >/dev/null || skip "needs dpkg-deb, which reads a .deb (a system without dpkg, another distribution's, has none)"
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

# elf_for MACHINE FILE: FILE, a copy of this machine's true with its ELF header's e_machine set
# to MACHINE (a number), as an executable of another machine would have it.
elf_for() {
    cp /usr/bin/true "$2"
    printf "$(printf '\\%03o\\%03o' $(($1 & 255)) $(($1 >> 8)))" |
        dd of="$2" bs=1 seek=18 conv=notrunc status=none
}

@test "holds a package's programs to the machine of its system's own, each named" {
    local unpacked=$BATS_TEST_TMPDIR/unpacked system=$BATS_TEST_TMPDIR/system ours
    . "$BATS_TEST_DIRNAME/../helpers.sh"
    mkdir -p "$unpacked/usr/bin" "$system/usr/bin"
    cp /usr/bin/true "$system/usr/bin/dpkg"
    cp /usr/bin/true "$unpacked/usr/bin/tarvo"
    cp /usr/bin/true "$unpacked/usr/bin/hello"
    [ -z "$(foreign_programs "$unpacked" "$system")" ]
    ours=$(elf_machine "$system/usr/bin/dpkg")
    [[ "$ours" =~ ^ELF\ machine\ [0-9]+,\ 64-bit$ ]]
    # 183 is AArch64, 21 PowerPC64.
    elf_for 183 "$unpacked/usr/bin/hello"
    [ "$(foreign_programs "$unpacked" "$system")" = "hello: ELF machine 183, 64-bit, not $ours" ]
    elf_for 21 "$unpacked/usr/bin/tarvo"
    echo "not a program" >"$unpacked/usr/bin/hello"
    [ "$(foreign_programs "$unpacked" "$system" | paste -sd '|')" = \
        "tarvo: ELF machine 21, 64-bit, not $ours|hello: no ELF file, not $ours" ]
    # A big-endian header (s390x's, 22) is read in its own byte order.
    cp /usr/bin/true "$unpacked/usr/bin/hello"
    printf '\002' | dd of="$unpacked/usr/bin/hello" bs=1 seek=5 conv=notrunc status=none
    printf '\000\026' | dd of="$unpacked/usr/bin/hello" bs=1 seek=18 conv=notrunc status=none
    [ "$(foreign_programs "$unpacked" "$system" | tail -n 1)" = "hello: ELF machine 22, 64-bit, not $ours" ]
    # A system whose own programs are of another machine is held to it too.
    elf_for 183 "$system/usr/bin/dpkg"
    cp /usr/bin/true "$unpacked/usr/bin/hello"
    [ "$(foreign_programs "$unpacked" "$system" | wc -l)" -eq 2 ]
}
