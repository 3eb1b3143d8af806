#!/usr/bin/env bash
# Writes the layout in which lld links the release executables, from what tarvo and hello touch
# as they run, so that start-up touches as few pages as it can:
#   layout/startup-order.txt, for --symbol-ordering-file: a symbol of each section of code and
#   read-only or initialised data that they touch, in the order they first touch them; lld puts
#   those sections side by side, and the rest of the libraries after them.
#   layout/startup-data.ld, a linker script: the zero-initialised data that they touch, by input
#   section, at the start of .bss, then the small data that some architectures keep apart
#   (riscv64's .sbss), then the rest, the cold buffers (the exceptions' emergency arena among
#   them), and last the byte of layout/startup-data-end.cpp, a section with contents, which makes
#   lld write all of .bss into the file. A .bss that ends past the file's data is an anonymous
#   mapping of its own, which the kernel makes at exec and removes at exit: that costs start-up
#   more than its 72 KB of zeros cost on disk (doc/rationale.md has the figures).
#   layout/startup-code.ld, a linker script for where pages are 4 KiB: the code that they run,
#   by input section, in an output section of its own, .text.hot, that ends the code's segment
#   and starts a 64 KiB block. The kernel maps up to 16 pages of a file at a page fault, from
#   the start of the fault's 64 KiB block but not before its mapping's start nor past its end:
#   there it maps only the pages that start-up runs, instead of 16, most of which it never runs
#   (CMakeLists.txt puts the read-only data's first two pages below a 2 MiB boundary, where the
#   kernel stops too). The pages mapped cost little where the page cache holds a file in large
#   blocks, as it does one just written, and more where it holds it in small ones, as one read
#   back (doc/rationale.md has the figures).
# Of the data, what start-up reads before it writes comes first: it lands in the data's first
# page, which start-up writes before it reads any (musl stores environ first), where a read and
# a later write take no page fault of their own, instead of two anywhere else (one to map the
# page, one to copy it). Then what every program writes, then what only some write (hello's
# standard input buffer), so that a program that does not touch it does not take its page.
#
# Run it on release build trees, after a compiler or library update: this machine's, one built
# on each other Debian release that the release builds on, since each GCC has names of its own
# (a name that a link does not have takes no room in it), and each other architecture's, traced
# under its emulator (release-files names it), whose code can be in sections of its own;
# this machine's come first, and lay out the data for all. layout/remake.sh builds them all in
# clean systems and runs this on them. musl picks no variants of its functions by processor,
# so a trace on one machine holds for any other of the architecture; a stale layout costs only
# speed, and tests/hot-first.sh names what it leaves off the first pages.
# Usage: layout/startup-order.sh [TREE...]   (default: build/release)
set -euo pipefail
cd "$(dirname "$0")/.."
. packaging/scripts.sh
command -v valgrind >/dev/null || fail "needs valgrind"
[ $# -gt 0 ] || set -- build/release
for binary in "${@/%//tarvo}" "${@/%//hello}"; do
    [ -f "$binary.map" ] || fail "no $binary.map: build the release preset first"
done

work=$(mktemp -d)
on_exit 'rm -rf "$work"'
printf '3\n4\n' >"$work/3-4"

# emulator TREE: the emulator that runs TREE's programs, where it is another architecture's.
emulator() {
    local facts
    facts=$(facts_of "$1" 2>/dev/null) || true
    [ -z "$facts" ] || fact emulator
}

run=0 programs=0
for binary in "${@/%//tarvo}" "${@/%//hello}"; do
    run=$((run + 1))
    emulator=$(emulator "${binary%/*}")
    if [ -z "$emulator" ]; then
        programs=$((programs + 1))
        env -i valgrind --tool=lackey --trace-mem=yes --log-file="$work/trace" \
            "$binary" <"$work/3-4" >/dev/null
    else
        # Another architecture's: qemu-user logs each instruction that it runs, as lackey's
        # lines do; not the data, which the traces of this machine's lay out. Its names are
        # mostly the same, its code's sections not all (musl's memcpy is in C, in a section
        # of its own, on some, in assembly in .text on others).
        instructions_by_qemu "$emulator" "$binary" "$work/3-4" "$work/log" >/dev/null
        sed -n 's|^Trace [0-9]*: [^ ]* \[[0-9a-f]*/0*\([0-9a-f][0-9a-f]*\)/.*|I  \1,1|p' "$work/log" >"$work/trace"
        [ -s "$work/trace" ] || fail "$emulator logged no instruction of $binary"
    fi
    # lld's map: address, load address, size and alignment, then the output section, an input
    # section 8 columns further in, or a symbol of that input section 16 columns in. Each section
    # touched, once, in the order first touched: the program, its kind (0 read first, 1 written
    # first, 2 larger than a page), its output section, its first symbol, the input section, as
    # FILE:(SECTION), and whether the program writes it at all (1) or only reads it (0).
    awk -v program="$run" '
        function hex(text,    value, i) {
            value = 0
            for (i = 1; i <= length(text); i++)
                value = value * 16 + index("0123456789abcdef", substr(text, i, 1)) - 1
            return value
        }
        FNR == NR {
            if (FNR == 1) next
            rest = substr($0, 50)
            depth = match(rest, /[^ ]/) - 1
            if (depth == 0) {
                output = $5
            } else if (depth == 8 && $3 != "0") {
                n++
                start[n] = hex($1)
                end[n] = start[n] + hex($3)
                symbol[n] = ""
                input[n] = $5
                out[n] = output
            } else if (depth == 16 && n > 0 && symbol[n] == "" && $5 !~ /^\$/) {
                # Not a mapping symbol ($x, $d: the marks of code and data of arm64 and
                # riscv64), which every object has, so that ordering by it would move them all.
                symbol[n] = $5
            }
            next
        }
        /^(I| [LSM])/ {
            split($2, at, ",")
            address = hex(at[1])
            lo = 1; hi = n
            while (lo < hi) {
                mid = int((lo + hi + 1) / 2)
                if (start[mid] <= address) lo = mid; else hi = mid - 1
            }
            if (n > 0 && start[lo] <= address && address < end[lo] && symbol[lo] != "") {
                if (!(lo in kind)) {
                    order[++touched] = lo
                    kind[lo] = end[lo] - start[lo] > 4096 ? 2 : $1 == "L" ? 0 : 1
                }
                if ($1 != "L") written[lo] = 1
            }
        }
        END {
            for (i = 1; i <= touched; i++) {
                lo = order[i]
                print program, kind[lo], out[lo], symbol[lo], input[lo], (lo in written) ? 1 : 0
            }
        }
    ' "$binary.map" "$work/trace"
done >"$work/touched"
[ "$programs" -gt 0 ] || fail "no tree of this machine's architecture, whose traces lay out the data"

# Once each, in the order first seen, by symbol (initialised data), by input section (.bss) or by
# both (code, in the order and in startup-code.ld): large if large in any link (each GCC has
# objects of its own), else read first if read first in any; and for .bss, touched by every
# program or by some, written by any or by none.
awk -v programs="$programs" '
    {
        if ($3 == ".bss" || $3 ~ /^\.text/) {
            # FILE:(SECTION), FILE being ARCHIVE(MEMBER) or an object, as a pattern of any tree.
            file = $5
            sub(/:\(.*$/, "", file)
            section = $5
            sub(/^.*:\(/, "", section)
            sub(/\)$/, "", section)
            member = ""
            if (match(file, /\(.*\)$/)) {
                member = ":" substr(file, RSTART + 1, RLENGTH - 2)
                file = substr(file, 1, RSTART - 1)
            }
            sub(/.*\//, "", file)
            key = "*" file member "(" section ")"
            kind_of = $3 ~ /^\.text/ ? "code" : "bss"
        } else {
            key = $4
            kind_of = "order"
        }
    }
    !(key in kind) { keys[++n] = key; kind[key] = $2; list[key] = kind_of; symbol_of[key] = $4 }
    $2 == 2 || ($2 == 0 && kind[key] == 1) { kind[key] = $2 }
    !((key, $1) in seen) { seen[key, $1] = 1; by[key]++ }
    $6 == 1 { written[key] = 1 }
    END {
        for (i = 1; i <= n; i++) {
            key = keys[i]
            # What only some programs write goes after what every one does. What some only
            # read stays first, in the page already written, where reading it costs nothing:
            # anywhere else it would take a fault to map the zero page.
            rank = kind[key] < 2 && list[key] == "bss" && by[key] < programs && (key in written) ?
                1.5 : kind[key]
            print list[key], rank, key
            # Code is ordered by symbol too, for where pages are larger.
            if (list[key] == "code" && !(symbol_of[key] in ordered)) {
                ordered[symbol_of[key]] = 1
                print "order", kind[key], symbol_of[key]
            }
        }
    }' "$work/touched" | sort -s -k1,1 -k2,2n >"$work/layout"

sed -n 's/^order [^ ]* //p' "$work/layout" >layout/startup-order.txt
{
    cat <<'HEAD'
/* Made by layout/startup-order.sh: the zero-initialised data that tarvo and hello touch as they
   run, first in .bss, then the rest, and last a byte of data (layout/startup-data-end.cpp), so
   that the file holds all of it and the kernel maps no anonymous memory after the file's data
   (see the script). Every section before that byte must be in .bss: lld starts another
   segment at data after zero-initialised data in a section of its own. */
OVERWRITE_SECTIONS
{
  .bss : {
HEAD
    sed -n 's/^bss [^ ]* /    /p' "$work/layout"
    cat <<'TAIL'
    *(.sbss .sbss.*)
    *(.bss .bss.* COMMON)
    KEEP(*(.data.bss_in_file))
  }
}
TAIL
} >layout/startup-data.ld
{
    cat <<'HEAD'
/* Made by layout/startup-order.sh: the code that tarvo and hello run, in an output section of its
   own at the end of their code, with .init and .fini, which start-up and exit run too, after it
   (see the script). The rest of the code goes first, cold, at the address that puts .text.hot
   at the start of a 64 KiB block: an address of the segment's start, which costs no bytes of
   the file, as a gap within the segment would. The constants that the compiler pools, by size,
   which the code that start-up runs loads too, go first in the read-only data, where the order
   cannot put them: lld merges them into sections of their own. So does riscv64's small
   read-only data, which lld otherwise puts in an output section of its own after .rodata. */
SECTIONS
{
  .rodata.pools : { *(.rodata.cst*) *(.srodata .srodata.*) }
}
INSERT BEFORE .rodata;
SECTIONS
{
  .text.unlikely ALIGN(0x1000)
      + (0x10000 - (ALIGN(0x1000) + ADDR(.text.hot) - ADDR(.text.unlikely)) % 0x10000) % 0x10000 : {
    *(.text.unlikely .text.unlikely.*)
  }
}
INSERT BEFORE .text;
SECTIONS
{
  .text.hot : ALIGN(0x1000) {
HEAD
    sed -n 's/^code [^ ]* /    /p' "$work/layout"
    cat <<'TAIL'
  }
  .init : { KEEP (*(SORT_NONE(.init))) }
  .fini : { KEEP (*(SORT_NONE(.fini))) }
}
INSERT AFTER .text;
TAIL
} >layout/startup-code.ld
echo "layout/startup-order.txt: $(wc -l <layout/startup-order.txt) symbols;" \
    "layout/startup-data.ld: $(grep -c '^    \*[^(]' layout/startup-data.ld) sections;" \
    "layout/startup-code.ld: $(grep -c '^    \*[^(]' layout/startup-code.ld) sections"
