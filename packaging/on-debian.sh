#!/usr/bin/env bash
# The README's commands, as a new user of a fresh Debian SUITE system (bookworm, trixie) types
# them: in a clean system of priority required (packaging/in-system.sh) with sudo and a user of
# its own, every sh block of the README runs as that user, as it stands, in order: the apt-get
# lines (apt's recommends included), the builds and tests, the release workflow, and each way to
# install, read the manual pages and remove again, each checked. With --root, as root does in a
# new container instead: in a system of priority required alone, the blocks as root, without
# their `sudo`, as the README says. In a clone of this commit; or, given a release FOLDER
# (packaging/release.sh's), in a copy of that folder and the source release that the README
# unpacks from it. Every block of the README is run, or left out for a reason, or is the example
# session, a plain fence; a block fenced otherwise fails. The blocks that make the whole release
# are left to release.sh, which needs a system of its own. Then, for the user, the start-up bench
# holds that system's executables to bench/ceilings.
#
# The systems are kept in the scripts' cache (--fresh makes one for this run alone).
# Usage: packaging/on-debian.sh [--fresh] [--root] SUITE [FOLDER]   (as root)
set -euo pipefail
self=$(realpath "$0")
usage="usage: $0 [--fresh] [--root] SUITE [FOLDER]   (SUITE: a Debian release, such as trixie; FOLDER: a release folder)"
cd "$(dirname "$self")/.."
. packaging/helpers.sh

# session FOLDER: the README's sh blocks, in order, as a script, each with the check that it did
# what it says: the tools it installs are there, a program it builds runs, an install leaves
# tarvo on the PATH with its manual page, a removal leaves neither, nor any folder that the
# install made under /usr/local or ~/.local. Each block says "== ITS FIRST LINE" as it starts,
# each left out ": skipped, WHY: ITS FIRST LINE".
session() {
    local folder=$1 n=0 language block title after_folder=false
    local folders='{ find /usr/local "$HOME/.local" -type d 2>/dev/null || true; } | sort'
    while IFS= read -r language; do
        n=$((n + 1))
        [ -n "$language" ] || continue
        [ "$language" = sh ] ||
            fail "the README's block $n is fenced \`\`\`$language: a block is run as sh, or is the example session, a plain fence"
        block=$(readme_block "$n")
        title=$(printf '%s\n' "${block%%$'\n'*}" | sed "s/'/'\\\\''/g")
        if [[ "$block" =~ release\.sh|release-cross|mmdebstrap ]]; then
            echo ": skipped, for release.sh: '$title'"
            continue
        fi
        # Without a release folder, neither its blocks nor the removal after its install.
        if [ -z "$folder" ] && { [[ "$block" == *'tar -xzf "$(ls tarvo-hello-'* ]] ||
            [[ "$block" == *SHA256SUMS* ]] || { $after_folder && [[ "$block" == *"apt remove"* ]]; }; }; then
            echo ": skipped, for a release folder: '$title'"
            after_folder=false
            [[ "$block" != *SHA256SUMS* ]] || after_folder=true
            continue
        fi
        after_folder=false
        echo "echo '== $title'"
        # The folders before an install, which its removal must leave as they were.
        if [[ "$block" =~ apt\ install|tar\ -C\ /usr/local|cmake\ --install ]]; then
            echo "$folders >\"\$HOME/.folders\""
        fi
        printf '%s\n' "$block"
        if [[ "$block" =~ apt\ install|tar\ -C\ /usr/local|cmake\ --install ]]; then
            echo "hash -r && tarvo >/dev/null && man -w tarvo >/dev/null && man -w hello >/dev/null"
        fi
        if [[ "$block" =~ apt\ remove|xargs\ rm ]]; then
            echo "hash -r && ! command -v tarvo >/dev/null && ! man -w tarvo >/dev/null 2>&1"
            echo "left=\$($folders | comm -13 \"\$HOME/.folders\" -)"
            echo "[ -z \"\$left\" ] || { echo \"the install left folders that it made:\" \$left; false; }"
        fi
        if [[ "$block" =~ cmake\ --preset\ ([a-z-]+)\ \&\& ]]; then
            echo "build/${BASH_REMATCH[1]}/tarvo >/dev/null"
        fi
    done < <(readme_languages)
}

