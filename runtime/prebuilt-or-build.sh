#!/bin/sh
# Leaves the runtime in PREFIX as it is when it was made from the inputs that one built now would
# have; else copies PREBUILT there when that was; else builds it in PREFIX.
# Usage: runtime/prebuilt-or-build.sh FACTS PREFIX [PREBUILT]   (FACTS: see inputs.sh)
set -eu
[ $# -ge 2 ] && [ $# -le 3 ] || { echo "usage: $0 FACTS PREFIX [PREBUILT]" >&2; exit 2; }
here=$(dirname "$0")
facts=$1
prefix=$2
prebuilt=${3:-}
inputs=$("$here/inputs.sh" "$facts")
if [ -f "$prefix/inputs" ] && [ "$inputs" = "$(cat "$prefix/inputs")" ]; then
    touch "$prefix/inputs"
    echo "$prefix: made from the same inputs"
elif [ -n "$prebuilt" ] && [ -f "$prebuilt/inputs" ] && [ "$inputs" = "$(cat "$prebuilt/inputs")" ]; then
    rm -rf "$prefix"
    mkdir -p "$(dirname "$prefix")"
    cp -R "$prebuilt" "$prefix"
    echo "$prefix: copied from $prebuilt, made from the same inputs"
else
    "$here/build-libstdc++.sh" "$facts" "$prefix"
fi
