#!/bin/sh
# Prints what the runtime for TARGET is made of: this recipe's own files and the exact Debian
# packages of the source, the compiler, the binary tools and musl. Two runtimes with the same
# inputs are the same bytes (packaging/check.sh builds one twice to see), so a build may reuse
# one whose inputs match instead of building it again.
# Usage: runtime/inputs.sh TARGET
set -eu
[ $# -eq 1 ] || { echo "usage: $0 TARGET" >&2; exit 2; }
target=$1
here=$(dirname "$(realpath "$0")")
compiler=${target%%-*}-linux-gnu
echo "target $target"
(cd "$here" && sha256sum build-libstdc++.sh dl-find-object.c inputs.sh)
for file in /usr/src/gcc-12/gcc-12.2.0-dfsg.tar.xz "$(command -v "$compiler-g++")" \
    "$(command -v "$compiler-gcc")" "$("$compiler-gcc" -print-file-name=include)/stddef.h" \
    "$("$compiler-gcc" -print-file-name=libgcc_eh.a)" "$(command -v "$compiler-ar")" \
    "/usr/lib/$target/libc.a"; do
    dpkg-query -S "$(realpath "$file")" | sed 's/: \/.*//; s/, /\n/g'
done | sort -u | xargs dpkg-query -W -f '${binary:Package} ${Version}\n'
