#!/usr/bin/env bash
# Builds the C++ runtime that the release executables link: libstdc++ for TARGET (a musl triple
# such as x86_64-linux-musl), from the GCC source that Debian ships in gcc-12-source, with
# Debian's own fixes to it, against Debian's musl for that target. Only what tarvo and hello need
# is built: static, no wide characters, no dual ABI, no precompiled headers, no filesystem TS.
# With no wide streams, the streams' start-up skips setting up their facets, most of the cost.
#
# PREFIX then holds include/c++, lib/libstdc++.a and lib/dl-find-object.o (see
# dl-find-object.c), and in configuration the options that libstdc++ was configured with. The same inputs give the same bytes, whatever the folders, the user, the
# time, the umask or the locale: PREFIX/inputs names the inputs, so that a copy can be reused.
# Usage: runtime/build-libstdc++.sh TARGET PREFIX
set -euo pipefail
[ $# -eq 2 ] || { echo "usage: $0 TARGET PREFIX" >&2; exit 2; }
target=$1
prefix=$(realpath -m "$2")
here=$(dirname "$(realpath "$0")")
arch=${target%%-*}
compiler=$arch-linux-gnu
source_dir=/usr/src/gcc-12
musl_include=/usr/include/$target
musl_lib=/usr/lib/$target
for needed in "$source_dir/gcc-12.2.0-dfsg.tar.xz" "$musl_include/stdio.h" "$musl_lib/libc.a"; do
    [ -e "$needed" ] || { echo "$0: no $needed: install gcc-12-source and musl-dev for $target" >&2; exit 1; }
done
command -v "$compiler-g++" >/dev/null || { echo "$0: no $compiler-g++" >&2; exit 1; }

export LC_ALL=C TZ=UTC
unset CFLAGS CXXFLAGS CPPFLAGS LDFLAGS MAKEFLAGS
umask 022
work=$prefix.build
rm -rf "$prefix" "$work"
mkdir -p "$work/src" "$work/build"

# The source: the library, libgcc for its thread headers, libiberty for the demangler, and the
# top-level files that configure uses. Debian's git-updates and cuda-float128 patches are all
# that it changes in these.
members=(libstdc++-v3 libgcc libiberty include config gcc/BASE-VER gcc/DATESTAMP gcc/DEV-PHASE
    config.guess config.sub install-sh ltmain.sh config-ml.in move-if-change missing mkinstalldirs
    depcomp compile ar-lib test-driver)
tar -xJf "$source_dir/gcc-12.2.0-dfsg.tar.xz" -C "$work/src" --strip-components=1 \
    --exclude='gcc-12.2.0/libstdc++-v3/testsuite/?*/*' "${members[@]/#/gcc-12.2.0/}"
for patch in git-updates cuda-float128; do
    awk '/^--- a\/src\// {
             keep = $2 ~ /^a\/src\/(libstdc\+\+-v3|libgcc|libiberty|include)\// ||
                 $2 ~ /^a\/src\/gcc\/(BASE-VER|DATESTAMP|DEV-PHASE)$/
             if ($2 ~ /ChangeLog|\/testsuite\//) keep = 0
         }
         keep' \
        "$source_dir/debian/patches/$patch.diff" >"$work/$patch.diff"
    patch -s -p2 -d "$work/src" <"$work/$patch.diff"
done

# The host compiler, told to use musl's headers, start files and C library instead of glibc's.
gcc_include=$("$compiler-gcc" -print-file-name=include)
musl="-nostdinc -isystem $musl_include -isystem $gcc_include -B$musl_lib/ -static"
# Where the build is stays out of the bytes.
maps="-ffile-prefix-map=$work/src=/usr/src/gcc-12 -ffile-prefix-map=$work/build=."
flags="-O2 -g0 -fstack-protector-strong -fstack-clash-protection $maps"
cd "$work/build"
options=(--disable-shared --disable-multilib --disable-nls --disable-libstdcxx-pch --disable-wchar_t
    --disable-libstdcxx-dual-abi --disable-libstdcxx-filesystem-ts)
CC="$compiler-gcc $musl" CXX="$compiler-g++ $musl" CFLAGS="$flags" CXXFLAGS="$flags" \
    AR="$compiler-ar" RANLIB="$compiler-ranlib" NM="$compiler-nm" \
    "$work/src/libstdc++-v3/configure" --build="$(gcc -dumpmachine)" --host="$target" \
    --prefix="$prefix" --with-gxx-include-dir="$prefix/include/c++" "${options[@]}" \
    >configure.log 2>&1 || { tail -n 30 configure.log >&2; exit 1; }
jobs=$(nproc)
for part in include libsupc++ src; do
    make -s -j"$jobs" -C "$part" >"$part.log" 2>&1 || { tail -n 30 "$part.log" >&2; exit 1; }
    make -s -C "$part" install >>"$part.log" 2>&1 || { tail -n 30 "$part.log" >&2; exit 1; }
done
find "$prefix/lib" -name '*.la' -delete
rm -f "$prefix/lib/libsupc++.a"

# See dl-find-object.c.
"$compiler-gcc" $musl $flags -ffile-prefix-map="$here"=runtime -c "$here/dl-find-object.c" \
    -o "$prefix/lib/dl-find-object.o"

echo "--host=$target ${options[*]}" >"$prefix/configuration"
"$here/inputs.sh" "$target" >"$prefix/inputs"
rm -rf "$work"
echo "$prefix: libstdc++ for $target"
