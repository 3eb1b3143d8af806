#!/usr/bin/env bash
# Checks that what start-up touches is where the layout puts it, on its segments' first pages:
# each global symbol of the start-up order (layout/startup-order.txt) that FILE has once, by the
# segment it is in. Where pages are 4 KiB, code must be in .text.hot (or .init and .fini, after
# it), and read-only and writable data in their segment's first two pages; where they are
# larger, everything in its segment's first page. Local names are left out: objects of their own
# can each have one (musl's "dummy", a clone of a function in each file that makes one).
# READELF is the binary tool for FILE's architecture; PAGE the architecture's largest page.
# Usage: hot-first.sh FILE READELF PAGE
set -eu
[ $# -eq 3 ] || { echo "usage: $0 FILE READELF PAGE" >&2; exit 2; }
file=$1 readelf=$2 page=$3 order=$(dirname "$0")/../layout/startup-order.txt
fail_as=$file
. "$(dirname "$0")/../packaging/helpers.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Sections: INDEX NAME; segments: START SIZE FLAGS; symbols: NAME VALUE BIND SECTION.
"$readelf" -SW "$file" | sed -n 's/^ *\[ *\([0-9]*\)\] \([^ ]*\) .*/\1 \2/p' >"$work/sections"
"$readelf" -lW "$file" | awk '$1 == "LOAD" { flags = $7; if ($8 != "" && $8 !~ /^0x/) flags = flags $8; print $3, $6, flags }' >"$work/segments"
"$readelf" -sW "$file" | awk '$7 ~ /^[0-9]+$/ && $8 != "" { print $8, $2, $5, $7 }' >"$work/symbols"
awk -v page="$page" '
    function hex(s,   i, v) {
        v = 0; s = tolower(s); sub(/^0x/, "", s)
        for (i = 1; i <= length(s); i++) v = v * 16 + index("0123456789abcdef", substr(s, i, 1)) - 1
        return v
    }
    FILENAME == ARGV[1] { wanted[$1] = 1; next }
    FILENAME == ARGV[2] { section[$1] = $2; next }
    FILENAME == ARGV[3] { start[++segments] = hex($1); size[segments] = hex($2); flags[segments] = $3; next }
    ($1 in wanted) { times[$1]++; value[$1] = hex($2); bind[$1] = $3; in_section[$1] = section[$4] }
    END {
        for (name in value) {
            if (times[name] != 1 || bind[name] == "LOCAL") continue
            for (s = 1; s <= segments; s++)
                if (value[name] >= start[s] && value[name] < start[s] + size[s]) break
            if (s > segments) continue
            kind = flags[s] ~ /E/ ? "code" : flags[s] ~ /W/ ? "writable data" : "read-only data"
            seen[kind]++
            offset = value[name] - start[s]
            if (page == 4096 && kind == "code")
                off = in_section[name] != ".text.hot" && in_section[name] != ".init" && in_section[name] != ".fini"
            else
                off = offset >= (page == 4096 ? 2 : 1) * page
            if (off) printf "%s %s (%s, %d bytes into its segment)\n", kind, name, in_section[name], offset
        }
        for (kind in seen) printf "seen %s %d\n", kind, seen[kind]
    }' "$order" "$work/sections" "$work/segments" "$work/symbols" >"$work/found"
off=$(grep -v '^seen ' "$work/found" || true)
[ -z "$off" ] || fail "puts what start-up touches off its first pages:" "$(echo; echo "$off")"
grep -q '^seen code ' "$work/found" && grep -q '^seen read-only data ' "$work/found" ||
    fail "has none of the start-up order's code or read-only data, or the check finds none: $(grep '^seen' "$work/found" | paste -sd ' ')"
echo "$file: on its first pages, as the start-up order has them: $(sed -n 's/^seen //p' "$work/found" | sort | paste -sd ',' | sed 's/,/, /g')"
