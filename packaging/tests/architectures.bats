#!/usr/bin/env bats
# architectures_against, with which release.sh holds packaging/architectures to the 64-bit
# architectures that the suite's archive releases: a Release file of Debian 13's shape, against
# lists that agree with it, lack one of them or have one more.

setup() {
    command -v dpkg-architecture >/dev/null || skip "needs dpkg-architecture (dpkg-dev)"
    . "$BATS_TEST_DIRNAME/../helpers.sh"
    release=$BATS_TEST_TMPDIR/InRelease
    printf '%s\n' 'Origin: Debian' 'Codename: trixie' \
        'Architectures: all amd64 arm64 armel armhf i386 ppc64el riscv64 s390x' 'Components: main' >"$release"
}

@test "a list of the released 64-bit architectures agrees, in any order" {
    [ -z "$(architectures_against "$release" s390x amd64 riscv64 arm64 ppc64el)" ]
}

@test "names an architecture that the list lacks, or has and the archive does not release" {
    local list expected
    while IFS='|' read -r list expected; do
        # shellcheck disable=SC2086
        [ "$(architectures_against "$release" $list | paste -sd ,)" = "$expected" ] ||
            { echo "$list: $(architectures_against "$release" $list), not $expected" >&2; return 1; }
    done <<'CASES'
amd64 arm64 ppc64el s390x|missing riscv64
amd64 arm64 ppc64el riscv64 s390x loong64|not released loong64
amd64 arm64 ppc64el riscv64 s390x armhf|not released armhf
amd64|missing arm64,missing ppc64el,missing riscv64,missing s390x
CASES
}

@test "the project's list is Debian 13's released 64-bit architectures" {
    mapfile -t architectures < <("$BATS_TEST_DIRNAME/../../runtime/toolchain.sh" architectures)
    [ -z "$(architectures_against "$release" "${architectures[@]}")" ]
}
