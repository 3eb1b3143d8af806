#!/bin/sh
# What the release is built with, asked of dpkg, the compilers and the archive: the one place that
# knows the toolchain's names, versions, paths and packages. Everything else reads what it prints,
# as a release tree keeps it in its `toolchain` file. The release is for a Debian architecture:
# ARCHITECTURE in the environment (one of packaging/architectures), or else this machine's; with
# RELEASE_TESTS=OFF there, for a tree without tests, which needs no emulator.
#
#   toolchain.sh target
#       NAME=VALUE lines that need nothing installed: the architecture and this machine's, whether
#       that is a cross build, the architecture's row of packaging/architectures, and what
#       dpkg-architecture says of it: its GNU type, whose compilers and binary tools are Debian's
#       TYPE-g++, TYPE-gcc, TYPE-objcopy and so on, musl's target, and the emulator that runs its
#       programs on this machine.
#   toolchain.sh facts
#       The target's lines, then the toolchain's: those tools and libraries where they are, the
#       GCC version with its gcc-N-source tarball and Debian patches, musl's headers and libc.a,
#       and a "tool=FILE PACKAGE ARCHITECTURE VERSION SOURCE SOURCE_VERSION" line for each tool
#       and library that goes into the bytes. Fails, naming everything that the release group
#       lacks with its packages, when anything is missing.
#   toolchain.sh owner FILE...
#       For each FILE, the installed package that owns it, right with dpkg's diversions:
#       "FILE PACKAGE ARCHITECTURE VERSION SOURCE SOURCE_VERSION", where PACKAGE carries its
#       architecture when dpkg needs one to tell it apart (as ${binary:Package}).
#   toolchain.sh packages GROUP...
#       The Debian packages that the GROUPs need, one a line (see the table below).
#   toolchain.sh missing GROUP...
#       What those groups need and this machine lacks, as "TOOL (apt-get install PACKAGE)" lines,
#       with sudo before apt-get where a user would need it.
#   toolchain.sh hint GROUP...
#       The same in one line that a hint ends with, "TOOL, TOOL: apt-get install PACKAGE...", one
#       command for them all; nothing where nothing is missing.
#   toolchain.sh groups
#       The groups of the table, one a line.
#   toolchain.sh as-root
#       What a hint puts before a command that needs root: "sudo ", or nothing for root's own.
#   toolchain.sh architectures
#       The architectures the release is made for, one a line.
#   toolchain.sh row NAME
#       The value of NAME in the row of packaging/architectures of the architecture (ARCHITECTURE
#       in the environment, or else this machine's), or nothing; it needs no dpkg-dev.
#   toolchain.sh suites
#       The Debian releases it is built on (packaging/suites), the newest first: the release is
#       made on the first.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
list=$here/../packaging/architectures
suites=$here/../packaging/suites

die() {
    echo "toolchain.sh: $*" >&2
    exit 1
}

# GROUP[,GROUP...] TOOL PACKAGE: TOOL is a command, or an absolute path that must exist.
#   build: the programs; test: their tests; clang: the clang preset and the sources' checks;
#   release: the release presets and their packages (with the target's own, below);
#   check: packaging/check.sh; compare: packaging/native-build.sh's comparison; distribution: packaging/distribution-build.sh; bench: the
#   start-up benchmark; system: packaging/in-system.sh, which makes and enters the Debian
#   systems that the other scripts run in; install: a system of another architecture, under
#   qemu-user; machine: what a new CI machine has; boot: boot-kernels.sh's system, which boots
#   each architecture's kernels under qemu-system, with the qemu-system of each that
#   packaging/architectures names.
table() {
    cat <<'TABLE'
build git git
build cmake cmake
build ninja ninja-build
build g++ g++
test /usr/include/gtest/gtest.h libgtest-dev
test strace strace
test prlimit util-linux
test bats bats
clang clang++ clang
clang clang-format clang-format
clang clang-tidy clang-tidy
release ld.lld lld
release dpkg-deb dpkg
release dpkg-architecture dpkg-dev
release make make
release patch patch
release xz xz-utils
release gzip gzip
release tar tar
check lintian lintian
check bats bats
check man man-db
check reprotest reprotest
check,compare diffoscope diffoscope-minimal
check disorderfs disorderfs
check faketime faketime
check sudo sudo
check /usr/bin/python3 python3
check /usr/lib/python3/dist-packages/debian/copyright.py python3-debian
distribution dpkg-buildflags dpkg-dev
distribution readelf binutils
distribution man man-db
bench valgrind valgrind
bench perf linux-perf
bench cc gcc
bench strip binutils
bench setarch util-linux
system git git
system mmdebstrap mmdebstrap
system unshare util-linux
install readelf binutils
install dpkg-architecture dpkg-dev
boot cpio cpio
boot readelf binutils
install arch-test arch-test
install qemu-aarch64-static qemu-user-static
machine git git
TABLE
}

