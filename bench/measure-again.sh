#!/usr/bin/env bash
# Measures every row of bench/ceilings again and writes them into it: in clean Debian systems
# (packaging/in-system.sh), the release trees of this commit, this machine's architecture on each
# release of packaging/suites (each GCC has a row of its own) and every other architecture of
# packaging/architectures on the release's, the first; bench/startup.sh and bench/emulated.sh
# measure them as the release does. Each row's figure is what was measured, and its ceiling half
# its margin above it (bench/ceilings' head gives the margins). Commit the file, saying why the
# figures moved.
# Usage: bench/measure-again.sh   (as root)
set -euo pipefail
self=$(realpath "$0")
[ $# -eq 0 ] || { echo "usage: $0   (as root)" >&2; exit 2; }
cd "$(dirname "$self")/.."
. packaging/scripts.sh
writes_again bench/ceilings
needs_root "it makes Debian systems"
mapfile -t suites < <(runtime/toolchain.sh suites)

mkdir -p build
logs=$(realpath "$(mktemp -d build/measured.XXXXXX)")
on_exit 'removed "$logs"'
# Each bench's log, measured even where a count is over its ceiling, which the bench says after.
for suite in "${suites[@]}"; do
    architectures=$(dpkg --print-architecture)
    [ "$suite" != "${suites[0]}" ] || architectures=all
    passing_on packaging/in-system.sh --architectures "$architectures" --groups build,test,release,bench \
        --into "$logs" "$suite" "
        bench/startup.sh --quick >$logs/$suite.log 2>&1 || true
        for architecture in \$(runtime/toolchain.sh architectures | tail -n +2); do
            [ $architectures = all ] || break
            ARCHITECTURE=\$architecture cmake --preset release-cross >/dev/null
            ARCHITECTURE=\$architecture cmake --build --preset release-cross >/dev/null
            bench/emulated.sh build/release-\$architecture >$logs/$suite-\$architecture.log 2>&1 || true
        done"
done

# measured: ROW INSTRUCTIONS FAULTS BYTES; ...
rows=$(sed -n 's/^measured: //p' "$logs"/*.log | tr ';' '\n' | sed 's/^ *//' | grep .) ||
    fail "no bench measured anything:" "$(tail -n 20 "$logs"/*.log)"
for log in "$logs"/*.log; do
    grep -q '^measured: ' "$log" || fail "${log##*/} measured nothing:" "$(tail -n 20 "$log")"
done
read -r _ margins < <(grep '^margins ' bench/ceilings)
new=$(awk -v margins="$margins" '
    BEGIN { split(margins, margin, " ") }
    # A figure and its ceiling, half the margin above it (in tenths of a percent).
    function pair(figure, i) { return figure == "-" ? "- -" : figure " " (figure + int(figure * margin[i] / 2000)) }
    NR == FNR { row[$1] = $1 " " pair($2, 1) " " pair($3, 2) " " pair($4, 3); order[++n] = $1; next }
    $1 in row { print row[$1]; done[$1] = 1; next }
    { print }
    END { for (i = 1; i <= n; i++) if (!(order[i] in done)) print row[order[i]] }
' <(printf '%s\n' "$rows") bench/ceilings)
printf '%s\n' "$new" >bench/ceilings
git diff --stat -- bench/ceilings
git diff -U0 -- bench/ceilings | grep '^[-+][a-z]' || echo "bench/ceilings: every row as it was"
