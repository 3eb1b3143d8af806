#!/usr/bin/env bash
# Builds and tests this commit as a user of a fresh Debian SUITE system (trixie, say) would, in
# a system that mmdebstrap makes from the archive its defaults name: there the apt-get lines of
# the README are run as they stand (apt's recommends included), then the README's build and
# test commands, the release workflow and a short start-up benchmark, in a clean clone.
#
# The system made with the README's lines of the day is kept in the scripts' cache, so that the
# next run with the same lines and this same script starts from a copy of it; --fresh makes it
# anew.
# Usage: packaging/on-debian.sh [--fresh] SUITE   (as root)
set -euo pipefail
self=$(realpath "$0")
usage="usage: $0 [--fresh] SUITE   (SUITE: a Debian release, such as trixie)"
fresh=false
if [ "${1:-}" = --fresh ]; then
    fresh=true
    shift
fi
[ $# -eq 1 ] || { echo "$usage" >&2; exit 2; }
suite=$1
cd "$(dirname "$self")/.."
. packaging/scripts.sh
fail() {
    printf '%s\n' "$0: $1" "${@:2}" >&2
    exit 1
}
[ "$(id -u)" = 0 ] || fail "run it as root: it makes a Debian system"
missing=$(runtime/toolchain.sh missing system | paste -sd ' ')
[ -z "$missing" ] || fail "needs $missing"
[ "$(git rev-parse --show-toplevel 2>/dev/null)" = "$PWD" ] || fail "$PWD is not a git checkout"

contain "$self" "$@"
step() { printf -- "-- %s %s: %s\n" "$(date +%T)" "$suite" "$*"; }
prerequisites=$(sed -n '/^```sh$/,/^```$/{ /^sudo apt-get /p }' README.md)
key=$(printf '%s\n%s\n' "$prerequisites" "$(cat "$self")" | sha256sum | cut -c1-16)
system=$cache/$suite-$key
mkdir -p "$cache"
work=$(mktemp -d)
on_exit 'removed "$work"'
if $fresh || [ ! -d "$system" ]; then
    rm -rf --one-file-system "$cache/$suite-"*
    on_exit 'removed "$system.new"'
    step "a new system, with mmdebstrap, and the README's apt-get lines"
    printf '%s\n' "$prerequisites"
    # Not a terminal: apt takes yes for an answer, as a user at one would give it.
    printf '%s\n' "$prerequisites" >"$work/prerequisites.sh"
    mmdebstrap --quiet --variant=apt --include=sudo --skip=cleanup/apt/lists \
        --customize-hook='echo "APT::Get::Assume-Yes \"true\";" >"$1/etc/apt/apt.conf.d/90yes"' \
        --customize-hook="copy-in $work/prerequisites.sh /root" \
        --customize-hook='chroot "$1" env DEBIAN_FRONTEND=noninteractive sh -eux /root/prerequisites.sh >"$1/root/prerequisites.log" 2>&1 ||
            { tail -n 40 "$1/root/prerequisites.log" >&2; exit 1; }' \
        "$suite" "$system.new" </dev/null >"$work/mmdebstrap.log" 2>&1 ||
        fail "the system could not be made:" "$(tail -n 40 "$work/mmdebstrap.log")"
    grep -h 'newly installed' "$system.new/root/prerequisites.log"
    mv "$system.new" "$system"
else
    step "the system made before with the same README lines: $system"
fi
mount_system "$system" "$work/root"
git clone -q --no-hardlinks . "$work/root/src"
in_system "$work/root" 'cd /src && missing=$(runtime/toolchain.sh missing build test release bench) &&
    { [ -z "$missing" ] || { echo "the README does not install: $missing" >&2; exit 1; }; }'

step "the README's build and test commands, the release workflow and the start-up benchmark's ceilings"
in_system "$work/root" 'cd /src && cmake --workflow --preset dev && cmake --workflow --preset release &&
    bench/startup.sh --quick'
step "passed"
