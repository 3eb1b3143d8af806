#!/usr/bin/env bash
# Installs a .deb in a Debian SUITE system of its own architecture, which mmdebstrap makes from
# the archive its defaults name, and runs both programs from it: for another architecture's
# package, the system runs under qemu-user through binfmt_misc (qemu-binfmt.sh), whose entry is
# removed again at the end if this made it. The .deb's executables must be for the machine of
# the system's own programs, or an emulator could pass them off as its architecture's. Exits
# with 77, saying why, when the archive lacks packages that such a system needs.
# Usage: packaging/install-on.sh SUITE DEB   (as root)
set -euo pipefail
self=$(realpath "$0")
usage="usage: $0 SUITE DEB   (SUITE: a Debian release, such as trixie; DEB: a tarvo-hello .deb)"
[ $# -eq 2 ] || { echo "$usage" >&2; exit 2; }
suite=$1
deb=$(realpath "$2")
cd "$(dirname "$self")/.."
. packaging/scripts.sh
fail() {
    printf '%s\n' "$0: $1" "${@:2}" >&2
    exit 1
}
[ -f "$deb" ] && architecture=$(dpkg-deb -f "$deb" Architecture 2>/dev/null) ||
    fail "$2 is not a .deb"
[ "$architecture" != all ] || fail "${deb##*/} is for all architectures: its executables are for one"
ARCHITECTURE=$architecture runtime/toolchain.sh target >/dev/null ||
    fail "${deb##*/} is for $architecture, which dpkg does not know"
[ "$(id -u)" = 0 ] || fail "run it as root: it makes a Debian system"
missing=$(runtime/toolchain.sh missing system | paste -sd ' ')
[ -z "$missing" ] || fail "needs $missing"

contain "$self" "$@"
work=$(mktemp -d)
on_exit 'removed "$work"'
registered=$(packaging/qemu-binfmt.sh "$architecture")
[ -z "$registered" ] || on_exit "echo -1 >/proc/sys/fs/binfmt_misc/$registered"
if ! mmdebstrap --variant=apt --architectures="$architecture" "$suite" "$work/system" \
    </dev/null >"$work/mmdebstrap.log" 2>&1; then
    # An archive (a mirror, a proxy) may not carry every architecture: that is no fault of the
    # package, and the status says that it was not tried.
    if missing=$(grep -m 1 -B 1 '404  *Not Found' "$work/mmdebstrap.log"); then
        echo "$0: not tried: the archive lacks packages of $suite $architecture:" "$missing" >&2
        exit 77
    fi
    fail "mmdebstrap could not make a $suite $architecture system:" \
        "$(grep -m 3 '^E: ' "$work/mmdebstrap.log" || tail -n 3 "$work/mmdebstrap.log")"
fi
dpkg-deb -x "$deb" "$work/unpacked"
machine() { readelf -h "$1" | sed -n 's/^ *Machine: *//p'; }
for program in tarvo hello; do
    [ "$(machine "$work/unpacked/usr/bin/$program")" = "$(machine "$work/system/usr/bin/dpkg")" ] ||
        fail "${deb##*/} says $architecture, but its $program is for $(machine "$work/unpacked/usr/bin/$program")," \
            "where $suite $architecture's own programs are for $(machine "$work/system/usr/bin/dpkg")"
done
cp "$deb" "$work/system/tmp/"
mount -t proc proc "$work/system/proc"
chroot "$work/system" sh -euc '
    dpkg -i "/tmp/$1" >/dev/null
    [ "$(dpkg --print-architecture)" = "$2" ]
    tarvo
    printf "3\n4\n" | hello' sh "${deb##*/}" "$architecture" >"$work/output" ||
    fail "${deb##*/} does not install and run on $suite $architecture"
cmp -s "$work/output" <(expected_output tarvo; expected_output hello) ||
    fail "on $suite $architecture, the programs wrote:" "$(cat -A "$work/output")"
echo "${deb##*/}: installed on $suite $architecture, and both programs run"
