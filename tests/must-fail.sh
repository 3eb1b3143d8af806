#!/usr/bin/env bash
# The one way a check's case that must fail is held: CHECK, run on its faulty input, must fail
# with a status that is not 0 and say MESSAGE (an extended regular expression), its own words
# for the fault. So a check that names the fault and exits 0 fails here, and so does one that
# fails for another reason; either way this shows what CHECK wrote and how it ended.
# Usage: must-fail.sh MESSAGE CHECK [ARGUMENT...]
set -uo pipefail
[ $# -ge 2 ] || { echo "usage: $0 MESSAGE CHECK [ARGUMENT...]" >&2; exit 2; }
message=$1
shift
# The check by its own name, where a shell runs it.
check=${1##*/}
case $check in sh | bash) check=${2##*/} ;; esac
output=$("$@" 2>&1)
status=$?
printf '%s\n' "$output"
if [ "$status" -eq 0 ]; then
    echo "$0: $check exited 0 on its faulty input, where it must fail saying: $message" >&2
    exit 1
fi
if ! grep -Eq -- "$message" <<<"$output"; then
    echo "$0: $check failed with status $status, but without saying: $message" >&2
    exit 1
fi
