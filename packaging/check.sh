#!/usr/bin/env bash
# Checks what a release workflow made in its tree (build/release, say): that the tree is of this
# machine's toolchain; then, from one build of a clean clone, the steps of check-steps.bats, each
# a bats test that stands alone: that the clone built the same bytes, what each package holds, the
# .deb's fields (Built-Using and Installed-Size exactly), lintian, the .tar.gz's entries and the
# README's own command to unpack it, the source release, the build-info file and SHA256SUMS; then
# that the same bytes come again: the source release under hostile git settings and attributes,
# the C++ runtime built once more, the whole release under reprotest's variations, and the
# source release without git inside an unrelated repository. It works in copies of its own, and
# checks at the end that the user's tree is as it found it. A failing step names itself and
# quotes its first error; the others run still.
# Usage: packaging/check.sh [TREE]   (TREE: build/release, or build/release-ARCHITECTURE, after
# the workflow that made it; as root: reprotest builds as another user too)
set -euo pipefail
self=$(realpath "$0")
cd "$(dirname "$self")/.."
. packaging/scripts.sh
usage="usage: $0 [TREE]   (TREE: build/release, say, made by its release workflow)"
[ $# -le 1 ] || { echo "$usage" >&2; exit 2; }
out=${1:-build/release}
out=${out%/}
[ -f "$out/release-files" ] || { echo "$0: no $out/release-files: make $out with its release workflow first" >&2; exit 2; }
needs_root "it builds as the user builder too"
# The checks build a clean clone of the commit, which has none of the changes. The index stays
# as it is: another check.sh may be listing the tree.
[ -z "$(git --no-optional-locks status --porcelain --untracked-files=no)" ] ||
    fail "this checkout has changes that are not committed: commit them, make $out again, then check it"
# What it lacks, each with the command that makes it, in one line.
sudo=$(runtime/toolchain.sh as-root)
lacking=()
hint=$(runtime/toolchain.sh hint check)
[ -z "$hint" ] || lacking+=("$hint")
if ! id builder >/dev/null 2>&1; then
    lacking+=("a user builder: ${sudo}useradd --system --user-group --no-create-home --home-dir /nonexistent builder")
# What a minimal container may lack: faketime's shared memory, where the builder writes too, and
# FUSE's table of mounts and a device that the builder may open.
elif ! runuser -u builder -- sh -c 'f=$(mktemp /dev/shm/check.XXXXXX) && rm "$f"' 2>/dev/null; then
    lacking+=("a /dev/shm that the user builder can write: ${sudo}mount -t tmpfs -o mode=1777 tmpfs /dev/shm")
fi
[ -e /etc/mtab ] || lacking+=("an /etc/mtab: ${sudo}ln -s ../proc/self/mounts /etc/mtab")
if [ ! -c /dev/fuse ]; then
    lacking+=("a /dev/fuse open to all: ${sudo}mknod -m 0666 /dev/fuse c 10 229")
elif [ "$(stat -c %a /dev/fuse)" != 666 ]; then
    lacking+=("a /dev/fuse open to all: ${sudo}chmod 0666 /dev/fuse")
fi
[ ${#lacking[@]} -eq 0 ] || fail "needs $(printf '%s; ' "${lacking[@]}" | sed 's/; $//')"

contain "$self" "$@"
work=$(mktemp -d)
on_exit 'removed "$work"'
chmod 0755 "$work"  # for the builder user
. packaging/check-tree.sh
for file in "$deb" "$binary" "$source" "$info" "$out/SHA256SUMS"; do
    [ -f "$file" ] || fail "no $file: run $workflow first"
done
# The tree's toolchain must be this machine's as it is now, or what it holds is stale.
if ! now=$(ARCHITECTURE=$architecture runtime/toolchain.sh facts); then
    fail "the toolchain of $out is not complete here"
fi
changed=$(diff <(printf '%s\n' "$now") "$facts" | sed -n 's/^< /  now: /p; s/^> /  then: /p' || true)
[ -z "$changed" ] || fail "$out was made with another toolchain than this machine's; run $workflow:" "$changed"
# and of this commit, which its source release records.
made_from=$(set +o pipefail; zcat "$source" | git get-tar-commit-id) || fail "$source records no commit"
[ "$made_from" = "$(git rev-parse HEAD)" ] ||
    fail "$out was made from commit $made_from, and this checkout is at $(git rev-parse HEAD): run $workflow"

# Everything below reads the user's tree and writes only to $work: its listing before, and
# after (the last step).
listing >"$work/tree-before"

# What the steps share: the release built again in a clone of its own, reusing this tree's
# runtime, and installed, which the checks that install, pack or unpack it use, so that the
# user's build tree stays as it is.
printf -- '-- %s the release made again in a clean clone, for the steps\n' "$(date +%T)"
cp -R "$runtime" "$prebuilt"
git clone -q --no-hardlinks . "$work/copy"
release "$work/copy"
cmake --install "$copy" --prefix "$prefix" --strip >/dev/null
(cd "$out" && sha256sum "${made[@]}")

# bats keeps its own files in the work folder too (TMPDIR), and gives the steps the caller's.
mkdir "$work/bats"
# steps TREE [FILTER]: the steps, on the release tree TREE, those whose names FILTER matches.
steps() {
    TMPDIR=$work/bats CHECK_TMPDIR=${TMPDIR:-} CHECK_TREE=$1 CHECK_WORK=$work \
        bats --tap --timing ${2:+-f "$2"} packaging/check-steps.bats
}
steps "$out"

# Then a step's own faulty input for each whose fault costs no build, which it must fail on,
# saying what is wrong: a step that passes everything shows here. The reproducibility steps
# each build the release again; their faults would take as long. faulty STEP MESSAGE [TREE]:
# STEP, on what was just spoiled (or the spoiled copy TREE of the release tree), fails, saying
# MESSAGE.
faulty() {
    local log=$work/faulty.log
    if steps "${3:-$out}" "$1" >"$log" 2>&1; then
        fail "the step \"$1\" passed on its faulty input:" "$(cat "$log")"
    fi
    grep -qE -- "$2" "$log" || fail "the step \"$1\" failed on its faulty input without saying: $2" "$(cat "$log")"
    echo "faulty input failed as it must: $1"
}
# A byte more in the clean clone's tarvo, and NOTICE without its last line.
cp "$copy/tarvo" "$work/kept"
printf x >>"$copy/tarvo"
faulty "a clean clone builds the tree's bytes" "a clean clone builds other bytes than"
cp "$work/kept" "$copy/tarvo"
cp "$prefix/$doc/NOTICE" "$work/kept"
sed -i '$d' "$prefix/$doc/NOTICE"
faulty "what the packages and a plain install hold" "NOTICE does not end with musl's copyright notices"
cp "$work/kept" "$prefix/$doc/NOTICE"
# A copy of the tree whose .tar.gz has an entry of another owner, and whose SHA256SUMS no longer
# checks.
spoiled=$work/spoiled-tree
cp -R "$out" "$spoiled"
mkdir "$work/unpacked"
tar -xzf "$binary" -C "$work/unpacked"
tar -czf "$spoiled/${binary##*/}" -C "$work/unpacked" --sort=name --owner=1000 --group=1000 --numeric-owner "$top"
faulty "the .tar.gz: root's" "entries not root's" "$spoiled"
sed -i '1{s/^0/x/; s/^[^x]/0/; s/^x/1/}' "$spoiled/SHA256SUMS"
faulty "the source release, the build-info file and SHA256SUMS" "SHA256SUMS does not check" "$spoiled"
# A line more in the listing of the user's tree from before.
echo "a file that went" >>"$work/tree-before"
faulty "the user's tree is as it was" "changed the files above"
