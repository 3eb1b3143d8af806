#!/usr/bin/env bash
# Installs a .deb in a new Debian system of its own architecture (packaging/in-system.sh; for
# another architecture's package, under qemu-user) and runs both programs from it, which must
# write what tests/expected-output says. The .deb's executables must be for the machine of the
# system's own programs, or an emulator could pass them off as its architecture's. The system is
# of the first SUITE whose packages the archive has for the architecture; exits with 77, saying
# why, when the archive lacks packages of every SUITE.
# Usage: packaging/install-on.sh SUITE[,SUITE...] DEB   (as root)
set -euo pipefail
self=$(realpath "$0")
usage="usage: $0 SUITE[,SUITE...] DEB   (SUITE: a Debian release, such as trixie; DEB: a tarvo-hello .deb)"
cd "$(dirname "$self")/.."
. packaging/helpers.sh

# The job, in the system: the package installed from the folder lent to it.
if [ "${1:-}" = --inside ]; then
    deb=$2 architecture=$3
    mkdir /tmp/unpacked
    dpkg-deb -x "$deb" /tmp/unpacked
    foreign=$(foreign_programs /tmp/unpacked /)
    [ -z "$foreign" ] || fail "${deb##*/} says $architecture, but its programs are not for the machine of" \
        "the system's own:" "$foreign"
    dpkg -i "$deb" >/dev/null
    [ "$(dpkg --print-architecture)" = "$architecture" ] || fail "the system is not of $architecture"
    output=$(set -e; tarvo; printf '3\n4\n' | hello; echo .)
    [ "$output" = "$(expected_output tarvo; expected_output hello; echo .)" ] ||
        fail "the programs wrote:" "$(printf '%s' "${output%.}" | cat -A)"
    echo "${deb##*/}: installed on $(. /etc/os-release && echo "$VERSION_CODENAME") $architecture, and both programs run"
    exit 0
fi

[ $# -eq 2 ] && [ -n "$1" ] || { echo "$usage" >&2; exit 2; }
deb=$(realpath "$2")
project=$(sed -n 's/^project(\([a-z-]*\)$/\1/p' CMakeLists.txt)
[ -f "$deb" ] && package=$(dpkg-deb -f "$deb" Package 2>/dev/null) || fail "$2 is not a .deb"
[ "$package" = "$project" ] || fail "${deb##*/} is a package of $package, not of $project"
architecture=$(dpkg-deb -f "$deb" Architecture)
[ "$architecture" != all ] || fail "${deb##*/} is for all architectures: its executables are for one"
ARCHITECTURE=$architecture runtime/toolchain.sh target >/dev/null ||
    fail "${deb##*/} is for $architecture, which the release is not made for, as toolchain.sh says"
exec packaging/in-system.sh --fresh --variant apt --architectures "$architecture" --with "$(dirname "$deb")" "$1" \
    "bash packaging/install-on.sh --inside $(printf '%q ' "$deb" "$architecture")"
