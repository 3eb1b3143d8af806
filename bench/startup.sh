#!/usr/bin/env bash
# Start-up cost of tarvo and hello as they ship: copies of the stripped release executables, run
# with an empty environment. Beside them, for each of the two, what tests/expected-output says
# it does (its writes and reads), made by: its limit, a static program with no C library that
# makes the same system calls and exit_group, which nothing can start faster than (limit.c); a
# static glibc program that makes them too (floor.c); and the same program in C (tarvo.c,
# hello.c) on static musl, as the release links it, and tarvo's on dynamic glibc too. Each is
# held to write what the expected output says.
#   instructions: per run, counted by callgrind; the same on every run of the same bytes.
#   page faults: after exec, as perf counts them, with the address space laid out the same on
#   every run (setarch -R), the fewest of the runs; a shipped executable's must be the same
#   on every run, since its ceiling holds them exactly. The kernel otherwise puts the stack at a
#   random offset, and where its own writes of the arguments and auxiliary vector cross into
#   another page there, the run takes a fault or two more than the program does: most of
#   tarvo's runs, and more of them on a busy machine.
#   own peak: the program's own peak resident memory, the median of the runs (bench/peak.c):
#   not its launcher's, which wait4 and /usr/bin/time count in.
#   wall time: the medians of runs interleaved round by round (bench/interleave.c), of three copies
#   of each file, as ratios to the program's limit, to its glibc floor and to its C, so that the
#   machine's speed and load drop out; and then again (read / ...) once every file has left the page
#   cache and been read back by running it once, as after a reboot. A page fault maps what the page
#   cache holds of a file around it: for a file just written, large blocks, mapped at little cost a
#   page; for one read back, smaller ones, at more, so that how many pages a fault maps shows there.
# Then the shipped executables' instructions, page faults and stripped size must stay within
# bench/ceilings, and near its figures (bench/within.sh): counts, which load does not move.
# With --compare DIR, the tarvo and hello installed in DIR (an earlier release, say) run beside.
# Usage: bench/startup.sh [--quick] [--compare DIR]   (--quick: a short run that only shows the
# bench works, and checks the ceilings)
set -euo pipefail
cd "$(dirname "$0")/.."

rounds=1000
copies=3
runs=5
fault_runs=20
compare=
usage() { echo "usage: $0 [--quick] [--compare DIR]" >&2; exit 2; }
while [ $# -gt 0 ]; do
    case "$1" in
        --quick) rounds=50 runs=1 fault_runs=10 ;;
        --compare) [ $# -ge 2 ] && [ -x "$2/bin/tarvo" ] && [ -x "$2/bin/hello" ] || usage
            compare=$(realpath "$2")
            shift ;;
        *) usage ;;
    esac
    shift
done
. packaging/scripts.sh
[ "$(uname -m)" = x86_64 ] || fail "the limit is written for x86-64"
needs bench
setarch -R true 2>/dev/null || fail "cannot turn off address space randomisation" \
    "(setarch -R true fails), which the page faults are counted with"

work=$(mktemp -d)
on_exit 'rm -rf "$work"'
# The copies must be able to leave the page cache, to be read back into it: a tmpfs keeps its
# files there.
[ "$(stat -f -c %T "$work")" != tmpfs ] ||
    fail "$work is on a tmpfs, whose files cannot leave the page cache: set TMPDIR to a" \
        "folder on a disk, such as /var/tmp"

# A C peer that a change to the output left behind is named before anything is built.
bench/peers.sh
cmake --preset release >/dev/null
cmake --build --preset release >/dev/null
facts=$(facts_of build/release)
printf '3\n4\n' >"$work/3-4"

# output_h PROGRAM: the system calls that PROGRAM makes to move data, for its limit and floor: a
# write an entry, its bytes (hello's for 3 and 4) and their size, and a null text where it
# reads standard input.
output_h() {
    local write
    echo "static const struct write { const char* text; unsigned long size; } writes[] = {"
    expected_writes "$1" | while IFS= read -r write; do
        if [ "$write" = "<" ]; then
            echo "    {0, 0},"
        else
            printf '    {"%s", %d},\n' "$write" "$(printf '%b' "$write" | wc -c)"
        fi
    done
    echo "};"
}
# The C programs with musl's headers, start files and library, as the runtime's recipe uses them.
musl_cc=$(fact cc)
musl=(-static -nostdinc -isystem "$(fact musl_include)" -isystem "$("$musl_cc" -print-file-name=include)"
    -B"$(fact musl_lib)/")
