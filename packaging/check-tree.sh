# What packaging/check.sh and its steps (check-steps.bats) know of the release tree $out that
# they check, in the work folder $work, and the helpers that they share; both source this, with
# out and work set.

# What fails says it is check.sh's, from a step too.
fail_as=check.sh

# What CMake says the release is made of and called, and how the tree was made.
release_file() { sed -n "s/^$1=//p" "$out/release-files"; }
facts=$(facts_of "$out")
preset=$(release_file preset)
[ -n "$preset" ] && [ -f "$facts" ] || fail "$out was not made by a release preset"
architecture=$(fact architecture)
workflow="ARCHITECTURE=$architecture cmake --workflow --preset $preset"
# What makes the shipped bytes again: the workflow but its tests, which the tree has passed and
# which cannot change them.
rebuild="cmake --preset $preset -DBUILD_TESTING=OFF && cmake --build --preset $preset &&
    cpack --preset $preset && cpack --preset $preset-source"
version=$(release_file version)
# The words that run the programs here: none, or the emulator of another architecture.
read -ra emulator <<<"$(fact emulator)"
deb=$out/$(release_file deb)
top=$(release_file top)
binary=$out/$(release_file tarball)
source=$out/$(release_file source)
info=$out/$(release_file buildinfo)
runtime=$out/runtime/$(fact target)
# Made by check.sh before the steps: a copy of the tree's runtime, which every build here reuses;
# the release made again in a clean clone ($copy, the tree in it); a plain install of that
# ($prefix); and the listing of the user's tree ($work/tree-before).
prebuilt=$work/prebuilt-runtime
copy=$work/copy/$out
prefix=$work/prefix
doc=share/doc/tarvo-hello
shipped=(bin/tarvo bin/hello share/man/man1/tarvo.1.gz share/man/man1/hello.1.gz
    $doc/copyright $doc/changelog.gz $doc/NOTICE)
# The release's time, the newest changelog heading's or a snapshot's (release-files'), or
# SOURCE_DATE_EPOCH's: the packages' entries' and (its day) the manual pages'.
released=$(TZ=UTC date -d "@${SOURCE_DATE_EPOCH:-$(release_file time)}" '+%F %T')

# listing: each file of the user's tree with its type, mode, owner, size and time, which the
# checks must leave as they were.
listing() { find . -printf '%M %u:%g %s %T@ %p\n' | LC_ALL=C sort -k6; }
# release DIR: the release made again in DIR, in an empty environment but for PATH
release() {
    quietly "$work/build.log" "building" sh -c 'cd "$1" && exec env -i PATH="$PATH" HOME="$2" \
        TZ=Pacific/Kiritimati LANG=C.UTF-8 LC_ALL=C.UTF-8 CI=true OTHER=1 RUNTIME_PREBUILT="$3" \
        ARCHITECTURE="$4" sh -ec "$5"' sh "$1" "$work" "$prebuilt" "$architecture" "$rebuild" ||
        fail "$(cat "$work/build.log")"
}
made=(tarvo hello "${deb##*/}" "${binary##*/}" "${info##*/}")
# same_as_the_tree WHAT DIR: DIR's release has the tree's bytes, or the files that differ are named.
same_as_the_tree() {
    local differ
    differ=$(differing "$out" "$2/$out" "${made[@]}")
    [ -z "$differ" ] || fail "$1 builds other bytes than $out, in:" "$(sed 's/^/  /' <<<"$differ")" \
        "Where $out is older than its sources or tools, run $workflow; else this is a fault of reproducibility."
}
