#!/usr/bin/env bats
# The hints that name what to install run as printed: sudo before a command that needs root,
# but in root's own shell, where a container may have no sudo; and the release's packages are
# named all at once, before dpkg-architecture, which tells their files, is there, and an
# emulator only where tests will run.

setup() {
    cd "$BATS_TEST_DIRNAME/../.."
    # toolchain.sh with its list of architectures, and a PATH of the few tools that toolchain.sh
    # itself needs and this machine's g++, where another user may read them too (a checkout
    # in root's home may be root's alone): every other tool of the table is missing there, and
    # so are those of these that this machine lacks (dpkg, on another distribution's).
    copy=$(mktemp -d)
    chmod 0755 "$copy"
    mkdir "$copy/runtime" "$copy/packaging" "$copy/bin"
    cp runtime/toolchain.sh "$copy/runtime/"
    cp packaging/architectures "$copy/packaging/"
    # Readable by the other user, whatever the umask (077, say).
    chmod -R a+rX "$copy"
    bin=$copy/bin
    local tool
    for tool in sh awk sed cat id dirname dpkg dpkg-query uname sort paste head tr grep apt-cache g++ \
        "$(g++ -dumpmachine)-g++"; do
        ! command -v "$tool" >/dev/null || ln -s "$(command -v "$tool")" "$bin/$tool"
    done
}

teardown() {
    rm -rf "$copy"
}

# missing_as WHO: toolchain.sh's list of what the build group lacks, for root in its own shell,
# root under sudo, or a user.
missing_as() {
    case $1 in
        root) env -u SUDO_USER PATH="$bin" sh "$copy/runtime/toolchain.sh" missing build ;;
        sudo) env SUDO_USER=someone PATH="$bin" sh "$copy/runtime/toolchain.sh" missing build ;;
        user) (cd "$copy" && setpriv --reuid=65534 --regid=65534 --clear-groups env -u SUDO_USER \
            PATH="$bin" sh runtime/toolchain.sh missing build) ;;
    esac
}

@test "an install hint has sudo for a user and under sudo, and none in root's own shell" {
    [ "$(id -u)" = 0 ] || skip "as root only: it runs toolchain.sh as root and as another user"
    local who expected
    for who in root sudo user; do
        if [ "$who" = root ]; then expected="git (apt-get install git)"; else expected="git (sudo apt-get install git)"; fi
        run missing_as "$who"
        [ "$status" -eq 0 ]
        [[ "$output" == *"$expected"* ]] || { echo "as $who: $output" >&2; return 1; }
    done
}

@test "without dpkg-architecture, this machine's release names its compiler, musl and GCC source too" {
    local major
    major=$(g++ -dumpversion)
    run env -u ARCHITECTURE PATH="$bin" sh runtime/toolchain.sh packages release
    [ "$status" -eq 0 ]
    for package in dpkg-dev lld g++ musl-dev "gcc-${major%%.*}-source"; do
        grep -qx -- "$package" <<<"$output" || { echo "not named: $package, in: $output" >&2; return 1; }
    done
}

@test "another architecture's release names its emulator only for a tree with tests" {
    command -v dpkg-architecture >/dev/null || skip "needs dpkg-architecture, to know the architecture"
    local other
    other=$(sh runtime/toolchain.sh architectures | grep -vx "$(dpkg --print-architecture)" | head -n 1)
    run env ARCHITECTURE="$other" sh runtime/toolchain.sh packages release
    [ "$status" -eq 0 ]
    grep -qx qemu-user-static <<<"$output"
    run env ARCHITECTURE="$other" RELEASE_TESTS=OFF sh runtime/toolchain.sh packages release
    [ "$status" -eq 0 ]
    ! grep -qx qemu-user-static <<<"$output"
}

@test "an architecture that packaging/architectures does not list is refused, naming the list" {
    command -v dpkg-architecture >/dev/null || skip "needs dpkg-architecture, to know the architecture"
    run env ARCHITECTURE=armhf sh runtime/toolchain.sh target
    [ "$status" -eq 1 ]
    [ "$output" = "toolchain.sh: the release is made for $(sh runtime/toolchain.sh architectures | paste -sd ' ') (packaging/architectures), not for armhf" ] ||
        { echo "$output" >&2; return 1; }
}