for program in tarvo hello; do
    output_h "$program" >"$work/$program.h"
    cc -O2 -static -nostdlib -ffreestanding -fno-stack-protector -fcf-protection=none \
        -include "$work/$program.h" -o "$work/limit-$program" bench/limit.c
    cc -O2 -static -include "$work/$program.h" -o "$work/floor-$program" bench/floor.c
    "$musl_cc" -O2 "${musl[@]}" -o "$work/c-$program" "bench/$program.c"
done
cc -O2 -o "$work/dynamic-tarvo" bench/tarvo.c
cc -O2 -o "$work/interleave" bench/interleave.c
cc -O2 -o "$work/peak" bench/peak.c
# The peak's launcher ends with its program's status, which the runs are held to.
status=0
"$work/peak" "$work/peak.out" /bin/sh -c 'exit 3' || status=$?
[ "$status" = 3 ] || fail "bench/peak.c ends with status $status where its program ends with 3"
strip "$work"/limit-* "$work"/floor-* "$work"/c-* "$work/dynamic-tarvo"
# Stripped as the packages strip them, without an install, which would write its manifest into
# the build tree.
for program in tarvo hello; do
    "$(fact strip)" -o "$work/$program" "build/release/$program"
done
# What runs is a copy: a file the linker or strip has just written starts measurably slower.
for built in "$work"/limit-* "$work"/floor-* "$work"/c-* "$work/dynamic-tarvo" "$work/tarvo" "$work/hello"; do
    cp "$built" "$built.copy"
    mv "$built.copy" "$built"
done

# The rows, each KEY: its label, its program, the program it stands for, whose limit, floor
# and C the ratios are to, and what it is built from.
keys=()
declare -A label file family source
row() { keys+=("$1") label[$1]=$2 file[$1]=$3 family[$1]=$4 source[$1]=$5; }
row tarvo "tarvo" "$work/tarvo" tarvo build/release/tarvo
row hello "hello, 3 4" "$work/hello" hello build/release/hello
row limit-tarvo "limit: tarvo's calls" "$work/limit-tarvo" tarvo bench/limit.c
row limit-hello "limit: hello's calls" "$work/limit-hello" hello bench/limit.c
row floor-tarvo "glibc: tarvo's calls" "$work/floor-tarvo" tarvo bench/floor.c
row floor-hello "glibc: hello's calls" "$work/floor-hello" hello bench/floor.c
row c-tarvo "C, musl: tarvo" "$work/c-tarvo" tarvo bench/tarvo.c
row c-hello "C, musl: hello, 3 4" "$work/c-hello" hello bench/hello.c
row dynamic-tarvo "C, glibc dynamic: tarvo" "$work/dynamic-tarvo" tarvo bench/tarvo.c
if [ -n "$compare" ]; then
    cp "$compare/bin/tarvo" "$work/compared-tarvo"
    cp "$compare/bin/hello" "$work/compared-hello"
    row compared-tarvo "tarvo, ${compare##*/}" "$work/compared-tarvo" tarvo "$compare/bin/tarvo"
    row compared-hello "hello, ${compare##*/}" "$work/compared-hello" hello "$compare/bin/hello"
fi
input() { if [ "${family[$1]}" = hello ]; then echo "$work/3-4"; else echo /dev/null; fi; }

# Every row writes what its program writes, as tests/expected-output says.
for key in "${keys[@]}"; do
    cmp -s <("${file[$key]}" <"$(input "$key")") <(expected_output "${family[$key]}") ||
        fail "${label[$key]} (${source[$key]}) does not write what tests/expected-output says ${family[$key]} writes"
done

instructions() { instructions_by_callgrind "${file[$1]}" "$(input "$1")" valgrind --tool=callgrind; }
peak_rss() {
    : >"$work/peaks"
    for _ in $(seq "$runs"); do
        env -i "$work/peak" "$work/peak.out" "${file[$1]}" <"$(input "$1")" >/dev/null ||
            fail "${label[$1]} failed under bench/peak.c"
        cat "$work/peak.out" >>"$work/peaks"
    done
    sort -n "$work/peaks" | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}
