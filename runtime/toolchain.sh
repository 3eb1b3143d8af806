#!/bin/sh
# What the release is built with, asked of this machine's compiler and dpkg: the one place that
# knows the toolchain's versions, paths and packages. Everything else reads what it prints.
#
#   toolchain.sh facts TARGET [CXX]
#       NAME=VALUE lines for the runtime of TARGET (a musl triple such as x86_64-linux-musl),
#       built with CXX (default: TARGET's machine-linux-gnu-g++): the compiler's GNU type and GCC
#       version, the gcc-N-source package of that version with its tarball and Debian patches,
#       the target's Debian architecture, and musl-dev for it with its headers and libc.a.
#       Fails, naming the packages to install, when any of them is missing.
#   toolchain.sh owner FILE...
#       For each FILE, the installed package that owns it, right with dpkg's diversions:
#       "FILE PACKAGE ARCHITECTURE VERSION SOURCE SOURCE_VERSION", where PACKAGE carries its
#       architecture when dpkg needs one to tell it apart (as ${binary:Package}).
#   toolchain.sh packages GROUP...
#       The Debian packages that the GROUPs need, one a line (see the table below).
#   toolchain.sh missing GROUP...
#       What those groups need and this machine lacks, as "TOOL (apt-get install PACKAGE)" lines.
# The release group is for the C++ compiler CXX (default g++), and, when EMULATOR is set, for the
# emulator that runs the programs of another architecture.
set -eu

die() {
    echo "toolchain.sh: $*" >&2
    exit 1
}

# GROUP TOOL PACKAGE: TOOL is a command, or an absolute path that must exist.
#   build: the programs; test: their tests; clang: the clang preset and the sources' checks;
#   release: the release preset and its packages (with the GCC source and musl-dev, below);
#   check: packaging/check.sh; distribution: packaging/distribution-build.sh; bench: the
#   start-up benchmark; ci: what .ci/run itself runs.
table() {
    cat <<'TABLE'
build git git
build cmake cmake
build ninja ninja-build
build g++ g++
test /usr/include/gtest/gtest.h libgtest-dev
test strace strace
test prlimit util-linux
clang clang++ clang
clang clang-format clang-format
clang clang-tidy clang-tidy
release ld.lld lld
release objcopy binutils
release dpkg-deb dpkg
release dpkg-architecture dpkg-dev
release make make
release patch patch
release xz xz-utils
release gzip gzip
release tar tar
check lintian lintian
check man man-db
check reprotest reprotest
check diffoscope diffoscope-minimal
check disorderfs disorderfs
check faketime faketime
check sudo sudo
distribution dpkg-buildflags dpkg-dev
distribution readelf binutils
distribution man man-db
bench valgrind valgrind
bench /usr/bin/time time
bench cc gcc
bench strip binutils
ci mmdebstrap mmdebstrap
ci arch-test arch-test
ci riscv64-linux-gnu-g++ g++-riscv64-linux-gnu
TABLE
}

# The rows of the groups given, as "TOOL PACKAGE"; the release group also needs release_rows.
rows() {
    table | awk -v groups=" $* " 'index(groups, " " $1 " ") { print $2, $3 }'
}

# The major number of the version of the GCC that the compiler $1 belongs to.
gcc_major() {
    major=$("$1" -dumpversion) || die "$1 does not run"
    echo "${major%%.*}"
}

