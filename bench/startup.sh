#!/usr/bin/env bash
# Start-up cost of tarvo and hello in the dynamic (dev) and static (release) builds, beside a
# dynamically linked C program that writes tarvo's lines with stdio.
#   instructions: per run, counted by callgrind; the same on every run of the same binary.
#   peak RSS: the median of the runs, from /usr/bin/time.
# Usage: bench/startup.sh [--quick]   (--quick: one run each instead of five)
set -euo pipefail
cd "$(dirname "$0")/.."

runs=5
case "${1:-}" in
    "") ;;
    --quick) runs=1 ;;
    *) echo "usage: $0 [--quick]" >&2; exit 2 ;;
esac
for tool in valgrind /usr/bin/time cc; do
    command -v "$tool" >/dev/null || { echo "$0: needs $tool" >&2; exit 1; }
done

for preset in dev release; do
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" --target tarvo hello >/dev/null
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat >"$work/lines.c" <<'C'
#include <stdio.h>
int main(void) {
    fputs("Hello vostrand\n", stdout);
    fflush(stdout);
    printf("%d\n", 2 + 3);
    fflush(stdout);
    fputs("hi\n", stdout);
    printf("sum of array is: %d\n", 21);
    fflush(stdout);
    return 0;
}
C
cc -O2 -o "$work/lines" "$work/lines.c"

# instructions PROGRAM INPUT
instructions() {
    printf '%s' "$2" |
        valgrind --tool=callgrind --callgrind-out-file=/dev/null "$1" 2>&1 >/dev/null |
        sed -n 's/.*Collected : *\([0-9]*\).*/\1/p'
}

# peak_rss PROGRAM INPUT: the median over the runs, in KiB
peak_rss() {
    for _ in $(seq "$runs"); do
        printf '%s' "$2" | /usr/bin/time -f %M -o "$work/rss" "$1" >/dev/null
        cat "$work/rss"
    done | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}

row() {
    local count rss
    count=$(instructions "$3" "$4")
    [ -n "$count" ] || { echo "$0: callgrind counted nothing for $3" >&2; exit 1; }
    rss=$(peak_rss "$3" "$4")
    printf '| %-12s | %-28s | %12s | %8s KiB |\n' "$1" "$2" \
        "$(sed ':a;s/\B[0-9]\{3\}\>/,&/;ta' <<<"$count")" "$rss"
}

printf '| %-12s | %-28s | %12s | %12s |\n' program build instructions "peak RSS"
printf '|--------------|------------------------------|-------------:|-------------:|\n'
row tarvo "dev (dynamic)" build/dev/tarvo ""
row tarvo "release (static)" build/release/tarvo ""
row "hello, 3 4" "dev (dynamic)" build/dev/hello $'3\n4\n'
row "hello, 3 4" "release (static)" build/release/hello $'3\n4\n'
row "C with stdio" "tarvo's lines (dynamic, -O2)" "$work/lines" ""
