#!/usr/bin/env bash
# A tree configured for a compiler that is not there yet (the clang preset's, before clang is
# installed) stops before CMake looks for it, saying so in exactly these words, with the command
# that installs it where the table knows one (clang++'s); and configures once it is there. On a
# PATH of this machine's commands but clang's.
# Usage: configure-again.sh CMAKE SOURCE_DIR COMPILER
set -euo pipefail
. "$(dirname "$0")/../packaging/helpers.sh"
[ $# -eq 3 ] || { echo "usage: $0 CMAKE SOURCE_DIR COMPILER" >&2; exit 2; }
cmake=$1 source=$2 compiler=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"
IFS=: read -ra folders <<<"$PATH"
for folder in "${folders[@]}"; do
    for tool in "$folder"/*; do
        case ${tool##*/} in clang*) continue ;; esac
        [ -x "$tool" ] && [ ! -e "$work/bin/${tool##*/}" ] && ln -s "$tool" "$work/bin/${tool##*/}" || true
    done
done
# configure COMPILER: the log of a configure for it, in $work/log.
configure() {
    PATH=$work/bin "$cmake" -S "$source" -B "$work/tree-$1" -G Ninja -DBUILD_TESTING=OFF \
        -DCMAKE_CXX_COMPILER="$1" >"$work/log" 2>&1
}
# said COMPILER HINT: the configure for COMPILER fails, its error exactly that there is none,
# then HINT's lines, if any.
said() {
    local expected
    if configure "$1"; then fail "configured without $1"; fi
    expected="  There is no $1 here, the C++ compiler of this configuration${2:+:}"
    [ -z "$2" ] || expected+=$'\n\n'"    $2"
    [ "$(sed -n '/^CMake Error/,/^-- Configuring incomplete/p' "$work/log" | sed '1d;$d' |
        sed -e :a -e '/^\n*$/{$d;N;ba' -e '}')" = "$expected" ] ||
        fail "the configure for $1 does not say, exactly:" "$expected" "but:" "$(cat "$work/log")"
}
said later-c++ ""
said clang++ "$(PATH=$work/bin sh "$source/runtime/toolchain.sh" as-root)apt-get install clang"
ln -s "$compiler" "$work/bin/later-c++"
configure later-c++ || fail "a configure with the compiler there failed:" "$(cat "$work/log")"
