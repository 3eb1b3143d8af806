#!/usr/bin/env bash
# Builds and checks the release of this commit in a fresh Debian SUITE system (trixie, say),
# which mmdebstrap makes from the archive its defaults name: there the README's apt-get lines
# are run as they stand (apt's recommends included), then the release workflow and
# packaging/check.sh, in a clean clone. The packages downloaded are kept in CACHE for the next
# run, and the system is removed at the end.
# Usage: packaging/on-debian.sh SUITE [CACHE]   (as root; CACHE: /var/cache/tarvo-hello/SUITE)
set -euo pipefail
cd "$(dirname "$0")/.."
[ $# -ge 1 ] && [ $# -le 2 ] || { echo "usage: $0 SUITE [CACHE]" >&2; exit 2; }
suite=$1
cache=${2:-/var/cache/tarvo-hello/$suite}
command -v mmdebstrap >/dev/null || { echo "$0: needs mmdebstrap (apt-get install mmdebstrap)" >&2; exit 1; }
[ "$(id -u)" = 0 ] || { echo "$0: run it as root" >&2; exit 1; }

mkdir -p "$cache"
system=$(mktemp -d /var/tmp/tarvo-hello-"$suite".XXXXXX)
trap 'rm -rf --one-file-system "$system"' EXIT
step() { printf -- "-- %s %s: %s\n" "$(date +%T)" "$suite" "$*"; }

step "a new system, with mmdebstrap"
# The package lists stay, as on an installed system; the downloaded packages go to the cache.
mmdebstrap --quiet --variant=apt --include=sudo --skip=cleanup/apt/lists,download/empty \
    --setup-hook="mkdir -p \"\$1/var/cache/apt/archives\" && mount --bind '$cache' \"\$1/var/cache/apt/archives\"" \
    --customize-hook='umount "$1/var/cache/apt/archives"' \
    "$suite" "$system" </dev/null
# Not a terminal: apt takes yes for an answer, as a user at one would give it.
printf 'APT::Get::Assume-Yes "true";\n' >"$system/etc/apt/apt.conf.d/90tarvo-hello-yes"
git clone -q --no-hardlinks . "$system/src"

# in_system COMMAND: runs COMMAND with sh in the system, with its own /proc, this machine's
# devices (a terminal for the tests, FUSE for check.sh) and the package cache.
in_system() {
    unshare --mount --fork sh -c '
        mount -t proc proc "$1/proc" && mount --rbind /dev "$1/dev" &&
        mount --bind "$2" "$1/var/cache/apt/archives" &&
        exec chroot "$1" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 \
            DEBIAN_FRONTEND=noninteractive CI=true sh -euc "$3"' sh "$system" "$cache" "$1"
}

step "the README's apt-get lines"
sed -n '/^```sh$/,/^```$/{ /^sudo apt-get /p }' README.md >"$system/src/prerequisites.sh"
cat "$system/src/prerequisites.sh"
in_system 'cd /src && { sh -eux prerequisites.sh >/var/log/prerequisites.log 2>&1 ||
        { tail -n 40 /var/log/prerequisites.log >&2; exit 1; }; } &&
    grep -E "newly installed" /var/log/prerequisites.log && rm prerequisites.sh &&
    missing=$(runtime/toolchain.sh missing build test release check) &&
    { [ -z "$missing" ] || { echo "the README does not install: $missing" >&2; exit 1; }; }'

step "the release workflow and packaging/check.sh"
# check.sh builds as this user too, and fuse's fusermount reads /etc/mtab, which a system made
# this way lacks.
in_system 'useradd --system --user-group --no-create-home --home-dir /nonexistent builder &&
    ln -sf ../proc/self/mounts /etc/mtab &&
    cd /src && cmake --workflow --preset release && packaging/check.sh'
step "passed"