# The job, in the system, as the user or root.
if [ "${1:-}" = --inside ]; then
    folder=$2
    . packaging/scripts.sh
    step_of=$(. /etc/os-release && echo "$VERSION_CODENAME")
    as=$(id -un)
    if [ "$as" = root ]; then
        # Root types the README's commands without their sudo.
        session "$folder" | sed -E 's/(^|[ |&;(])sudo /\1/g' >"$HOME/readme.sh"
    else
        session "$folder" >"$HOME/readme.sh"
    fi
    blocks=$(readme_languages | wc -l)
    planned=$(grep -c "^echo '== " "$HOME/readme.sh" || true)
    skipped=$(grep -c '^: skipped' "$HOME/readme.sh" || true)
    start=/src
    if [ -n "$folder" ]; then
        # Lent at its own path, which may be in root's home: the user's copy is root's to make.
        if [ "$as" = root ]; then
            cp -R "$folder" "$HOME/release"
        else
            sudo cp -R "$folder" "$HOME/release"
            sudo chown -R "$as:" "$HOME/release"
        fi
        start=$HOME/release
    fi
    step "the README's commands, as $as types them (${folder:+in the source release from }${folder:-in a clone})"
    # ~/.local/bin is on the PATH, as from the next login on.
    quietly "$HOME/readme.log" "the README's commands" sh -c 'cd "$1" && exec env \
        PATH="$HOME/.local/bin:/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin" \
        bash -eo pipefail "$HOME/readme.sh"' sh "$start" ||
        fail "a README command failed:" "$(grep "^== " "$HOME/readme.log" | tail -n 1)" "$(excerpt "$HOME/readme.log")"
    grep '^== ' "$HOME/readme.log"
    ran=$(grep -c '^== ' "$HOME/readme.log" || true)
    [ "$ran" = "$planned" ] || fail "$ran of the README's $planned blocks ran"
    step "ran $ran of the README's $blocks blocks; of the other $((blocks - ran)), $(sed -n \
        's/^: skipped, \([^:]*\):.*/\1/p' "$HOME/readme.sh" | sort | uniq -c | sed 's/^ *//' |
        paste -sd ',' | sed 's/,/, /g'), and $((blocks - planned - skipped)) the example session"
    [ "$as" != root ] || { step "passed"; exit 0; }

    step "the start-up benchmark's ceilings, on this system's release"
    # The tree where the README's commands built: the clone, or the source release they unpacked.
    tree=$start$(cd "$start" && find . -mindepth 1 -maxdepth 1 -type d -name 'tarvo-hello-*' -printf '/%P')
    (cd "$tree" && sudo apt-get install -q -y --no-install-recommends $(runtime/toolchain.sh packages bench) >/dev/null &&
        sudo bench/startup.sh --quick) >"$HOME/bench.log" 2>&1 ||
        fail "the start-up benchmark failed:" "$(tail -n 20 "$HOME/bench.log")"
    cat "$HOME/bench.log"
    step "passed"
    exit 0
fi

fresh=()
as=(--hooks readme-user --user user)
while :; do
    case ${1:-} in
        --fresh) fresh=(--fresh) ;;
        --root) as=() ;;
        *) break ;;
    esac
    shift
done
[ $# -ge 1 ] && [ $# -le 2 ] && [ "${1#-}" = "$1" ] || { echo "$usage" >&2; exit 2; }
folder=${2:+$(realpath "$2")}
lent=()
if [ -n "$folder" ]; then
    release_folder "$folder" || fail "$2 is not a release folder"
    lent=(--with "$folder")
fi
exec packaging/in-system.sh "${fresh[@]}" --hooks apt-yes "${as[@]}" "${lent[@]}" "$1" \
    "bash packaging/on-debian.sh --inside $(printf '%q' "$folder")"
