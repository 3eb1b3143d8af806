#!/usr/bin/env bash
# Runs COMMAND with sh, as root, in a clone of this commit (/src) in a clean Debian SUITE
# system of this machine's architecture, of priority required and the packages of runtime/toolchain.sh's
# GROUPS, made with mmdebstrap from the archive its defaults name: so that what COMMAND finds
# is what the table names, whatever this machine has installed. Each --with DIR (a folder of
# this checkout, such as build/release-folder) is there too, at the same place, read-only; each
# --into DIR too, writable, for what COMMAND makes.
#
# The system is kept in the scripts' cache, made anew when what makes it changes (this script,
# the groups' packages), and each run works on a copy of it that goes with the run.
# Usage: packaging/in-system.sh [--with DIR | --into DIR]... SUITE GROUP[,GROUP...] COMMAND   (as root)
set -euo pipefail
self=$(realpath "$0")
usage="usage: $0 [--with DIR | --into DIR]... SUITE GROUP[,GROUP...] COMMAND   (SUITE: a Debian release, such as bookworm; GROUP: of runtime/toolchain.sh's table)"
cd "$(dirname "$self")/.."
. packaging/scripts.sh
fail() {
    printf '%s\n' "$0: $1" "${@:2}" >&2
    exit 1
}
arguments=("$@")
with=() into=()
while [ "${1:-}" = --with ] || [ "${1:-}" = --into ]; do
    [ $# -ge 2 ] || { echo "$usage" >&2; exit 2; }
    [ -d "$2" ] || fail "no folder $2"
    dir=$(realpath --relative-to=. "$2")
    case $dir in ..* | /*) fail "$2 is not inside $PWD" ;; esac
    if [ "$1" = --with ]; then with+=("$dir"); else into+=("$dir"); fi
    shift 2
done
[ $# -eq 3 ] || { echo "$usage" >&2; exit 2; }
suite=$1 groups=$2 command=$3
read -ra names <<<"${groups//,/ }"
[ ${#names[@]} -gt 0 ] || { echo "$usage" >&2; exit 2; }
# The release group's compiler, musl and GCC source are the suite's own, which only its archive
# can tell: with the rest of the groups' packages (and dpkg-dev, which toolchain.sh asks) there,
# the system's own toolchain.sh names them, and they are installed too.
others=() hooks=() inputs=()
for name in "${names[@]}"; do [ "$name" = release ] || others+=("$name"); done
if [ ${#others[@]} -lt ${#names[@]} ]; then
    packages=$(runtime/toolchain.sh packages "${others[@]}"; echo dpkg-dev)
    inputs=(runtime/toolchain.sh packaging/architectures)
    hooks=(--customize-hook='mkdir -p "$1/tmp/toolchain/runtime" "$1/tmp/toolchain/packaging"'
        --customize-hook="copy-in $PWD/runtime/toolchain.sh /tmp/toolchain/runtime"
        --customize-hook="copy-in $PWD/packaging/architectures /tmp/toolchain/packaging"
        --customize-hook="chroot \"\$1\" sh -c 'apt-get install -q -y --no-install-recommends \$(sh /tmp/toolchain/runtime/toolchain.sh packages ${names[*]}) && rm -r /tmp/toolchain'")
else
    packages=$(runtime/toolchain.sh packages "${names[@]}")
fi
[ -n "$packages" ] || fail "runtime/toolchain.sh knows no package of the groups $groups"
[ "$(id -u)" = 0 ] || fail "run it as root: it makes a Debian system"
missing=$(runtime/toolchain.sh missing system | paste -sd ' ')
[ -z "$missing" ] || fail "needs $missing"
[ "$(git rev-parse --show-toplevel 2>/dev/null)" = "$PWD" ] || fail "$PWD is not a git checkout"

contain "$self" "${arguments[@]}"
step() { printf -- '-- %s %s: %s\n' "$(date +%T)" "$suite" "$*"; }

cached_system "$suite-${groups//,/-}" "$self" "${inputs[@]}" -- --variant=required \
    --include="$(printf '%s\n' "$packages" | paste -sd ,)" \
    --customize-hook='ln -sf ../proc/self/mounts "$1/etc/mtab"' "${hooks[@]}" \
    "$suite"
mounted_copy
git clone -q --no-hardlinks . "$root/src"
for dir in "${with[@]}" "${into[@]}"; do
    mkdir -p "$root/src/$dir"
    mount --bind "$dir" "$root/src/$dir"
done
for dir in "${with[@]}"; do
    mount -o remount,bind,ro "$root/src/$dir"
done
step "$command"
in_system "$root" "cd /src && $command"
