#!/usr/bin/env bash
# The README's commands, as a new user of a fresh Debian SUITE system (bookworm, trixie) types
# them: in a system of priority required that mmdebstrap makes from the archive its defaults
# name, with sudo and a user of its own, every sh block of the README runs as that user, as it
# stands, in order: the apt-get lines (apt's recommends included), the builds and tests, the
# release workflow, and each way to install, read the manual pages and remove again, each
# checked. With --root, as root does in a new container instead: in a system of priority
# required alone, the blocks as root, without their `sudo`, as the README says. In a clone of this commit; or,
# given a release FOLDER (packaging/release.sh's), in that folder and the source release that
# the README unpacks from it. The blocks that make the whole release are left to release.sh,
# which needs a system of its own. Then, as the user, the start-up bench holds that system's
# executables to bench/ceilings.
#
# The bare systems are kept in the scripts' cache for the next run with this same script
# (--fresh makes one anew); each run works on a copy of it.
# Usage: packaging/on-debian.sh [--fresh] [--root] SUITE [FOLDER]   (as root)
set -euo pipefail
self=$(realpath "$0")
usage="usage: $0 [--fresh] [--root] SUITE [FOLDER]   (SUITE: a Debian release, such as trixie; FOLDER: a release folder)"
arguments=("$@")
fresh=false
as=user
while :; do
    case ${1:-} in
        --fresh) fresh=true ;;
        --root) as=root ;;
        *) break ;;
    esac
    shift
