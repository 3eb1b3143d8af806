#!/bin/sh
# Makes this machine run programs of the Debian architecture ARCH through qemu-user, as Debian's
# qemu-user-static describes it for binfmt_misc, when it cannot already: for programs that start
# other programs of that architecture, such as dpkg in a system of its own. Prints the name of
# the entry it registered, for the caller to remove with `echo -1 >/proc/sys/fs/binfmt_misc/NAME`
# once done, or nothing when none was needed. A binfmt_misc that it mounts stays in the caller's
# mount namespace.
# Usage: packaging/qemu-binfmt.sh ARCH   (as root)
set -eu
[ $# -eq 1 ] || { echo "usage: $0 ARCH" >&2; exit 2; }
here=$(dirname "$0")
target=$(ARCHITECTURE=$1 "$here/../runtime/toolchain.sh" target)
[ "$(printf '%s\n' "$target" | sed -n 's/^cross=//p')" = true ] || exit 0
command -v arch-test >/dev/null || { echo "$0: needs arch-test (apt-get install arch-test)" >&2; exit 1; }
! arch-test -n "$1" >/dev/null 2>&1 || exit 0
name=qemu-$(printf '%s\n' "$target" | sed -n 's/^machine=//p')
config=/usr/lib/binfmt.d/$name.conf
[ -f "$config" ] || { echo "$0: no $config (apt-get install qemu-user-static)" >&2; exit 1; }
[ -f /proc/sys/fs/binfmt_misc/register ] || mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc
if [ ! -e "/proc/sys/fs/binfmt_misc/$name" ]; then
    cat "$config" >/proc/sys/fs/binfmt_misc/register
    echo "$name"
fi
