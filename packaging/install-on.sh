#!/usr/bin/env bash
# Installs a .deb in a Debian system of its own architecture, which mmdebstrap makes from the
# archive its defaults name, and runs both programs from it: for another architecture's
# package, the system runs under qemu-user through binfmt_misc (qemu-binfmt.sh), whose entry is
# removed again at the end if this made it. The .deb's executables must be for the machine of
# the system's own programs, or an emulator could pass them off as its architecture's.
# The system is of the first SUITE whose packages the archive has for the architecture: where it
# lacks only those of the suite's security updates, it is made from the suite's other suites,
# and said so. Exits with 77, saying why, when the archive lacks packages of every SUITE.
# Usage: packaging/install-on.sh SUITE[,SUITE...] DEB   (as root)
set -euo pipefail
self=$(realpath "$0")
usage="usage: $0 SUITE[,SUITE...] DEB   (SUITE: a Debian release, such as trixie; DEB: a tarvo-hello .deb)"
[ $# -eq 2 ] || { echo "$usage" >&2; exit 2; }
IFS=, read -ra suites <<<"$1"
[ ${#suites[@]} -gt 0 ] || { echo "$usage" >&2; exit 2; }
deb=$(realpath "$2")
cd "$(dirname "$self")/.."
. packaging/scripts.sh
fail() {
    printf '%s\n' "$0: $1" "${@:2}" >&2
    exit 1
}
project=$(sed -n 's/^project(\([a-z-]*\)$/\1/p' CMakeLists.txt)
[ -f "$deb" ] && package=$(dpkg-deb -f "$deb" Package 2>/dev/null) || fail "$2 is not a .deb"
[ "$package" = "$project" ] || fail "${deb##*/} is a package of $package, not of $project"
architecture=$(dpkg-deb -f "$deb" Architecture)
[ "$architecture" != all ] || fail "${deb##*/} is for all architectures: its executables are for one"
ARCHITECTURE=$architecture runtime/toolchain.sh target >/dev/null ||
    fail "${deb##*/} is for $architecture, which dpkg does not know"
[ "$(id -u)" = 0 ] || fail "run it as root: it makes a Debian system"
missing=$(runtime/toolchain.sh missing system install | paste -sd ' ')
[ -z "$missing" ] || fail "needs $missing"

contain "$self" "$@"
work=$(mktemp -d)
on_exit 'removed "$work"'
registered=$(packaging/qemu-binfmt.sh "$architecture")
[ -z "$registered" ] || on_exit "echo -1 >/proc/sys/fs/binfmt_misc/$registered"
# made SUITE [OPTION...]: a SUITE system in $work/system, or the suites whose packages the archive
# lacks (an archive, a mirror or a proxy, may not carry every architecture whole: no fault of
# the package) in $lacking, and the packages in $lacked.
made() {
    local suite=$1 log=$work/mmdebstrap.log
    shift
    rm -rf --one-file-system "$work/system"
    if mmdebstrap --variant=apt --architectures="$architecture" "$@" "$suite" "$work/system" \
        </dev/null >"$log" 2>&1; then
        return 0
    fi
    # Err:4 http://... trixie-security/main ppc64el libc6 ppc64el 2.41-12+deb13u6
    lacking=$(awk '/^Err:/ { sub(/\/.*/, "", $3); print $3 }' "$log" | sort -u | paste -sd ' ')
    lacked=$(awk '/^Err:/ { print $5 " " $7 }' "$log" | sort -u | paste -sd ',' | sed 's/,/, /g')
    [ -n "$lacking" ] || fail "mmdebstrap could not make a $suite $architecture system:" \
        "$(grep -m 3 '^E: ' "$log" || tail -n 3 "$log")"
    return 1
}
system=
for suite in "${suites[@]}"; do
    if made "$suite"; then
        system=$suite
        break
    fi
    if [ "$lacking" = "$suite-security" ]; then
        echo "$0: the archive lacks $suite-security's packages for $architecture ($lacked):" \
            "the system is made from $suite's other suites"
        if made "$suite" --setup-hook="sed -i '/ $suite-security /d' \"\$1/etc/apt/sources.list\""; then
            system=$suite
            break
        fi
    fi
    echo "$0: the archive lacks packages of ${lacking// / and } for $architecture: $lacked"
done
[ -n "$system" ] || { echo "$0: not tried: the archive lacks packages of ${suites[*]} for $architecture" >&2; exit 77; }
suite=$system
dpkg-deb -x "$deb" "$work/unpacked"
foreign=$(foreign_programs "$work/unpacked" "$work/system")
[ -z "$foreign" ] || fail "${deb##*/} says $architecture, but its programs are not for the machine of" \
    "$suite $architecture's own:" "$foreign"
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
