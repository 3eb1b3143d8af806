#!/bin/sh
# Makes this machine run programs of Debian architecture ARCH through qemu-user, as Debian's
# qemu-user-static describes it for binfmt_misc, when it cannot already: for programs that start
# other programs of that architecture, such as valgrind or dpkg in a system of its own.
# Usage: packaging/qemu-binfmt.sh ARCH   (as root)
set -eu
[ $# -eq 1 ] || { echo "usage: $0 ARCH" >&2; exit 2; }
architecture=$1
[ "$architecture" != "$(dpkg --print-architecture)" ] || exit 0
command -v arch-test >/dev/null || { echo "$0: needs arch-test (apt-get install arch-test)" >&2; exit 1; }
! arch-test -n "$architecture" >/dev/null 2>&1 || exit 0
machine=$(dpkg-architecture -a "$architecture" -qDEB_HOST_GNU_CPU 2>/dev/null)
[ "$machine" != powerpc64le ] || machine=ppc64le
config=/usr/lib/binfmt.d/qemu-$machine.conf
[ -f "$config" ] || { echo "$0: no $config (apt-get install qemu-user-static)" >&2; exit 1; }
[ -f /proc/sys/fs/binfmt_misc/register ] || mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc
[ -e "/proc/sys/fs/binfmt_misc/qemu-$machine" ] || cat "$config" >/proc/sys/fs/binfmt_misc/register
