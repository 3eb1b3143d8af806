#!/usr/bin/env bash
# Runs .ci/run the way a new CI machine does: in a new Debian 12 system of priority required with
# git, made with mmdebstrap from the archive its defaults name, as root, with no standard input,
# in a fresh clone of this commit, with nothing cached: so that whatever this machine has
# installed or kept, the answer is a new machine's. The system's folder is a mount point of its
# own, as a machine's / is, with this machine's /proc, /sys and /dev. It prints .ci/run's output
# and ends with its status and how long it took.
# Usage: packaging/new-machine.sh   (as root; under taskset -c 0,1 for a machine of 2 cores)
set -euo pipefail
self=$(realpath "$0")
suite=bookworm
[ $# -eq 0 ] || { echo "usage: $0   (as root)" >&2; exit 2; }
cd "$(dirname "$self")/.."
. packaging/scripts.sh
fail() {
    printf '%s\n' "$0: $1" "${@:2}" >&2
    exit 1
}
[ "$(id -u)" = 0 ] || fail "run it as root: it makes a Debian system and mounts in it"
missing=$(runtime/toolchain.sh missing system | paste -sd ' ')
[ -z "$missing" ] || fail "needs $missing"
[ "$(git rev-parse --show-toplevel 2>/dev/null)" = "$PWD" ] || fail "$PWD is not a git checkout"
commit=$(git rev-parse HEAD)
[ -z "$(git --no-optional-locks status --porcelain --untracked-files=no)" ] ||
    echo "$0: CI runs commit $commit, without the changes not committed"

contain "$self" "$@"
step() { printf -- '-- %s %s\n' "$(date +%T)" "$*"; }
work=$(mktemp -d)
on_exit 'removed "$work"'
machine=$work/machine
step "a new $suite machine, with mmdebstrap"
quietly "$work/mmdebstrap.log" "mmdebstrap" \
    mmdebstrap --variant=required --include=git "$suite" "$machine" </dev/null ||
    fail "the machine could not be made:" "$(tail -n 20 "$work/mmdebstrap.log")"
mount --bind "$machine" "$machine"
mount -t proc proc "$machine/proc"
mount --rbind /sys "$machine/sys"
mount --rbind /dev "$machine/dev"
cp /etc/resolv.conf "$machine/etc/resolv.conf"
git clone -q --no-hardlinks . "$machine/root/tarvo-hello"
step "in a fresh clone of $commit: .ci/run, with no standard input"
started=$SECONDS
status=0
chroot "$machine" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 \
    sh -c 'cd /root/tarvo-hello && CI=true exec bash .ci/run' </dev/null || status=$?
step ".ci/run ended with status $status after $((SECONDS - started)) s on $(nproc) cores"
exit "$status"
