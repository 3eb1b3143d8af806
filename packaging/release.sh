#!/usr/bin/env bash
# Makes the whole release in FOLDER the way Debian's builders make packages: in a clean Debian
# system of a stated release (the first of packaging/suites), whatever this machine has
# installed (packaging/in-system.sh). There, in a clone of this commit, every architecture of
# packaging/architectures gets its release workflow and its start-up bench against
# bench/ceilings, then packaging/check.sh (the list must be the suite's 64-bit release
# architectures, as its archive lists them); then packaging/release-folder.sh puts every
# architecture's .deb, .tar.gz and build-info file, one source release and one SHA256SUMS in
# FOLDER. Architectures build side by side where there are cores for it. From a copy of the
# source without git, such as the unpacked source release, there is no source release to make
# or check: the rest is the same bytes.
# Usage: packaging/release.sh FOLDER   (as root, on a Debian machine of the architecture that
# packaging/architectures names first; FOLDER: a new folder, whose parents it makes where they
# are missing, or a release folder made before)
set -euo pipefail
self=$(realpath "$0")
usage="usage: $0 FOLDER   (FOLDER: a new folder for the release, or a release folder made before)"
cd "$(dirname "$self")/.."
. packaging/helpers.sh
mapfile -t architectures < <(runtime/toolchain.sh architectures)
build=${architectures[0]}

# The job, in the system's clone.
if [ "${1:-}" = --inside ]; then
    folder=$2
    . packaging/scripts.sh
    # The release's architectures are the suite's 64-bit release architectures, as its archive's
    # Release file lists them: a row cannot go missing unseen, nor one be added that Debian does
    # not release.
    suite=$(. /etc/os-release && echo "$VERSION_CODENAME")
    differ=$(architectures_against "$(ls /var/lib/apt/lists/*_dists_"${suite}"_*Release | head -n 1)" \
        "${architectures[@]}")
    [ -z "$differ" ] || fail "packaging/architectures is not $suite's 64-bit release architectures:" "$differ"
    work=$(mktemp -d)
    on_exit 'removed "$work"'
    # run ARCHITECTURE WHAT COMMAND: COMMAND, its output in a log of its own (then $ran), whose
    # end is shown when it fails.
    run() {
        local log started=$SECONDS
        log=$(mktemp "$work/$1.XXXXXX")
        ran=$log
        step "$1: $2"
        quietly "$log" "$1: $2" sh -euc "$3" ||
            fail "$1: $2 failed after $((SECONDS - started)) s:" "$(excerpt "$log")"
        step "$1: $2, done in $((SECONDS - started)) s"
    }
    tree() { if [ "$1" = "$build" ]; then echo build/release; else echo "build/release-$1"; fi; }
    workflow() {
        if [ "$1" = "$build" ]; then
            echo "cmake --workflow --preset release"
        else
            echo "ARCHITECTURE=$1 cmake --workflow --preset release-cross"
        fi
    }
    bench() { if [ "$1" = "$build" ]; then echo "bench/startup.sh --quick"; else echo "bench/emulated.sh $(tree "$1")"; fi; }
    make_tree() {
        run "$1" "the release workflow" "$(workflow "$1")"
        run "$1" "start-up against bench/ceilings" "$(bench "$1")"
        # Its table and what it measured against bench/ceilings, in one write.
        printf '%s\n' "$(sed -n "s/^|/$1: |/p; s/^\(measured\|page faults that differed\)/$1: &/p" "$ran")"
    }
    check_tree() { run "$1" "packaging/check.sh" "packaging/check.sh $(tree "$1")"; }
    side_by_side make_tree "${architectures[@]}"
    # check.sh compares the whole source folder before and after: no build may change it meanwhile.
    [ ! -d .git ] || side_by_side check_tree "${architectures[@]}"
    trees=()
    for architecture in "${architectures[@]}"; do
        trees+=("$(tree "$architecture")")
    done
    packaging/release-folder.sh "$folder" "${trees[@]}"
    step "the release of $(git rev-parse HEAD 2>/dev/null || echo "a copy without git") for ${architectures[*]}, made in $suite: $folder"
    exit 0
fi

[ $# -eq 1 ] && [ "${1#-}" = "$1" ] || { echo "$usage" >&2; exit 2; }
folder=$(realpath -m "$1")
[ "$(dpkg --print-architecture)" = "$build" ] ||
    fail "the release is built on $build, the first of packaging/architectures, not on $(dpkg --print-architecture)"
if [ -e "$folder" ] && ! release_folder "$folder"; then
    fail "$folder exists and is not a release folder (only the files that its SHA256SUMS lists): name a new one"
fi
needs_root "it makes a Debian system and builds in it"
# The system writes FOLDER anew in its parent, which it is lent.
mkdir -p "$(dirname "$folder")"
exec packaging/in-system.sh --variant apt --architectures all --groups build,test,check,bench,release \
    --hooks builder --into "$(dirname "$folder")" "$(runtime/toolchain.sh suites | head -n 1)" \
    "packaging/release.sh --inside $(printf '%q' "$folder")"
