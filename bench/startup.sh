#!/usr/bin/env bash
# Start-up cost of tarvo and hello as they ship: copies of the stripped release executables, run
# with an empty environment (glibc reads the environment at start-up). Beside them, C programs:
# for each of the two, its floor, a static program that makes nothing but the same write(2)
# calls, and a dynamically linked one that writes tarvo's lines with stdio.
#   instructions: per run, counted by callgrind; the same on every run of the same bytes.
#   peak RSS: the median of the runs, from /usr/bin/time.
#   wall time: the medians of runs interleaved round by round (bench/interleave.c), as ratios to
#   the program's floor and to the stdio program, so that the machine's speed and load drop out.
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

# floor NAME TEXT...: a static C program that writes each TEXT with one write(2) call
floor() {
    local name=$1 text
    shift
    {
        echo '#include <unistd.h>'
        echo 'int main(void) {'
        for text in "$@"; do
            printf '    (void)!write(1, "%s\\n", %d);\n' "$text" "$(($(printf '%b' "$text" | wc -c) + 1))"
        done
        echo '    return 0;'
        echo '}'
    } >"$work/$name.c"
    cc -O2 -static -o "$work/built-$name" "$work/$name.c"
}
floor floor-tarvo 'Hello vostrand' 5 'hi\nsum of array is: 21'
floor floor-hello 'input the first number ' 'input the second number ' 'result is: 7' 'Hello C++ '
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
cc -O2 -o "$work/built-stdio" "$work/stdio.c"
cc -O2 -o "$work/interleave" bench/interleave.c
strip "$work"/built-*

# What runs is a copy: a file the linker or strip has just written starts measurably slower.
cp "$work/shipped/bin/tarvo" "$work/tarvo"
cp "$work/shipped/bin/hello" "$work/hello"
for built in "$work"/built-*; do
    cp "$built" "$work/${built##*/built-}"
done
printf '3\n4\n' >"$work/3-4"

# name|program|standard input|the row of its floor
rows=(
    "tarvo|$work/tarvo|/dev/null|2"
    "hello, 3 4|$work/hello|$work/3-4|3"
    "floor: tarvo's writes|$work/floor-tarvo|/dev/null|2"
    "floor: hello's writes|$work/floor-hello|/dev/null|3"
    "C, stdio, dynamic|$work/stdio|/dev/null|2"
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

# Each program's output must be what the floor stands in for.
for i in 0 1; do
    IFS='|' read -r name program input floor <<<"${rows[$i]}"
    IFS='|' read -r _ floor_program _ _ <<<"${rows[$floor]}"
    cmp -s <("$program" <"$input") <("$floor_program") ||
        { echo "$0: $floor_program does not write what $name does" >&2; exit 1; }
done

spawn_args=()
for row in "${rows[@]}"; do
    IFS='|' read -r _ program input _ <<<"$row"
    spawn_args+=("$program" "$input")
done
mapfile -t medians < <("$work/interleave" "$rounds" "${spawn_args[@]}")
stdio=${medians[4]}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
printf '| %-23s | %12s | %8s | %12s | %12s |\n' program instructions "peak RSS" "wall / floor" "wall / stdio"
printf '|-------------------------|-------------:|---------:|-------------:|-------------:|\n'
for i in "${!rows[@]}"; do
    IFS='|' read -r name program input floor <<<"${rows[$i]}"
    count=$(instructions "$program" "$input")
    [ -n "$count" ] || { echo "$0: callgrind counted nothing for $name" >&2; exit 1; }
    printf '| %-23s | %12s | %4s KiB | %11s× | %11s× |\n' "$name" \
        "$(sed ':a;s/\B[0-9]\{3\}\>/,&/;ta' <<<"$count")" "$(peak_rss "$program" "$input")" \
        "$(ratio "${medians[$i]}" "${medians[$floor]}")" "$(ratio "${medians[$i]}" "$stdio")"
done
