#!/usr/bin/env bash
# Builds the C++ runtime that the release executables link: libstdc++ for the release's
# architecture, from the GCC source that Debian ships for the GCC of its C++ compiler (its
# gcc-N-source), with Debian's own fixes to it, against Debian's musl for that architecture, all
# as FACTS (a release tree's `toolchain` file, from toolchain.sh facts) names them. Only what
# tarvo and hello need is built: static, no wide characters, no dual ABI, no precompiled headers,
# no filesystem TS. With no wide streams, the streams' start-up skips setting up their facets,
# most of the cost. It is built with POSIX threads, which musl has, on every GCC version alike:
# neither program starts a thread, and newer libstdc++ does not build without them.
#
# PREFIX then holds include/c++, lib/libstdc++.a, lib/dl-find-object.o (see dl-find-object.c)
# and start-files/crtbeginT.o, and in configuration the options that libstdc++ was configured
# with and, on lines of their own, this recipe's patches to it.
# The same inputs give the same bytes, whatever the folders, the user, the time, the umask or
# the locale: PREFIX/inputs names the inputs, so that a copy can be reused.
# Usage: runtime/build-libstdc++.sh FACTS PREFIX
set -euo pipefail
[ $# -eq 2 ] || { echo "usage: $0 FACTS PREFIX" >&2; exit 2; }
facts=$(realpath "$1")
prefix=$(realpath -m "$2")
here=$(dirname "$(realpath "$0")")
fact() { sed -n "s/^$1=//p" "$facts"; }
target=$(fact target)
cxx=$(fact cxx)
cc=$(fact cc)
tarball=$(fact gcc_tarball)
source_dir=${tarball%/*}
musl_include=$(fact musl_include)
musl_lib=$(fact musl_lib)
# Debian's fixes that reach libstdc++ and what it builds from: its updates from GCC's release
# branch, and a header fix. The other patches are about Debian's own packages, other systems
# and the compiler. A version whose patches nobody has looked at is not guessed at.
#
# The emergency pool from which an exception is thrown when malloc fails is a static buffer,
# not a malloc at start-up, which cost a quarter of the programs' start-up (brk, an mmap and
# their page faults): GCC 13 and later have an option for it, and GCC 12 takes this recipe's
# backport of it, gcc-12-static-eh-pool.diff.
#
# The rest of start-up is mostly the classic locale's and the standard streams' set-up, which
# the other patches make leaner, each saying how and why the result is the same (GCC 13 and
# later already find the streams' facets with a static_cast). A patch named for no version
# applies to each.
case $(fact gcc_major) in
    12) fixes=(git-updates cuda-float128)
        own=(gcc-12-static-eh-pool gcc-12-eh-pool-at-first-use gcc-12-classic-locale-facets
            gcc-12-stream-facets-static-cast widen-compare-words widen-constant-table
            ctype-classic-table numpunct-copy-atoms)
        static_pool=() ;;
    14) fixes=(git-updates cuda-float128)
        own=(gcc-14-eh-pool-at-first-use gcc-14-classic-locale-facets widen-compare-words
            widen-constant-table ctype-classic-table numpunct-copy-atoms)
        static_pool=(--enable-libstdcxx-static-eh-pool) ;;
    *) echo "$0: GCC $(fact gcc_major) ($cxx) is not known to this recipe: see which of" \
        "$(fact gcc_patches) reach libstdc++, and add it" >&2; exit 1 ;;
esac
steps=5
step() { echo "runtime: [$1/$steps] $2"; }

export LC_ALL=C TZ=UTC
unset CFLAGS CXXFLAGS CPPFLAGS LDFLAGS MAKEFLAGS
umask 022
work=$prefix.build
rm -rf "$prefix" "$work"
mkdir -p "$work/src" "$work/build"

# The source: the library, libgcc for its thread headers, libiberty for the demangler, and the
# top-level files that configure uses.
step 1 "the source of GCC $(fact gcc_major), from $tarball, with Debian's ${fixes[*]}${own:+ and ${own[*]}}"
top=$(set +o pipefail; tar -tJf "$tarball" | head -n 1)
top=${top%%/*}
members=(libstdc++-v3 libgcc libiberty include config gcc/BASE-VER gcc/DATESTAMP gcc/DEV-PHASE
    config.guess config.sub install-sh ltmain.sh config-ml.in move-if-change missing mkinstalldirs
    depcomp compile ar-lib test-driver)
tar -xJf "$tarball" -C "$work/src" --strip-components=1 \
    --exclude="$top/libstdc++-v3/testsuite/?*/*" "${members[@]/#/$top/}"
for patch in "${fixes[@]}"; do
    awk '/^--- a\/src\// {
             keep = $2 ~ /^a\/src\/(libstdc\+\+-v3|libgcc|libiberty|include)\// ||
                 $2 ~ /^a\/src\/gcc\/(BASE-VER|DATESTAMP|DEV-PHASE)$/
             if ($2 ~ /ChangeLog|\/testsuite\//) keep = 0
         }
         keep' \
        "$(fact gcc_patches)/$patch.diff" >"$work/$patch.diff"
    patch -s -p2 -d "$work/src" <"$work/$patch.diff"
done
for patch in "${own[@]}"; do
    patch -s -p1 -d "$work/src" <"$here/$patch.diff"
done
# libgcc's own build would make this, for the thread model of the compiler (POSIX, on Linux);
# libstdc++'s configure looks for it to tell whether it has threads.
cp "$work/src/libgcc/gthr-posix.h" "$work/src/libgcc/gthr-default.h"

# The host compiler, told to use musl's headers, start files and C library instead of glibc's.
gcc_include=$("$cc" -print-file-name=include)
musl="-nostdinc -isystem $musl_include -isystem $gcc_include -B$musl_lib/ -static"
# Where the build is stays out of the bytes.
maps="-ffile-prefix-map=$work/src=$source_dir -ffile-prefix-map=$work/build=."
# Position-dependent, like the executables that link it: position-independent code keeps every
# vtable, and every other table of addresses, in .data.rel.ro for a loader to relocate, and a
# static executable has no loader. There it is writable data that start-up must fault in, for
# static musl never makes RELRO read-only; position-dependent code has it in .rodata.
flags="-O2 -g0 -fno-pie -fstack-protector-strong -fstack-clash-protection $maps"
cd "$work/build"
options=(--disable-shared --disable-multilib --disable-nls --disable-libstdcxx-pch --disable-wchar_t
    --disable-libstdcxx-dual-abi --disable-libstdcxx-filesystem-ts --enable-libstdcxx-threads
    "${static_pool[@]}")
step 2 "configure for $target: ${options[*]}"
CC="$cc $musl" CXX="$cxx $musl" CFLAGS="$flags" CXXFLAGS="$flags" \
    AR="$(fact ar)" RANLIB="$(fact ranlib)" NM="$(fact nm)" \
    "$work/src/libstdc++-v3/configure" --build="$(gcc -dumpmachine)" --host="$target" \
    --prefix="$prefix" --with-gxx-include-dir="$prefix/include/c++" "${options[@]}" 2>&1 |
    tee configure.log | awk '/^checking / && ++checks % 100 == 0 {
        printf "runtime:   configure, %d checks: %s\n", checks, $0; fflush() }' ||
    { tail -n 30 configure.log >&2; exit 1; }
grep -q '^#define _GLIBCXX_HAS_GTHREADS 1' config.h ||
    { echo "$0: libstdc++ found no POSIX threads:" >&2; grep -A3 'for gthreads' configure.log >&2; exit 1; }
jobs=$(nproc)
number=3
for part in include libsupc++ src; do
    # One line an object, counted against what a dry run says there is to compile.
    total=$(make -n -C "$part" 2>/dev/null | grep -c -- '--mode=compile' || true)
    step $number "$part, $total objects"
    number=$((number + 1))
    make -j"$jobs" -C "$part" 2>&1 | tee "$part.log" |
        awk -v part="$part" -v total="$total" '/--mode=compile/ {
            file = $NF; sub(/.*\//, "", file)
            printf "runtime:   %s [%d/%d] %s\n", part, ++made, total, file; fflush() }' ||
        { echo "$0: building $part failed:" >&2; tail -n 30 "$part.log" >&2; exit 1; }
    make -s -C "$part" install >>"$part.log" 2>&1 || { tail -n 30 "$part.log" >&2; exit 1; }
done
find "$prefix/lib" -name '*.la' -delete
rm -f "$prefix/lib/libsupc++.a"

# See dl-find-object.c. A static link takes crtbeginT.o, which is crtbegin.o made to register the
# unwind tables at start-up; the link finds this one, GCC's crtbegin.o, first.
"$cc" $musl $flags -ffile-prefix-map="$here"=runtime -c "$here/dl-find-object.c" \
    -o "$prefix/lib/dl-find-object.o"
mkdir "$prefix/start-files"
cp "$("$cc" -print-file-name=crtbegin.o)" "$prefix/start-files/crtbeginT.o"

{
    echo "--host=$target ${options[*]}"
    # Each patch with what it does, from the lines that head it.
    for patch in "${own[@]}"; do
        echo "runtime/$patch.diff: $(sed '/^$/q' "$here/$patch.diff" | tr '\n' ' ' | sed 's/ *$//')"
    done
} >"$prefix/configuration"
"$here/inputs.sh" "$facts" >"$prefix/inputs"
rm -rf "$work"
echo "$prefix: libstdc++ for $target"
