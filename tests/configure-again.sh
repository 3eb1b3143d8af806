#!/bin/sh
# A tree configured for a compiler that is not there yet (the clang preset's, before clang is
# installed) configures once it is: the first configure stops before CMake looks for it.
# Usage: configure-again.sh CMAKE SOURCE_DIR COMPILER
set -eu
cmake=$1 source=$2 compiler=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"
configure() {
    PATH=$work/bin:$PATH "$cmake" -S "$source" -B "$work/tree" -G Ninja -DBUILD_TESTING=OFF \
        -DCMAKE_CXX_COMPILER=later-c++ >"$work/log" 2>&1
}
if configure; then
    echo "configured without its compiler" >&2
    exit 1
fi
grep -q "There is no later-c++ here" "$work/log" || { cat "$work/log" >&2; exit 1; }
ln -s "$compiler" "$work/bin/later-c++"
configure || { cat "$work/log" >&2; exit 1; }
