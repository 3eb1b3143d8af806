#!/usr/bin/env bash
# Writes bench/startup-order.txt, the order in which lld lays out the release executables: one
# symbol from each section of code or data that tarvo or hello touches as it runs, in the order
# they first touch them. lld puts those sections side by side (--symbol-ordering-file), so that
# start-up touches fewer pages; the rest of the libraries follows them. What start-up reads
# before it writes comes first: in the data, that is the page the kernel has already written
# when it cleared the end of the file's data for the .bss, where a read and a later write take
# no page fault, instead of two anywhere else (one to map the zero page, one to copy it). A
# section larger than a page (the exceptions' emergency pool) comes after the others, since
# start-up touches only its head, which then shares a page with them.
#
# Run it on release build trees, after a compiler or library update: this machine's, and one
# built on each other Debian release that the release builds on, since each GCC has names of
# its own (a name that a link does not have takes no room in it). packaging/on-debian.sh leaves
# that system's tree in its cache:
#   cmake --workflow --preset release && packaging/on-debian.sh trixie &&
#   bench/startup-order.sh build/release /var/cache/tarvo-hello/trixie/system-*/src/build/release
# musl picks no variants of its functions by processor, so a trace on one machine holds for any
# other of the architecture; a stale list costs only speed.
# Usage: bench/startup-order.sh [TREE...]   (default: build/release)
set -euo pipefail
cd "$(dirname "$0")/.."
command -v valgrind >/dev/null || { echo "$0: needs valgrind" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf '3\n4\n' >"$work/3-4"

[ $# -gt 0 ] || set -- build/release
for binary in "${@/%//tarvo}" "${@/%//hello}"; do
    [ -f "$binary.map" ] || { echo "$0: no $binary.map: build the release preset first" >&2; exit 1; }
    env -i valgrind --tool=lackey --trace-mem=yes --log-file="$work/trace" \
        "$binary" <"$work/3-4" >/dev/null
    # lld's map: address, load address, size and alignment, then the output section, an input
    # section 8 columns further in, or a symbol of that input section 16 columns in.
    awk '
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
            if (depth == 8 && $3 != "0") {
                n++
                start[n] = hex($1)
                end[n] = start[n] + hex($3)
                symbol[n] = ""
            } else if (depth == 16 && n > 0 && symbol[n] == "") {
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
            if (n > 0 && start[lo] <= address && address < end[lo] && symbol[lo] != "" &&
                !(lo in taken)) {
                taken[lo] = 1
                print (end[lo] - start[lo] > 4096 ? 2 : $1 == "L" ? 0 : 1), symbol[lo]
            }
        }
    ' "$binary.map" "$work/trace"
done | awk '
    # Once each, in the order first seen. Large if large in any link (GCC 14 keeps the pool in the
    # object that GCC 12 keeps beside it), else read first if read first in any.
    !($2 in kind) { order[++n] = $2; kind[$2] = $1 }
    $1 == 2 || ($1 == 0 && kind[$2] == 1) { kind[$2] = $1 }
    END { for (i = 1; i <= n; i++) print kind[order[i]], order[i] }' |
    sort -s -k1,1 | cut -d' ' -f2 >bench/startup-order.txt
echo "bench/startup-order.txt: $(wc -l <bench/startup-order.txt) symbols"
