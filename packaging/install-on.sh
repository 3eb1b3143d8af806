#!/usr/bin/env bash
# Installs a .deb in a Debian SUITE system of its own architecture, which mmdebstrap makes with
# the archive its defaults name, and runs both programs from it: for another architecture's
# package, the system runs under qemu-user, through binfmt_misc (see qemu-binfmt.sh).
# CACHE keeps the downloaded packages.
# Usage: packaging/install-on.sh SUITE DEB [CACHE]   (as root; CACHE: /var/cache/tarvo-hello)
set -euo pipefail
[ $# -ge 2 ] && [ $# -le 3 ] || { echo "usage: $0 SUITE DEB [CACHE]" >&2; exit 2; }
suite=$1
deb=$(realpath "$2")
architecture=$(dpkg-deb -f "$deb" Architecture)
debs=${3:-/var/cache/tarvo-hello}/$suite-$architecture-debs
[ "$(id -u)" = 0 ] || { echo "$0: run it as root" >&2; exit 1; }
command -v mmdebstrap >/dev/null || { echo "$0: needs mmdebstrap (apt-get install mmdebstrap)" >&2; exit 1; }
fail() {
    echo "$0: $*" >&2
    exit 1
}

"$(dirname "$0")/qemu-binfmt.sh" "$architecture"

work=$(mktemp -d)
trap 'rm -rf --one-file-system "$work"' EXIT
mkdir -p "$debs"
mmdebstrap --quiet --variant=apt --architectures="$architecture" --skip=cleanup/apt/lists \
    --setup-hook="mkdir -p \"\$1/var/cache/apt/archives\" && mount --bind '$debs' \"\$1/var/cache/apt/archives\"" \
    --customize-hook='umount "$1/var/cache/apt/archives"' \
    "$suite" "$work/system" </dev/null
cp "$deb" "$work/system/tmp/"
output=$(unshare --mount --fork chroot "$work/system" sh -euc '
    dpkg -i "/tmp/$1" >/dev/null
    [ "$(dpkg --print-architecture)" = "$2" ]
    tarvo
    printf "3\n4\n" | hello' sh "${deb##*/}" "$architecture") || fail "${deb##*/} does not install and run on $suite $architecture"
expected=$'Hello vostrand\n5\nhi\nsum of array is: 21\ninput the first number \ninput the second number \nresult is: 7\nHello C++ '
[ "$output" = "$expected" ] || fail "on $suite $architecture, the programs wrote:" "$output"
echo "${deb##*/}: installed on $suite $architecture, and both programs run"