# The rows of the groups given, as "TOOL PACKAGE"; the release group also has the target's, and
# the boot group each architecture's qemu-system.
rows() {
    table | awk -v groups=" $* " '{
        n = split($1, of, ",")
        for (i = 1; i <= n; i++) if (index(groups, " " of[i] " ")) { print $2, $3; next }
    }'
    case " $* " in *" release "*) target_rows ;; esac
    case " $* " in *" boot "*) boot_rows ;; esac
}

# qemu=PACKAGE:PROGRAM,OPTION... of each architecture's row, as "PROGRAM PACKAGE".
boot_rows() {
    for architecture in $(architectures); do
        ARCHITECTURE=$architecture row qemu | sed -n 's/^\([^:]*\):\([^,]*\).*/\2 \1/p'
    done
}

groups() {
    table | awk '{ n = split($1, of, ","); for (i = 1; i <= n; i++) if (!seen[of[i]]++) print of[i] }'
}

# row_of ARCHITECTURE: the words of its row of packaging/architectures after its name.
row_of() {
    sed 's/#.*//' "$list" | awk -v architecture="$1" '$1 == architecture { $1 = ""; print }'
}

# The value of NAME=... in the row of ARCHITECTURE, or of this machine's architecture.
row() {
    row=$(row_of "${ARCHITECTURE:-$(dpkg --print-architecture)}")
    field "$1" ""
}

architectures() {
    sed 's/#.*//' "$list" | awk 'NF { print $1 }'
}

suites() {
    sed 's/#.*//' "$suites" | awk 'NF { print $1 }'
}

# Sets what is known of the architecture before anything is installed but dpkg-dev.
describe() {
    build=$(dpkg --print-architecture) || die "the release is made on Debian, with dpkg"
    command -v dpkg-architecture >/dev/null ||
        die "the release needs dpkg-architecture ($(as_root)apt-get install dpkg-dev)"
    architecture=${ARCHITECTURE:-$build}
    # CC=false, or dpkg-architecture would compare the type with that of the C compiler in use.
    listing=$(CC=false dpkg-architecture -a "$architecture" 2>/dev/null) ||
        die "dpkg knows no architecture $architecture; the release is made for $(architectures | paste -sd ' ')"
    architectures | grep -qx -- "$architecture" ||
        die "the release is made for $(architectures | paste -sd ' ') (packaging/architectures), not for $architecture"
    gnu_type=$(printf '%s\n' "$listing" | sed -n 's/^DEB_HOST_GNU_TYPE=//p')
    gnu_cpu=$(printf '%s\n' "$listing" | sed -n 's/^DEB_HOST_GNU_CPU=//p')
    row=$(row_of "$architecture")
    machine=$(field machine "$gnu_cpu")
    # The addresses below the program (lld's base: 2 MiB on x86-64 and 64-bit ARM) and qemu's 8 MiB
    # guest stack, rounded up.
    reserve=$(field reserve 16777216)
    max_page=$(field page 4096)
    # Debian's musl-dev keeps its headers and libraries in folders of musl's own triple.
    target=$gnu_cpu-linux-musl
    if [ "$architecture" = "$build" ]; then
        cross=false emulator= compiler_package=g++ musl_package=musl-dev
    else
        cross=true emulator=qemu-$machine-static musl_package=musl-dev:$architecture
        compiler_package=g++-$(printf '%s' "$gnu_type" | tr _ -)
    fi
}

