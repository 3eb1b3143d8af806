#!/usr/bin/env bash
# Start-up cost of tarvo and hello as they ship: copies of the stripped release executables, run
# with an empty environment. Beside them, for each of the two, its limit: a static program with
# no C library that makes the same system calls that move data (write, read, close) and
# exit_group, which nothing can start faster than; a static glibc program that makes them too;
# the same program in C on static musl, as the release links it (bench/tarvo.c, bench/hello.c);
# and a dynamically linked C program that writes tarvo's lines with stdio.
#   instructions: per run, counted by callgrind; the same on every run of the same bytes.
#   page faults: after exec, as perf counts them, the fewest of the runs (a run may take one
#   more, where the stack grows into a second page).
#   peak RSS: the median of the runs, from /usr/bin/time.
#   wall time: the medians of runs interleaved round by round (bench/interleave.c), as ratios to
#   the program's limit, to its glibc floor and to its C, so that the machine's speed and load
#   drop out.
# Then the shipped executables' instructions, page faults and stripped size must stay within
# bench/ceilings: counts, which load does not move.
# With --compare DIR, the tarvo and hello installed in DIR (an earlier release, say) run beside.
# Usage: bench/startup.sh [--quick] [--compare DIR]   (--quick: a short run that only shows the
# bench works, and checks the ceilings)
set -euo pipefail
cd "$(dirname "$0")/.."

rounds=2000
runs=5
fault_runs=20
compare=
while [ $# -gt 0 ]; do
    case "$1" in
        --quick) rounds=50 runs=1 fault_runs=10 ;;
        --compare) compare=$(realpath "$2"); shift ;;
        *) echo "usage: $0 [--quick] [--compare DIR]" >&2; exit 2 ;;
    esac
    shift
done
[ "$(uname -m)" = x86_64 ] || { echo "$0: the limit is written for x86-64" >&2; exit 1; }
missing=$(runtime/toolchain.sh missing bench | paste -sd ' ')
[ -z "$missing" ] || { echo "$0: needs $missing" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake --preset release >/dev/null
cmake --build --preset release >/dev/null
# Stripped as the packages strip them, without an install, which would write its manifest into
# the build tree.
fact() { sed -n "s/^$1=//p" build/release/toolchain; }
strip=$(fact strip)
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
# The C programs with musl's headers, start files and library, as the runtime's recipe uses them.
musl_cc=$(fact cc)
for program in tarvo hello; do
    "$musl_cc" -O2 -static -nostdinc -isystem "$(fact musl_include)" \
        -isystem "$("$musl_cc" -print-file-name=include)" -B"$(fact musl_lib)/" \
        -o "$work/built-c-$program" "bench/$program.c"
done
cc -O2 -o "$work/interleave" bench/interleave.c
strip "$work"/built-*

# What runs is a copy: a file the linker or strip has just written starts measurably slower.
cp "$work/shipped/tarvo" "$work/tarvo"
cp "$work/shipped/hello" "$work/hello"
for built in "$work"/built-*; do
    cp "$built" "$work/${built##*/built-}"
done
printf '3\n4\n' >"$work/3-4"

# name|program|standard input|the rows of its limit, its glibc floor and its C on musl
rows=(
    "tarvo|$work/tarvo|/dev/null|2 4 6"
    "hello, 3 4|$work/hello|$work/3-4|3 5 7"
    "limit: tarvo's calls|$work/limit-tarvo|/dev/null|2 4 6"
    "limit: hello's calls|$work/limit-hello|$work/3-4|3 5 7"
    "glibc: tarvo's calls|$work/floor-tarvo|/dev/null|2 4 6"
    "glibc: hello's calls|$work/floor-hello|$work/3-4|3 5 7"
    "C, musl: tarvo|$work/c-tarvo|/dev/null|2 4 6"
    "C, musl: hello, 3 4|$work/c-hello|$work/3-4|3 5 7"
    "C, stdio, dynamic|$work/stdio|/dev/null|2 4 6"
)
if [ -n "$compare" ]; then
    cp "$compare/bin/tarvo" "$work/compared-tarvo"
    cp "$compare/bin/hello" "$work/compared-hello"
    rows+=("tarvo, ${compare##*/}|$work/compared-tarvo|/dev/null|2 4 6"
        "hello, ${compare##*/}|$work/compared-hello|$work/3-4|3 5 7")
fi

instructions() {
    env -i valgrind --tool=callgrind --callgrind-out-file=/dev/null "$1" <"$2" 2>&1 >/dev/null |
        sed -n 's/.*Collected : *\([0-9]*\).*/\1/p'
}

# median PROGRAM INPUT FORMAT: the median over the runs of what /usr/bin/time says in FORMAT
median() {
    for _ in $(seq "$runs"); do
        env -i /usr/bin/time -f "$3" -o "$work/time" "$1" <"$2" >/dev/null
        awk '{ print $1 + $2 }' "$work/time"
    done | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}
peak_rss() { median "$1" "$2" '%M 0'; }
page_faults() {
    for _ in $(seq "$fault_runs"); do
        env -i perf stat -x, -e page-faults "$1" <"$2" 2>&1 >/dev/null | cut -d, -f1
    done | sort -n | head -n 1
}

# Each program's output must be what its limit, floor and C stand in for.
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
grouped() { sed ':a;s/\B[0-9]\{3\}\>/,&/;ta' <<<"$1"; }
printf '| %-23s | %12s | %6s | %8s | %12s | %12s | %12s |\n' program instructions faults \
    "peak RSS" "wall / limit" "wall / glibc" "wall / C"
printf '|-------------------------|-------------:|-------:|---------:|-------------:|-------------:|-------------:|\n'
for i in "${!rows[@]}"; do
    IFS='|' read -r name program input floors <<<"${rows[$i]}"
    read -r limit glibc c <<<"$floors"
    count=$(instructions "$program" "$input")
    [ -n "$count" ] || { echo "$0: callgrind counted nothing for $name" >&2; exit 1; }
    faults=$(page_faults "$program" "$input")
    printf '| %-23s | %12s | %6s | %4s KiB | %11s× | %11s× | %11s× |\n' "$name" \
        "$(grouped "$count")" "$faults" "$(peak_rss "$program" "$input")" \
        "$(ratio "${medians[$i]}" "${medians[$limit]}")" \
        "$(ratio "${medians[$i]}" "${medians[$glibc]}")" "$(ratio "${medians[$i]}" "${medians[$c]}")"
    if [ "$i" -lt 2 ]; then
        measured[$i]="$count $faults $(stat -c %s "$program")"
    fi
done

# The ceilings: a change that goes over one says why, and raises it.
over=
for i in 0 1; do
    program=$(cut -d'|' -f2 <<<"${rows[$i]}")
    read -r count faults bytes <<<"${measured[$i]}"
    read -r _ max_count max_faults max_bytes < <(grep "^${program##*/}@$(fact architecture) " bench/ceilings) ||
        { echo "$0: bench/ceilings has no row ${program##*/}@$(fact architecture)" >&2; exit 1; }
    [ "$count" -le "$max_count" ] || over+=" ${program##*/}: $count instructions, over $max_count;"
    [ "$faults" -le "$max_faults" ] || over+=" ${program##*/}: $faults page faults, over $max_faults;"
    [ "$bytes" -le "$max_bytes" ] || over+=" ${program##*/}: $bytes bytes, over $max_bytes;"
done
[ -z "$over" ] || { echo "$0: over bench/ceilings:$over" >&2; exit 1; }
echo "within bench/ceilings"
