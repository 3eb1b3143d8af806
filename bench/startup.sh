#!/usr/bin/env bash
# Start-up cost of tarvo and hello as they ship: copies of the stripped release executables, run
# with an empty environment. Beside them, for each of the two, its limit: a static program with
# no C library that makes the same system calls that move data (write, read, close) and
# exit_group, which nothing can start faster than; a static glibc program that makes them too;
# and a dynamically linked C program that writes tarvo's lines with stdio.
#   instructions: per run, counted by callgrind; the same on every run of the same bytes.
#   peak RSS: the median of the runs, from /usr/bin/time.
#   wall time: the medians of runs interleaved round by round (bench/interleave.c), as ratios to
#   the program's limit and to its glibc floor, so that the machine's speed and load drop out.
# With --compare DIR, the tarvo and hello installed in DIR (an earlier release, say) run beside.
# Usage: bench/startup.sh [--quick] [--compare DIR]   (--quick: a short run that only shows the
# bench works)
set -euo pipefail
cd "$(dirname "$0")/.."

rounds=2000
runs=5
compare=
while [ $# -gt 0 ]; do
    case "$1" in
        --quick) rounds=50 runs=1 ;;
        --compare) compare=$(realpath "$2"); shift ;;
        *) echo "usage: $0 [--quick] [--compare DIR]" >&2; exit 2 ;;
    esac
    shift
done
[ "$(uname -m)" = x86_64 ] || { echo "$0: the limit is written for x86-64" >&2; exit 1; }
missing=$(runtime/toolchain.sh missing bench | awk '{ printf " %s (apt-get install %s)", $1, $2 }')
[ -z "$missing" ] || { echo "$0: needs$missing" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake --preset release >/dev/null
cmake --build --preset release >/dev/null
# Stripped as the packages strip them, without an install, which would write its manifest into
# the build tree.
strip=$(sed -n 's/^CMAKE_STRIP:FILEPATH=//p' build/release/CMakeCache.txt)
mkdir "$work/shipped"
for program in tarvo hello; do
    "$strip" -o "$work/shipped/$program" "build/release/$program"
done

# floor NAME TEXT...: a static glibc program that makes the same calls as tarvo or hello, where
# each TEXT is one write(2) and "<" is a read of standard input; then it closes standard output.
# limit NAME TEXT...: the same calls from a static program with no C library at all.
calls() {
    local text
    for text in "$@"; do
        if [ "$text" = "<" ]; then
            printf '    call(0, 0, (long)buffer, sizeof buffer);\n'
        else
            printf '    call(1, 1, (long)"%s\\n", %d);\n' "$text" "$(($(printf '%b' "$text" | wc -c) + 1))"
        fi
    done
    printf '    call(3, 1, 0, 0);\n'
}
floor() {
    local name=$1
    shift
    {
        echo '#include <unistd.h>'
        echo 'static char buffer[1024];'
        echo 'static void call(int number, int fd, long data, unsigned long size) {'
        echo '    if (number == 0) (void)!read(fd, (void*)data, size);'
        echo '    else if (number == 1) (void)!write(fd, (const void*)data, size);'
        echo '    else close(fd);'
        echo '}'
        echo 'int main(void) {'
        calls "$@"
        echo '    return 0;'
        echo '}'
    } >"$work/$name.c"
    cc -O2 -static -o "$work/built-$name" "$work/$name.c"
}
limit() {
    local name=$1
    shift
    {
        echo 'static char buffer[1024];'
        echo 'static long call(long number, long a, long b, long c) {'
        echo '    long result;'
        echo '    __asm__ volatile("syscall" : "=a"(result) : "a"(number), "D"(a), "S"(b), "d"(c)'
        echo '                     : "rcx", "r11", "memory");'
        echo '    return result;'
        echo '}'
        echo 'void _start(void) {'
        calls "$@"
        echo '    call(231, 0, 0, 0);'
        echo '    __builtin_unreachable();'
        echo '}'
    } >"$work/$name.c"
    cc -O2 -static -nostdlib -ffreestanding -fno-stack-protector -fcf-protection=none \
        -o "$work/built-$name" "$work/$name.c"
}
tarvo_calls=('Hello vostrand' 5 'hi\nsum of array is: 21')
hello_calls=('input the first number ' '<' 'input the second number ' 'result is: 7' 'Hello C++ ')
limit limit-tarvo "${tarvo_calls[@]}"
limit limit-hello "${hello_calls[@]}"
floor floor-tarvo "${tarvo_calls[@]}"
floor floor-hello "${hello_calls[@]}"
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
cp "$work/shipped/tarvo" "$work/tarvo"
cp "$work/shipped/hello" "$work/hello"
for built in "$work"/built-*; do
    cp "$built" "$work/${built##*/built-}"
done
printf '3\n4\n' >"$work/3-4"

# name|program|standard input|the rows of its limit and its glibc floor
rows=(
    "tarvo|$work/tarvo|/dev/null|2 4"
    "hello, 3 4|$work/hello|$work/3-4|3 5"
    "limit: tarvo's calls|$work/limit-tarvo|/dev/null|2 4"
    "limit: hello's calls|$work/limit-hello|$work/3-4|3 5"
    "glibc: tarvo's calls|$work/floor-tarvo|/dev/null|2 4"
    "glibc: hello's calls|$work/floor-hello|$work/3-4|3 5"
    "C, stdio, dynamic|$work/stdio|/dev/null|2 4"
)
if [ -n "$compare" ]; then
    cp "$compare/bin/tarvo" "$work/compared-tarvo"
    cp "$compare/bin/hello" "$work/compared-hello"
    rows+=("tarvo, ${compare##*/}|$work/compared-tarvo|/dev/null|2 4"
        "hello, ${compare##*/}|$work/compared-hello|$work/3-4|3 5")
fi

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

# Each program's output must be what its limit and floor stand in for.
for i in 0 1; do
    IFS='|' read -r name program input floors <<<"${rows[$i]}"
    for floor in $floors; do
        IFS='|' read -r _ floor_program floor_input _ <<<"${rows[$floor]}"
        cmp -s <("$program" <"$input") <("$floor_program" <"$floor_input") ||
            { echo "$0: $floor_program does not write what $name does" >&2; exit 1; }
    done
done

spawn_args=()
for row in "${rows[@]}"; do
    IFS='|' read -r _ program input _ <<<"$row"
    spawn_args+=("$program" "$input")
done
mapfile -t medians < <("$work/interleave" "$rounds" "${spawn_args[@]}")

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
printf '| %-23s | %12s | %8s | %12s | %12s |\n' program instructions "peak RSS" "wall / limit" "wall / glibc"
printf '|-------------------------|-------------:|---------:|-------------:|-------------:|\n'
for i in "${!rows[@]}"; do
    IFS='|' read -r name program input floors <<<"${rows[$i]}"
    read -r limit glibc <<<"$floors"
    count=$(instructions "$program" "$input")
    [ -n "$count" ] || { echo "$0: callgrind counted nothing for $name" >&2; exit 1; }
    printf '| %-23s | %12s | %4s KiB | %11s× | %11s× |\n' "$name" \
        "$(sed ':a;s/\B[0-9]\{3\}\>/,&/;ta' <<<"$count")" "$(peak_rss "$program" "$input")" \
        "$(ratio "${medians[$i]}" "${medians[$limit]}")" "$(ratio "${medians[$i]}" "${medians[$glibc]}")"
done