done
[ $# -ge 1 ] && [ $# -le 2 ] || { echo "$usage" >&2; exit 2; }
suite=$1
folder=${2:+$(realpath "$2")}
cd "$(dirname "$self")/.."
. packaging/scripts.sh
fail() {
    printf '%s\n' "$0: $1" "${@:2}" >&2
    exit 1
}
[ "$(id -u)" = 0 ] || fail "run it as root: it makes a Debian system"
missing=$(runtime/toolchain.sh missing system | paste -sd ' ')
[ -z "$missing" ] || fail "needs $missing"
[ "$(git rev-parse --show-toplevel 2>/dev/null)" = "$PWD" ] || fail "$PWD is not a git checkout"
[ -z "$folder" ] || release_folder "$folder" || fail "$2 is not a release folder"

contain "$self" "${arguments[@]}"
step() { printf -- "-- %s %s: %s\n" "$(date +%T)" "$suite" "$*"; }

# The README's sh blocks, in order, each with the check that it did what it says: the tools it
# installs are there, a program it builds runs, an install leaves tarvo on the PATH with its
# manual page, a removal leaves neither, nor any folder that the install made under /usr/local
# or ~/.local. The blocks for the whole release are release.sh's.
readme_session() {
    awk -v folder="$1" -v q="'" '
        /^ *```sh$/ { block = ""; inside = 1; next }
        inside && /^ *```$/ {
            inside = 0
            title = substr(block, 1, index(block, "\n") - 1)
            gsub(q, q "\\" q q, title)
            if (block ~ /release\.sh|release-cross|mmdebstrap/) {
                printf ": skipped, for release.sh: %s%s%s\n", q, title, q
                next
            }
            # Without a release folder, neither its blocks nor the removal after its install.
            if (folder == "" && (block ~ /tar -xzf "\$\(ls tarvo-hello-|SHA256SUMS/ ||
                after_folder && block ~ /apt remove/)) {
                printf ": skipped, for a release folder: %s%s%s\n", q, title, q
                after_folder = block ~ /SHA256SUMS/
                next
            }
            after_folder = 0
            printf "echo %s== %s%s\n", q, title, q
            # The folders before an install, which its removal must leave as they were.
            folders = "{ find /usr/local \"$HOME/.local\" -type d 2>/dev/null || true; } | sort"
            if (block ~ /apt install|tar -C \/usr\/local|cmake --install/)
                print folders " >\"$HOME/.folders\""
            printf "%s", block
            if (block ~ /apt install|tar -C \/usr\/local|cmake --install/)
                print "hash -r && tarvo >/dev/null && man -w tarvo >/dev/null && man -w hello >/dev/null"
            if (block ~ /apt remove|xargs rm/) {
                print "hash -r && ! command -v tarvo >/dev/null && ! man -w tarvo >/dev/null 2>&1"
                print "left=$(" folders " | comm -13 \"$HOME/.folders\" -)"
                print "[ -z \"$left\" ] || { echo \"the install left folders that it made:\" $left; false; }"
            }
            if (match(block, /cmake --preset [a-z-]+ &&/))
                print "build/" substr(block, RSTART + 15, RLENGTH - 18) "/tarvo >/dev/null"
            next
        }
        inside { sub(/^  /, ""); block = block $0 "\n" }' README.md
}

if [ "$as" = root ]; then
    # What root in a new container has: a system of priority required, without sudo.
    $fresh && rm -rf --one-file-system "$cache/readme-$suite-root-"*
    cached_system "readme-$suite-root" "$self" -- --quiet --variant=required --skip=cleanup/apt/lists \
        --customize-hook='echo "APT::Get::Assume-Yes \"true\";" >"$1/etc/apt/apt.conf.d/90yes"' \
        "$suite"
else
    $fresh && rm -rf --one-file-system "$cache/readme-$suite-user-"*
    cached_system "readme-$suite-user" "$self" -- --quiet --variant=required --include=sudo --skip=cleanup/apt/lists \
        --customize-hook='chroot "$1" useradd --create-home --shell /bin/bash user' \
        --customize-hook='echo "user ALL=(ALL) NOPASSWD: ALL" >"$1/etc/sudoers.d/user"' \
        --customize-hook='echo "APT::Get::Assume-Yes \"true\";" >"$1/etc/apt/apt.conf.d/90yes"' \
        "$suite"
fi
mounted_copy
if [ "$as" = root ]; then
    home=/root
else
    home=/home/user
fi
if [ -n "$folder" ]; then
    cp -R "$folder" "$work/root$home/release"
    start=$home/release
else
    git clone -q --no-hardlinks . "$work/root$home/tarvo-hello"
    start=$home/tarvo-hello
fi
if [ "$as" = root ]; then
    # Root types the README's commands without their sudo.
    readme_session "$folder" | sed -E 's/(^|[ |&;(])sudo /\1/g' >"$work/root$home/readme.sh"
else
    readme_session "$folder" >"$work/root$home/readme.sh"
    chroot "$work/root" chown -R user:user /home/user
fi

# Every sh block that the README has, however its fence is written, is run or left out.
blocks=$(grep -cE '^[[:space:]]*```[[:space:]]*(sh|bash|shell)' README.md)
planned=$(grep -c "^echo '== " "$work/root$home/readme.sh")
skipped=$(grep -c '^: skipped' "$work/root$home/readme.sh")
[ "$((planned + skipped))" = "$blocks" ] ||
    fail "the README has $blocks sh blocks, of which $planned would run and $skipped are left out"

step "the README's commands, as $as types them (${folder:+in the source release from }${folder:-in a clone})"
# Not a terminal: apt takes yes for an answer, as a user at one would give it.
quietly "$work/readme.log" "the README's commands" in_system "$work/root" "cd $start &&
    runuser -u $as -- env -i HOME=$home LANG=C.UTF-8 \
    PATH=$home/.local/bin:/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin ${CI:+CI=$CI} \
    bash -eo pipefail $home/readme.sh" ||
    fail "a README command failed on $suite:" "$(grep "^== " "$work/readme.log" | tail -n 1)" "$(excerpt "$work/readme.log")"
grep '^== ' "$work/readme.log"
ran=$(grep -c '^== ' "$work/readme.log")
[ "$ran" = "$planned" ] || fail "$ran of the README's $planned blocks ran"
step "ran $ran of the README's $blocks sh blocks; of the other $skipped, $(sed -n \
    's/^: skipped, \([^:]*\):.*/\1/p' "$work/root$home/readme.sh" | sort | uniq -c | sed 's/^ *//' |
    paste -sd ',' | sed 's/,/, /g')"

[ "$as" = user ] || { step "passed"; exit 0; }

step "the start-up benchmark's ceilings, on this system's release"
# The tree where the README's commands built: the clone, or the source release they unpacked.
source_tree=${start}$(cd "$work/root$start" && find . -mindepth 1 -maxdepth 1 -type d -name 'tarvo-hello-*' -printf '/%P')
in_system "$work/root" "cd $source_tree &&
    apt-get install -q -y --no-install-recommends \$(runtime/toolchain.sh packages bench) >/dev/null &&
    bench/startup.sh --quick" >"$work/bench.log" 2>&1 ||
    fail "the start-up benchmark failed on $suite:" "$(tail -n 20 "$work/bench.log")"
cat "$work/bench.log"
step "passed"