# field NAME DEFAULT: the value of NAME=... in the architecture's row
field() {
    value=$2
    for word in $row; do
        case $word in "$1"=*) value=${word#*=} ;; esac
    done
    echo "$value"
}

# The major number of the GCC of the target's compiler: asked of it, or, when it is not installed,
# of the package that would install it.
gcc_major() {
    if command -v "$gnu_type-g++" >/dev/null; then
        major=$("$gnu_type-g++" -dumpversion) || die "$gnu_type-g++ does not run"
        echo "${major%%.*}"
    else
        apt-cache depends "$compiler_package" 2>/dev/null |
            sed -n 's/^ *Depends: g++-\([0-9][0-9]*\)\(-.*\)\{0,1\}$/\1/p' | head -n 1
    fi
}

# The target's own rows of the release group: its compiler, musl for it and the GCC source, and
# for another architecture the emulator. Without dpkg-architecture, which the release group's own
# row names, this machine's are still named, so that one install brings them all: its compiler's
# type stands for the architecture's (a cross build's need it, and come after).
target_rows() {
    if command -v dpkg-architecture >/dev/null; then
        describe
    elif [ -z "${ARCHITECTURE:-}" ] || [ "$ARCHITECTURE" = "$(dpkg --print-architecture)" ]; then
        gnu_type=$(g++ -dumpmachine 2>/dev/null || echo "$(uname -m)-linux-gnu")
        target=${gnu_type%%-*}-linux-musl compiler_package=g++ musl_package=musl-dev emulator=
    else
        return 0
    fi
    echo "$gnu_type-g++ $compiler_package"
    echo "/usr/lib/$target/libc.a $musl_package"
    # The emulator only runs the tests: a tree without them (RELEASE_TESTS=OFF) needs none.
    [ -z "$emulator" ] || [ "${RELEASE_TESTS:-ON}" = OFF ] || echo "$emulator qemu-user-static"
    major=$(gcc_major)
    [ -z "$major" ] || echo "/usr/src/gcc-$major gcc-$major-source"
}

target() {
    describe
    cat <<TARGET
architecture=$architecture
build_architecture=$build
cross=$cross
gnu_type=$gnu_type
machine=$machine
target=$target
emulator=$emulator
emulator_reserve=$reserve
max_page=$max_page
TARGET
}

