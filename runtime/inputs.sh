#!/bin/sh
# Prints what the runtime for TARGET, built with CXX, is made of: this recipe's own files and the
# exact Debian packages of the GCC source, the compilers, the binary tools and musl. Two
# runtimes with the same inputs are the same bytes (packaging/check.sh builds one twice to see),
# so a build may reuse one whose inputs match instead of building it again.
# Usage: runtime/inputs.sh TARGET [CXX]
set -eu
[ $# -ge 1 ] && [ $# -le 2 ] || { echo "usage: $0 TARGET [CXX]" >&2; exit 2; }
target=$1
here=$(dirname "$(realpath "$0")")
facts=$("$here/toolchain.sh" facts "$target" ${2:+"$2"})
fact() { printf '%s\n' "$facts" | sed -n "s/^$1=//p"; }
cc=$(fact cc)
echo "target $target"
(cd "$here" && sha256sum build-libstdc++.sh dl-find-object.c inputs.sh toolchain.sh ./*.diff)
"$here/toolchain.sh" owner "$(fact gcc_tarball)" "$(fact cxx)" "$cc" \
    "$("$cc" -print-file-name=include)/stddef.h" "$("$cc" -print-file-name=libgcc_eh.a)" \
    "$(command -v "$(fact gnu_type)-ar")" "$(fact musl_lib)/libc.a" |
    awk '{ print $2, $4 }' | sort -u