facts() {
    [ $# -ge 1 ] && [ $# -le 2 ] || die "usage: toolchain.sh facts TARGET [CXX]"
    target=$1
    cxx=${2:-${target%%-*}-linux-gnu-g++}
    command -v "$cxx" >/dev/null || die "no $cxx"
    cxx=$(command -v "$cxx")
    # Debian's C compiler of the same GCC has the same name with gcc for g++.
    case ${cxx##*/} in
        *g++*) ;;
        *) die "$cxx: the runtime is built with g++ (GCC's libstdc++ needs its own compiler)" ;;
    esac
    name=${cxx##*/}
    cc=${cxx%/*}/${name%g++*}gcc${name##*g++}
    gnu_type=$("$cxx" -dumpmachine)
    major=$(gcc_major "$cxx")
    architecture=$(CC=$cc dpkg-architecture -qDEB_HOST_ARCH -t "$gnu_type" 2>/dev/null) ||
        die "dpkg-architecture knows no Debian architecture for $gnu_type"
    source_package=gcc-$major-source
    musl=musl-dev:$architecture
    missing=
    tarball=$(dpkg-query -L "$source_package" 2>/dev/null |
        grep -E "^/usr/src/gcc-$major/gcc-[0-9.]+(-dfsg)?\.tar\.xz$" || true)
    [ -n "$tarball" ] || missing="$source_package"
    musl_files=$(dpkg-query -L "$musl" 2>/dev/null || true)
    libc=$(printf '%s\n' "$musl_files" | grep -E '^/usr/lib/[^/]+/libc\.a$' || true)
    stdio=$(printf '%s\n' "$musl_files" | grep -E '^/usr/include/[^/]+/stdio\.h$' || true)
    [ -n "$libc" ] && [ -n "$stdio" ] || missing="$missing $musl"
    if [ -n "$missing" ]; then
        hint=
        if [ -z "$libc" ] && [ "$architecture" != "$(dpkg --print-architecture)" ] &&
            ! dpkg --print-foreign-architectures | grep -qx "$architecture"; then
            hint="dpkg --add-architecture $architecture && apt-get update && "
        fi
        die "the runtime for $target needs$(printf ' %s' $missing): ${hint}apt-get install$(printf ' %s' $missing)"
    fi
    patches=${tarball%/*}/patches
    [ -d "$patches" ] || patches=${tarball%/*}/debian/patches
    cat <<FACTS
target=$target
cxx=$cxx
cc=$cc
gnu_type=$gnu_type
gcc_major=$major
gcc_source_package=$source_package
gcc_tarball=$tarball
gcc_patches=$patches
architecture=$architecture
musl_package=$musl
musl_include=${stdio%/*}
musl_lib=${libc%/*}
FACTS
}

owner() {
    for file in "$@"; do
        path=$(realpath "$file") || die "no $file"
        # dpkg knows some files by their names from before /bin moved to /usr/bin.
        owners=
        for known in "$path" "$(printf '%s\n' "$path" | sed -E 's,^/usr(/s?bin/),\1,')"; do
            owners=$(dpkg-query -S "$known" 2>/dev/null | grep -v '^diversion by ' |
                sed -n "s|: $known\$||p" | sed 's/, /\n/g') || true
            [ -z "$owners" ] || break
        done
        # A diverted file belongs to the package that diverted it; the one it displaced is
        # elsewhere now (binutils-multiarch does this to the binary tools).
        diverter=$(dpkg-divert --listpackage "$known" 2>/dev/null || true)
        if [ -n "$diverter" ] && [ "$diverter" != LOCAL ]; then
            owners=$(printf '%s\n' "$owners" | grep -E "^$diverter(:|\$)" || true)
        fi
        [ -n "$owners" ] || die "no installed package owns $file ($path)"
        for package in $owners; do
            dpkg-query -W -f "$file \${binary:Package} \${Architecture} \${Version} \${source:Package} \${source:Version}\n" \
                "$package"
        done
    done
}

# The GCC source of the C++ compiler in use (CXX, default g++), and musl for its architecture,
# as TOOL PACKAGE rows of the release group; for another architecture's compiler, also the
# compiler itself (Debian's TYPE-g++ is in g++-TYPE) and the emulator that runs its programs
# (EMULATOR, such as qemu-aarch64-static).
release_rows() {
    cxx=${CXX:-g++}
    [ -z "${EMULATOR:-}" ] || echo "$EMULATOR qemu-user-static"
    if ! command -v "$cxx" >/dev/null; then
        case ${cxx##*/} in
            *-g++) name=${cxx##*/} && echo "$cxx g++-${name%-g++}" ;;
        esac
        return 0
    fi
    major=$(gcc_major "$cxx")
    gnu_type=$("$cxx" -dumpmachine)
    architecture=$(CC= dpkg-architecture -qDEB_HOST_ARCH -t "$gnu_type" 2>/dev/null) ||
        die "dpkg-architecture knows no Debian architecture for $gnu_type"
    musl=musl-dev
    [ "$architecture" = "$(dpkg --print-architecture)" ] || musl=musl-dev:$architecture
    echo "/usr/src/gcc-$major gcc-$major-source"
    echo "/usr/lib/${gnu_type%-gnu}-musl/libc.a $musl"
}

packages() {
    { rows "$@"; case " $* " in *" release "*) release_rows ;; esac; } |
        awk '!seen[$2]++ { print $2 }'
}

missing() {
    { rows "$@"; case " $* " in *" release "*) release_rows ;; esac; } |
        while read -r tool package; do
            case $tool in
                /*) [ -e "$tool" ] || echo "$tool (apt-get install $package)" ;;
                *) command -v "$tool" >/dev/null || echo "$tool (apt-get install $package)" ;;
            esac
        done
}

[ $# -ge 1 ] || die "usage: toolchain.sh facts|owner|packages|missing ..."
command=$1
shift
case $command in
    facts | owner | packages | missing) "$command" "$@" ;;
    *) die "usage: toolchain.sh facts|owner|packages|missing ..." ;;
esac
