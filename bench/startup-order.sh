#!/usr/bin/env bash
# Writes bench/startup-order.txt, the order in which lld lays out the release executables: one
# symbol from each section of code or data that tarvo or hello touches as it runs, in the order
# they first touch them. lld puts those sections side by side (--symbol-ordering-file), so that
# start-up touches fewer pages; the rest of the libraries follows them. A section larger than a
# page (the exceptions' emergency pool) comes after the others, since start-up touches only its
# head, which then shares a page with them.
#
# Run it on a release build, after a compiler or library update:
#   cmake --workflow --preset release && bench/startup-order.sh
# musl picks no variants of its functions by processor, so a trace on one machine holds for any
# other of the architecture; a stale list costs only speed.
set -euo pipefail
cd "$(dirname "$0")/.."
command -v valgrind >/dev/null || { echo "$0: needs valgrind" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf '3\n4\n' >"$work/3-4"

for program in tarvo hello; do
    binary=build/release/$program
    [ -f "$binary.map" ] || { echo "$0: no $binary.map: build the release preset first" >&2; exit 1; }
    env -i valgrind --tool=lackey --trace-mem=yes --log-file="$work/$program.trace" \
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
                print (end[lo] - start[lo] > 4096 ? 1 : 0), symbol[lo]
            }
        }
    ' "$binary.map" "$work/$program.trace"
done | awk '!seen[$2]++' | sort -s -k1,1 | cut -d' ' -f2 >bench/startup-order.txt
echo "bench/startup-order.txt: $(wc -l <bench/startup-order.txt) symbols"
