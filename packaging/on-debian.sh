#!/usr/bin/env bash
# Builds and checks the release of this commit in a fresh Debian SUITE system (trixie, say),
# which mmdebstrap makes from the archive its defaults name: there the apt-get lines of the README
# and HACKING.md are run as they stand (apt's recommends included), then the release workflow,
# packaging/check.sh and a short start-up benchmark, in a clean clone.
#
# CACHE keeps the packages downloaded, and the system made with the README's lines of the day,
# so that the next run with the same lines and this same script starts from it; only the clean
# clone and what is built in it are new each time. --fresh makes the system anew.
# Usage: packaging/on-debian.sh [--fresh] SUITE [CACHE]
#   (as root; CACHE: /var/cache/tarvo-hello/SUITE)
set -euo pipefail
script=$(realpath "$0")
cd "$(dirname "$script")/.."
fresh=false
if [ "${1:-}" = --fresh ]; then
    fresh=true
    shift
fi
[ $# -ge 1 ] && [ $# -le 2 ] || { echo "usage: $0 [--fresh] SUITE [CACHE]" >&2; exit 2; }
suite=$1
cache=${2:-/var/cache/tarvo-hello/$suite}
command -v mmdebstrap >/dev/null || { echo "$0: needs mmdebstrap (apt-get install mmdebstrap)" >&2; exit 1; }
[ "$(id -u)" = 0 ] || { echo "$0: run it as root" >&2; exit 1; }
step() { printf -- "-- %s %s: %s\n" "$(date +%T)" "$suite" "$*"; }

prerequisites=$(sed -n '/^```sh$/,/^```$/{ /^sudo apt-get /p }' README.md HACKING.md)
key=$(printf '%s\n%s\n' "$prerequisites" "$(cat "$script")" | sha256sum | cut -c1-16)
debs=$cache/debs
system=$cache/system-$key
mkdir -p "$debs"
if $fresh || [ ! -f "$system/.made" ]; then
    rm -rf --one-file-system "$cache"/system-*
    # A system that is not finished is not kept.
    trap 'rm -rf --one-file-system "$system"' EXIT

    step "a new system, with mmdebstrap"
    # The package lists stay, as on an installed system; the downloaded packages go to the cache.
    mmdebstrap --quiet --variant=apt --include=sudo --skip=cleanup/apt/lists,download/empty \
        --setup-hook="mkdir -p \"\$1/var/cache/apt/archives\" && mount --bind '$debs' \"\$1/var/cache/apt/archives\"" \
        --customize-hook='umount "$1/var/cache/apt/archives"' \
        "$suite" "$system" </dev/null
    # Not a terminal: apt takes yes for an answer, as a user at one would give it.
    printf 'APT::Get::Assume-Yes "true";\n' >"$system/etc/apt/apt.conf.d/90tarvo-hello-yes"
fi
rm -rf --one-file-system "$system/src"
git clone -q --no-hardlinks . "$system/src"

# in_system COMMAND: runs COMMAND with sh in the system, with its own /proc, this machine's
# devices (a terminal for the tests, FUSE for check.sh) and the package cache.
in_system() {
    unshare --mount --fork sh -c '
        mount -t proc proc "$1/proc" && mount --rbind /dev "$1/dev" &&
        mount --bind "$2" "$1/var/cache/apt/archives" &&
        exec chroot "$1" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 \
            DEBIAN_FRONTEND=noninteractive CI=true sh -euc "$3"' sh "$system" "$debs" "$1"
}

if [ ! -f "$system/.made" ]; then
    step "the README's apt-get lines"
    printf '%s\n' "$prerequisites" | tee "$system/root/prerequisites.sh"
    in_system '{ sh -eux /root/prerequisites.sh >/var/log/prerequisites.log 2>&1 ||
            { tail -n 40 /var/log/prerequisites.log >&2; exit 1; }; } &&
        grep -E "newly installed" /var/log/prerequisites.log'
    # check.sh builds as this user too, and fuse's fusermount reads /etc/mtab, which a system
    # made this way lacks.
    in_system 'useradd --system --user-group --no-create-home --home-dir /nonexistent builder &&
        ln -sf ../proc/self/mounts /etc/mtab'
    touch "$system/.made"
    trap - EXIT
else
    step "the system made before with the same README lines: $system"
fi
in_system 'cd /src && missing=$(runtime/toolchain.sh missing build test release check bench) &&
    { [ -z "$missing" ] || { echo "the README does not install: $missing" >&2; exit 1; }; }'

step "the release workflow, packaging/check.sh and the start-up benchmark's ceilings"
in_system 'cd /src && cmake --workflow --preset release && packaging/check.sh && bench/startup.sh --quick'
# The tree stays until the next run, for bench/startup-order.sh to trace this system's release.
step "passed"
