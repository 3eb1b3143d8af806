#!/usr/bin/env bash
# Makes the whole release in FOLDER the way Debian's builders make packages: in a clean Debian
# system of a stated release (the first of packaging/suites), made with mmdebstrap, whatever
# this machine has installed. There, in a clone of this commit, every architecture of
# packaging/architectures gets its release workflow and its start-up bench against
# bench/ceilings, then packaging/check.sh (the list must be the suite's 64-bit release
# architectures, as its archive lists them); then packaging/release-folder.sh puts every
# architecture's .deb, .tar.gz and build-info file, one source release and one SHA256SUMS in
# FOLDER. Architectures build side by side where there are cores for it.
#
# The system is kept in the scripts' cache, made anew when what makes it changes (this script,
# the toolchain's packages, the architectures), and each run works on a copy of it that goes
# with the run. From a copy of the source without git, such as the unpacked source release,
# there is no source release to make or check: the rest is the same bytes.
# Usage: packaging/release.sh FOLDER   (as root, on a Debian machine of the architecture that
# packaging/architectures names first; FOLDER: a new folder, whose parents it makes where they
# are missing, or a release folder made before)
set -euo pipefail
self=$(realpath "$0")
usage="usage: $0 FOLDER   (FOLDER: a new folder for the release, or a release folder made before)"
[ $# -eq 1 ] || { echo "$usage" >&2; exit 2; }
folder=$(realpath -m "$1")
cd "$(dirname "$self")/.."
suite=$(runtime/toolchain.sh suites | head -n 1)
. packaging/scripts.sh
fail() {
    printf '%s\n' "$0: $1" "${@:2}" >&2
    exit 1
}
[ "$(id -u)" = 0 ] || fail "run it as root: it makes a Debian system and builds in it"
missing=$(runtime/toolchain.sh missing system | paste -sd ' ')
[ -z "$missing" ] || fail "needs $missing"
mapfile -t architectures < <(runtime/toolchain.sh architectures)
build=${architectures[0]}
[ "$(dpkg --print-architecture)" = "$build" ] ||
    fail "the release is built on $build, the first of packaging/architectures, not on $(dpkg --print-architecture)"
if [ -e "$folder" ] && ! release_folder "$folder"; then
    fail "$folder exists and is not a release folder (only the files that its SHA256SUMS lists): name a new one"
fi
contain "$self" "$@"
# Said once, inside the namespaces, where the script runs on.
if [ "$(git rev-parse --show-toplevel 2>/dev/null)" = "$PWD" ]; then
    commit=$(git rev-parse HEAD)
    [ -z "$(git --no-optional-locks status --porcelain)" ] ||
        echo "$0: the release is of commit $commit, without the changes not committed"
else
    commit=
    echo "$0: $PWD is not a git checkout: no source release, and no packaging/check.sh, which needs one"
fi
step() { printf -- '-- %s %s\n' "$(date +%T)" "$*"; }
mkdir -p "$cache"
exec 9>"$cache/release.lock"
flock -n 9 || fail "another packaging/release.sh is running"

# The system: Debian's packages for the tools of every group that the release's steps use, and
# for each architecture its release group's, which toolchain.sh names inside the system, where
# it knows the suite's GCC.
# The package lists stay, for apt-get download.
# The hooks read toolchain.sh and the architectures from the copy they make.
cached_system "release-$suite" "$self" runtime/toolchain.sh packaging/architectures -- --variant=apt --architectures="$(IFS=,; echo "${architectures[*]}")" \
    --include="$(runtime/toolchain.sh packages build test check bench | paste -sd ,),passwd" \
    --skip=cleanup/apt/lists \
    --customize-hook='mkdir "$1/tmp/recipe"' --customize-hook='copy-in runtime packaging /tmp/recipe' \
    --customize-hook='chroot "$1" env DEBIAN_FRONTEND=noninteractive sh -euc "
        for architecture in \$(sh /tmp/recipe/runtime/toolchain.sh architectures); do
            ARCHITECTURE=\$architecture sh /tmp/recipe/runtime/toolchain.sh packages release
        done | sort -u | xargs apt-get install -q -y --no-install-recommends >/dev/null"' \
    --customize-hook='rm -rf "$1/tmp/recipe"' \
    --customize-hook='chroot "$1" useradd --system --user-group --no-create-home --home-dir /nonexistent builder' \
    --customize-hook='ln -sf ../proc/self/mounts "$1/etc/mtab"' \
    "$suite"

mounted_copy
if [ -n "$commit" ]; then
    git clone -q --no-hardlinks . "$root/src"
else
    mkdir "$root/src"
    tar -cf - --exclude=./build . | tar -xf - -C "$root/src"
fi
mkdir "$work/logs"

# The release's architectures are the suite's 64-bit release architectures, as its archive's
# Release file lists them: a row cannot go missing unseen, nor one be added that Debian does not
# release.
differ=$(in_system "$root" "bash -c '. /src/packaging/helpers.sh &&
    architectures_against \$(ls /var/lib/apt/lists/*_dists_${suite}_*Release | head -n 1) ${architectures[*]}'")
[ -z "$differ" ] || fail "packaging/architectures is not $suite's 64-bit release architectures:" "$differ"

# run ARCHITECTURE WHAT COMMAND: COMMAND in the system's source, its output in a log of its own
# (then $ran), whose end is shown when it fails.
run() {
    local log started=$SECONDS
    log=$(mktemp "$work/logs/$1.XXXXXX")
    ran=$log
    step "$1: $2"
    quietly "$log" "$1: $2" in_system "$root" "cd /src && $3" ||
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
[ -z "$commit" ] || side_by_side check_tree "${architectures[@]}"
trees=()
for architecture in "${architectures[@]}"; do
    trees+=("$root/src/$(tree "$architecture")")
done
mkdir -p "$(dirname "$folder")"
packaging/release-folder.sh "$folder" "${trees[@]}"
step "the release of ${commit:-$PWD} for ${architectures[*]}, made in $suite: $folder"
