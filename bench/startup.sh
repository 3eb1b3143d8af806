#!/usr/bin/env bash
# Start-up cost of tarvo and hello as they ship: copies of the stripped release executables, run
# with an empty environment (glibc reads the environment at start-up). Beside them, two C programs
# that write tarvo's lines: the floor, a static one that makes nothing but the three write(2)
# calls, and a dynamically linked one that uses stdio.
#   instructions: per run, counted by callgrind; the same on every run of the same bytes.
#   peak RSS: the median of the runs, from /usr/bin/time.
#   wall time: the medians of runs interleaved round by round (bench/interleave.c), as ratios to
#   the floor and to the stdio program, so that the machine's speed and load drop out.
# Usage: bench/startup.sh [--quick]   (--quick: a short run that only shows the bench works)
set -euo pipefail
cd "$(dirname "$0")/.."

rounds=2000
runs=5
case "${1:-}" in
    "") ;;
    --quick) rounds=50 runs=1 ;;
    *) echo "usage: $0 [--quick]" >&2; exit 2 ;;
esac
for tool in valgrind /usr/bin/time cc strip; do
    command -v "$tool" >/dev/null || { echo "$0: needs $tool" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake --preset release >/dev/null
cmake --build --preset release >/dev/null
cmake --install build/release --prefix "$work/shipped" --strip >/dev/null

cat >"$work/floor.c" <<'C'
#include <unistd.h>
int main(void) {
    (void)!write(1, "Hello vostrand\n", 15);
    (void)!write(1, "5\n", 2);
    (void)!write(1, "hi\nsum of array is: 21\n", 23);
    return 0;
}
C
cat >"$work/stdio.c" <<'C'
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
cc -O2 -static -o "$work/built-floor" "$work/floor.c"
cc -O2 -o "$work/built-stdio" "$work/stdio.c"
cc -O2 -o "$work/interleave" bench/interleave.c
strip "$work/built-floor" "$work/built-stdio"

# What runs is a copy: a file the linker or strip has just written starts measurably slower.
cp "$work/shipped/bin/tarvo" "$work/tarvo"
cp "$work/shipped/bin/hello" "$work/hello"
cp "$work/built-floor" "$work/floor"
cp "$work/built-stdio" "$work/stdio"
printf '3\n4\n' >"$work/3-4"

# name|program|standard input
rows=(
    "tarvo|$work/tarvo|/dev/null"
    "hello, 3 4|$work/hello|$work/3-4"
    "C, raw write(2), static|$work/floor|/dev/null"
    "C, stdio, dynamic|$work/stdio|/dev/null"
)

instructions() {
    env -i valgrind --tool=callgrind --callgrind-out-file=/dev/null "$1" <"$2" 2>&1 >/dev/null |
        sed -n 's/.*Collected : *\([0-9]*\).*/\1/p'
}

peak_rss() {
    for _ in $(seq "$runs"); do
        env -i /usr/bin/time -f %M -o "$work/rss" "$1" <"$2" >/dev/null
        cat "$work/rss"
    done | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}

spawn_args=()
for row in "${rows[@]}"; do
    IFS='|' read -r _ program input <<<"$row"
    spawn_args+=("$program" "$input")
done
mapfile -t medians < <("$work/interleave" "$rounds" "${spawn_args[@]}")
floor=${medians[2]}
stdio=${medians[3]}

printf '| %-23s | %12s | %8s | %12s | %12s |\n' program instructions "peak RSS" "wall / floor" "wall / stdio"
printf '|-------------------------|-------------:|---------:|-------------:|-------------:|\n'
for i in "${!rows[@]}"; do
    IFS='|' read -r name program input <<<"${rows[$i]}"
    count=$(instructions "$program" "$input")
    [ -n "$count" ] || { echo "$0: callgrind counted nothing for $name" >&2; exit 1; }
    printf '| %-23s | %12s | %4s KiB | %11s× | %11s× |\n' "$name" \
        "$(sed ':a;s/\B[0-9]\{3\}\>/,&/;ta' <<<"$count")" "$(peak_rss "$program" "$input")" \
        "$(awk -v t="${medians[$i]}" -v f="$floor" 'BEGIN { printf "%.3f", t / f }')" \
        "$(awk -v t="${medians[$i]}" -v s="$stdio" 'BEGIN { printf "%.3f", t / s }')"
done