page_faults() {
    local counted
    counted=$(for _ in $(seq "$fault_runs"); do
        env -i setarch -R perf stat -x, -e page-faults "${file[$1]}" <"$(input "$1")" 2>&1 >/dev/null |
            awk -F, '$3 ~ /^page-faults/ && $1 ~ /^[0-9]+$/ { print $1 }'
    done | sort -n)
    [ "$(wc -l <<<"$counted")" = "$fault_runs" ] ||
        fail "perf counted no page faults for ${label[$1]}"
    # The fewest, then the most.
    echo "$(head -n 1 <<<"$counted") $(tail -n 1 <<<"$counted")"
}

# Each row runs as copies of its file, side by side, and its time is their medians' mean: two
# copies of one file can differ by a few percent in one run, by where the page cache holds them,
# which no number of rounds takes out.
spawn_args=()
for key in "${keys[@]}"; do
    for copy in $(seq "$copies"); do
        cp "${file[$key]}" "${file[$key]}.$copy"
        spawn_args+=("${file[$key]}.$copy" "$(input "$key")")
    done
done
mean_of_copies() { awk -v copies="$copies" '{ sum += $1 } NR % copies == 0 { print sum / copies; sum = 0 }'; }
declare -A median read_median
mapfile -t medians < <("$work/interleave" "$rounds" "${spawn_args[@]}" | mean_of_copies)
for ((i = 0; i < ${#spawn_args[@]}; i += 2)); do
    sync "${spawn_args[$i]}"
    dd if="${spawn_args[$i]}" iflag=nocache count=0 status=none
    "${spawn_args[$i]}" <"${spawn_args[$i + 1]}" >/dev/null
done
mapfile -t read_medians < <("$work/interleave" "$rounds" "${spawn_args[@]}" | mean_of_copies)
for i in "${!keys[@]}"; do
    median[${keys[$i]}]=${medians[$i]}
    read_median[${keys[$i]}]=${read_medians[$i]}
done

# ratio TIMES KEY OTHER: KEY's time over OTHER's, from the array TIMES.
ratio() { local -n times=$1; awk -v a="${times[$2]}" -v b="${times[$3]}" 'BEGIN { printf "%.3f", a / b }'; }
grouped() { sed ':a;s/\B[0-9]\{3\}\>/,&/;ta' <<<"$1"; }
printf '| %-23s | %12s | %6s | %8s | %12s | %12s | %12s | %12s | %12s |\n' program instructions \
    faults "own peak" "wall / limit" "wall / glibc" "wall / C" "read / limit" "read / C"
printf '|-------------------------|-------------:|-------:|---------:|-------------:|-------------:|-------------:|-------------:|-------------:|\n'
over=
varied=
shipped=
. bench/within.sh
for key in "${keys[@]}"; do
    count=$(instructions "$key")
    [ -n "$count" ] || fail "callgrind counted nothing for ${label[$key]}"
    # Each measured in a command of its own, whose failure ends the bench.
    faults=$(page_faults "$key")
    read -r faults most_faults <<<"$faults"
    [ "$faults" = "$most_faults" ] || varied+=" ${label[$key]}: $faults to $most_faults;"
    peak=$(peak_rss "$key")
    of=${family[$key]}
    printf '| %-23s | %12s | %6s | %4s KiB | %11s× | %11s× | %11s× | %11s× | %11s× |\n' \
        "${label[$key]}" "$(grouped "$count")" "$faults" "$peak" \
        "$(ratio median "$key" "limit-$of")" "$(ratio median "$key" "floor-$of")" \
        "$(ratio median "$key" "c-$of")" "$(ratio read_median "$key" "limit-$of")" \
        "$(ratio read_median "$key" "c-$of")"
    # The ceilings: a change that goes over one, or under its figure, says why and writes the
    # new figure and ceiling.
    [ "$key" = tarvo ] || [ "$key" = hello ] || continue
    # A shipped executable's page faults are held exactly, so they must not depend on the run.
    [ "$faults" = "$most_faults" ] ||
        over+=" $key: $faults to $most_faults page faults from run to run, the address space laid out the same;"
    row=$key@$(fact architecture)/gcc-$(fact gcc_major)
    bytes=$(stat -c %s "${file[$key]}")
    shipped+=" $row $count $faults $bytes;"
    within "$row" "$count" "$faults" "$bytes"
done
[ -z "$varied" ] ||
    echo "page faults that differed from run to run, the address space laid out the same (the fewest are shown):$varied"
echo "measured:$shipped"
[ -z "$over" ] || fail "not within bench/ceilings:$over"
echo "within bench/ceilings"
