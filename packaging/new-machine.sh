#!/usr/bin/env bash
# Runs .ci/run the way a new CI machine does: in a new system of the oldest Debian release of
# packaging/suites with what such a machine has (runtime/toolchain.sh's machine group), with this
# machine's /dev, /sys and name servers, as root, with no standard input, in a fresh clone of
# this commit in root's home, with nothing cached (packaging/in-system.sh --fresh --machine): so
# that whatever this machine has installed or kept, the answer is a new machine's. It prints
# .ci/run's output and ends with its status and how long it took.
# Usage: packaging/new-machine.sh   (as root; under taskset -c 0,1 for a machine of 2 cores)
set -euo pipefail
self=$(realpath "$0")
[ $# -eq 0 ] || { echo "usage: $0   (as root)" >&2; exit 2; }
cd "$(dirname "$self")/.."
# The clone where CI works is not the system's /src, which the systems that CI makes have as
# theirs.
exec packaging/in-system.sh --fresh --machine --groups machine "$(runtime/toolchain.sh suites | tail -n 1)" '
    git clone -q /src /root/tarvo-hello && cd /root/tarvo-hello
    started=$(date +%s) status=0
    CI=true bash .ci/run || status=$?
    echo "-- $(date +%T) .ci/run ended with status $status after $(($(date +%s) - started)) s on $(nproc) cores"
    exit "$status"'
