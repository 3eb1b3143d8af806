#!/bin/sh
# Copies PREBUILT to PREFIX when it was made from the same inputs as a runtime built here would
# be, and builds the runtime in PREFIX otherwise.
# Usage: runtime/prebuilt-or-build.sh TARGET PREFIX CXX [PREBUILT]
set -eu
here=$(dirname "$0")
target=$1
prefix=$2
cxx=$3
prebuilt=${4:-}
if [ -n "$prebuilt" ] && [ -f "$prebuilt/inputs" ] &&
    "$here/inputs.sh" "$target" "$cxx" | cmp -s - "$prebuilt/inputs"; then
    rm -rf "$prefix"
    mkdir -p "$(dirname "$prefix")"
    cp -R "$prebuilt" "$prefix"
    echo "$prefix: copied from $prebuilt, made from the same inputs"
else
    "$here/build-libstdc++.sh" "$target" "$prefix" "$cxx"
fi