facts() {
    lack release
    if [ -n "$tools" ]; then
        sudo=$(as_root)
        hint=
        if command -v dpkg-architecture >/dev/null; then
            describe
            if $cross && ! dpkg --print-foreign-architectures | grep -qx "$architecture" &&
                printf '%s\n' "$packages" | grep -q ":$architecture"; then
                hint="${sudo}dpkg --add-architecture $architecture && ${sudo}apt-get update && "
            fi
        fi
        die "the release for ${architecture:-this machine} needs $tools: ${hint}${sudo}apt-get install $packages"
    fi
    describe
    for tool in g++ gcc as ar ranlib nm objcopy strip readelf objdump; do
        command -v "$gnu_type-$tool" >/dev/null || die "no $gnu_type-$tool, which $compiler_package installs"
    done
    cxx=$(command -v "$gnu_type-g++")
    cc=$(command -v "$gnu_type-gcc")
    # Debian's C and C++ compilers of a type are of one GCC; the runtime needs both.
    [ "$("$cc" -dumpfullversion)" = "$("$cxx" -dumpfullversion)" ] ||
        die "$cc and $cxx are not the same GCC: $("$cc" -dumpfullversion) and $("$cxx" -dumpfullversion)"
    [ "$("$cxx" -dumpmachine)" = "$gnu_type" ] || die "$cxx builds for $("$cxx" -dumpmachine), not $gnu_type"
    major=$(gcc_major)
    source_package=gcc-$major-source
    tarball=$(dpkg-query -L "$source_package" 2>/dev/null |
        grep -E "^/usr/src/gcc-$major/gcc-[0-9.]+(-dfsg)?\.tar\.xz$" || true)
    [ -n "$tarball" ] || die "$source_package has no GCC tarball under /usr/src/gcc-$major"
    patches=${tarball%/*}/patches
    [ -d "$patches" ] || patches=${tarball%/*}/debian/patches
    musl_lib=/usr/lib/$target
    musl_include=/usr/include/$target
    [ -f "$musl_include/stdio.h" ] || die "no $musl_include/stdio.h, which $musl_package installs"
    target
    # The tools, each a fact of its own, which the toolchain file and the recipe take from here
    # alone, and each owned below: none can be used without its package in the facts.
    tools=$(
        echo "cxx=$cxx"
        echo "cc=$cc"
        for tool in as ar ranlib nm objcopy strip readelf objdump; do
            echo "$tool=$(command -v "$gnu_type-$tool")"
        done
        echo "lld=$(command -v ld.lld)"
    )
    printf '%s\n' "$tools"
    cat <<FACTS
gcc_major=$major
gcc_source_package=$source_package
gcc_tarball=$tarball
gcc_patches=$patches
musl_package=$musl_package
musl_include=$musl_include
musl_lib=$musl_lib
FACTS
    # Each tool above, and each part of the compilers and library whose bytes reach the
    # release's; a tool that another package takes over (as binutils-multiarch diverts the binary
    # tools) or a new version of one changes this.
    # shellcheck disable=SC2046
    owner $(printf '%s\n' "$tools" | sed 's/^[a-z_]*=//') \
        "$("$cxx" -print-prog-name=cc1plus)" "$("$cc" -print-prog-name=cc1)" \
        "$("$cc" -print-file-name=include)/stddef.h" "$("$cc" -print-libgcc-file-name)" \
        "$("$cc" -print-file-name=libgcc_eh.a)" "$("$cc" -print-file-name=crtbegin.o)" \
        "$musl_lib/libc.a" "$tarball" | sed 's/^/tool=/'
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

packages() {
    rows "$@" | awk '!seen[$2]++ { print $2 }'
}

# Sets tools and packages to what the groups lack, each list in one line, or to nothing.
lack() {
    lacking=$(missing "$@")
    tools=$(printf '%s\n' "$lacking" | sed -n 's/ (.*)$//p' | paste -sd ',' | sed 's/,/, /g')
    packages=$(printf '%s\n' "$lacking" | sed -n 's/.* install \(.*\))$/\1/p' | sort -u | paste -sd ' ')
}

hint() {
    lack "$@"
    [ -z "$tools" ] || echo "$tools: $(as_root)apt-get install $packages"
}

missing() {
    sudo=$(as_root)
    rows "$@" | while read -r tool package; do
        case $tool in
            /*) [ -e "$tool" ] || echo "$tool (${sudo}apt-get install $package)" ;;
            *) command -v "$tool" >/dev/null || echo "$tool (${sudo}apt-get install $package)" ;;
        esac
    done
}

# What a hint puts before a command that needs root, so that it runs as printed: sudo, but for
# root's own shell (a container's, which may have no sudo).
as_root() {
    if [ "$(id -u)" != 0 ] || [ -n "${SUDO_USER:-}" ]; then printf 'sudo '; fi
}

usage="usage: toolchain.sh target|facts|architectures|suites|groups|as-root|row NAME|owner FILE...|packages GROUP...|missing GROUP...|hint GROUP..."
[ $# -ge 1 ] || die "$usage"
command=$1
shift
case $command in
    target | facts | architectures | suites | groups)
        [ $# -eq 0 ] || die "$usage"
        "$command"
        ;;
    as-root)
        [ $# -eq 0 ] || die "$usage"
        as_root
        ;;
    row)
        [ $# -eq 1 ] || die "$usage"
        row "$1"
        ;;
    owner | packages | missing | hint) "$command" "$@" ;;
    *) die "$usage" ;;
esac
