# The preamble of the project's scripts: functions that have no effect when sourced, which the
# maintainers' scripts (through scripts.sh), the checks of tests/ and bench/ and the steps of
# packaging/check.sh (check-steps.bats) share.

# fail MESSAGE [LINE...]: MESSAGE after $fail_as (the script's name, $0, where the script sets
# no other, such as the file that a check checks), then each LINE, on standard error; exits 1.
fail() {
    printf '%s\n' "${fail_as:-$0}: $1" "${@:2}" >&2
    exit 1
}

# step WHAT: says that the script is now at WHAT, with the time, after "-- " (or $step_mark)
# and before $step_of where the script sets it (the suite, say).
step() {
    printf -- '%s %s %s\n' "${step_mark:---}" "$(date +%T)" "${step_of:+$step_of: }$*"
}

# needs_root WHY: fails, saying WHY it runs as root, unless it does.
needs_root() {
    [ "$(id -u)" = 0 ] || fail "run it as root: $1"
}

# needs GROUP...: fails, naming every tool of runtime/toolchain.sh's GROUPs that this machine
# lacks and the one command that installs them all, unless it has them.
needs() {
    local hint
    hint=$("${BASH_SOURCE[0]%/*}/../runtime/toolchain.sh" hint "$@") || exit 1
    [ -z "$hint" ] || fail "needs $hint"
}

# expected_writes PROGRAM: PROGRAM's writes to standard output, a line each as
# tests/expected-output gives them (escaped as for printf %b), hello's for the input 3 and 4,
# with a "<" where it reads.
expected_writes() {
    sed -n "s/^$1\t//p" "${BASH_SOURCE[0]%/*}/../tests/expected-output" | sed 's/{sum}/7/'
}

# expected_output PROGRAM: what PROGRAM writes to standard output, byte for byte.
expected_output() {
    local write
    expected_writes "$1" | grep -vx '<' | while IFS= read -r write; do printf '%b' "$write"; done
}

# quietly LOG WHAT COMMAND...: runs COMMAND with its output in LOG, its status the command's, and
# says every 20 s that it is still at WHAT, with the log's last line, so that nothing is silent
# for long; to the descriptor QUIETLY_TO if set (a bats test's 3, which bats shows as it
# comes).
quietly() {
    local log=$1 what=$2 started=$SECONDS pid
    shift 2
    "$@" >"$log" 2>&1 &
    pid=$!
    while kill -0 "$pid" 2>/dev/null; do
        sleep 1
        if [ $(((SECONDS - started) % 20)) = 0 ] && kill -0 "$pid" 2>/dev/null; then
            printf -- '   %s, %d s so far: %s\n' "$what" $((SECONDS - started)) \
                "$(tail -n 1 "$log" | tr -d '\r' | cut -c1-100)" >&"${QUIETLY_TO:-1}"
        fi
    done
    wait "$pid"
}

# excerpt LOG: what a failure's log shows of it: from where LOG first shows a failure (a test's,
# bats's or a compiler's), 40 lines, where that is before its end; then its last 30 lines.
excerpt() {
    local at
    at=$(grep -n -m 1 -E '\*\*\*Failed|\*\*\*Exception|\*\*\*Timeout|^not ok|: error:|^CMake Error' "$1" |
        cut -d: -f1)
    if [ -n "$at" ] && [ "$at" -lt $(($(wc -l <"$1") - 30)) ]; then
        sed -n "$((at > 3 ? at - 3 : 1)),$((at + 40))p" "$1"
        echo "[...]"
    fi
    tail -n 30 "$1"
}

# architectures_against RELEASE ARCHITECTURE...: where the ARCHITECTUREs (the release's) differ
# from the 64-bit architectures that the archive's RELEASE file (a suite's InRelease or Release)
# lists, a line for each, "missing ARCH" or "not released ARCH"; nothing where they agree.
# Needs dpkg-architecture.
architectures_against() {
    local release=$1 listed
    shift
    listed=$(sed -n 's/^Architectures: //p' "$release" | head -n 1)
    [ -n "$listed" ] || { echo "no Architectures field in $release"; return 0; }
    LC_ALL=C comm -3 <(for architecture in $listed; do
            [ "$(dpkg-architecture -a "$architecture" -q DEB_HOST_ARCH_BITS 2>/dev/null)" != 64 ] ||
                echo "$architecture"
        done | LC_ALL=C sort) <(printf '%s\n' "$@" | LC_ALL=C sort) |
        sed 's/^\t/not released /; t; s/^/missing /'
}

# differing REFERENCE OTHER FILE...: each FILE (a path under both folders) whose bytes in OTHER
# are not those in REFERENCE, or that either lacks, a line each; nothing where all are the same.
differing() {
    local reference=$1 other=$2 file
    shift 2
    for file in "$@"; do
        cmp -s -- "$reference/$file" "$other/$file" || echo "$file"
    done
}

# ends_with FILE PART: FILE's last bytes are the whole of the file PART.
ends_with() {
    local size
    size=$(stat -c %s -- "$2") && [ "$size" -gt 0 ] && [ "$(stat -c %s -- "$1")" -ge "$size" ] &&
        tail -c "$size" -- "$1" | cmp -s - "$2"
}

# foreign_programs UNPACKED SYSTEM: each of tarvo and hello in UNPACKED/usr/bin (a package
# unpacked) that is not for the machine of SYSTEM's own programs (its dpkg), or is no ELF file,
# as "PROGRAM: MACHINE, not SYSTEM'S MACHINE", a line each, MACHINE as the ELF header's number
# for it; nothing where both are SYSTEM's. It reads the headers with od alone, which every
# Debian system has, of any architecture.
foreign_programs() {
    local program ours theirs
    theirs=$(elf_machine "$2/usr/bin/dpkg")
    for program in tarvo hello; do
        ours=$(elf_machine "$1/usr/bin/$program")
        [ -n "$ours" ] && [ "$ours" = "$theirs" ] ||
            echo "$program: ${ours:-no ELF file}, not ${theirs:-that of a system without an ELF dpkg}"
    done
}

# elf_machine FILE: "ELF machine N, CLASS-bit" for an ELF file (e_machine, read in the file's own
# byte order, and its class), nothing for another file.
elf_machine() {
    local bytes
    bytes=$(od -An -tu1 -N20 -- "$1" 2>/dev/null | tr -s ' \n' ' ') || return 0
    # shellcheck disable=SC2086 # the header's bytes, a word each
    set -- $bytes
    [ $# -eq 20 ] && [ "$1 $2 $3 $4" = "127 69 76 70" ] || return 0
    if [ "$6" = 2 ]; then
        echo "ELF machine $((${19} * 256 + ${20})), $((${5} * 32))-bit"
    else
        echo "ELF machine $((${20} * 256 + ${19})), $((${5} * 32))-bit"
    fi
}

# release_folder DIR: DIR holds a SHA256SUMS and exactly the files that it lists, which check: a
# release folder, which the scripts that make one may make anew.
release_folder() {
    [ -f "$1/SHA256SUMS" ] && [ -z "$(find "$1" -mindepth 1 ! -type f -print -quit)" ] &&
        [ "$(cd "$1" && find . -type f ! -name SHA256SUMS -printf '%P\n' | LC_ALL=C sort)" = \
            "$(awk '{ print $2 }' "$1/SHA256SUMS" | LC_ALL=C sort)" ] &&
        (cd "$1" && sha256sum --quiet --strict -c SHA256SUMS >/dev/null 2>&1)
}

# The README's code, as one reader of it for every script and test: readme_languages gives the
# language of each fenced block of FILE (README.md by default), a line each (an empty one for a
# plain fence, such as the example session's); readme_block N the lines of the Nth block, and
# readme_code LANGUAGE those of every block of that language, in order, each as a reader types
# it, without the indent of a block in a list.
readme_languages() { readme_blocks languages "" "${1:-README.md}"; }
readme_block() { readme_blocks block "$1" "${2:-README.md}"; }
readme_code() { readme_blocks code "$1" "${2:-README.md}"; }
readme_blocks() {
    awk -v mode="$1" -v arg="$2" '
        !inside && /^ *```/ {
            inside = 1
            n++
            match($0, /^ */)
            indent = RLENGTH
            language = substr($0, indent + 4)
            sub(/[ \t]+$/, "", language)
            if (mode == "languages") print language
            next
        }
        inside && /^ *```[ \t]*$/ { inside = 0; next }
        inside && ((mode == "block" && n == arg) || (mode == "code" && language == arg)) {
            line = $0
            if (substr(line, 1, indent) ~ /^ *$/) line = substr(line, indent + 1)
            print line
        }' "$3"
}

# facts_of TREE: the file of a release tree's toolchain facts, which its release-files names;
# fact NAME: the value of NAME in the facts file $facts.
facts_of() { sed -n 's/^toolchain=//p' "$1/release-files"; }
fact() { sed -n "s/^$1=//p" "$facts"; }

# The instructions that a program runs, counted one way or the other: each runs PROGRAM as
# ./NAME from its folder, with an empty environment, its standard input INPUT (musl reads the
# path it was started by, a few instructions a character, and the count must not depend on where
# the folder is).
# instructions_by_callgrind PROGRAM INPUT CALLGRIND...: callgrind's count, CALLGRIND being how
# it starts (valgrind --tool=callgrind, or VAR=VALUE words, an emulator and callgrind's tool).
instructions_by_callgrind() {
    local program=$1 input=$2
    shift 2
    (cd "$(dirname "$program")" && env -i "$@" --callgrind-out-file=/dev/null "./${program##*/}" \
        <"$input" 2>&1 >/dev/null) | sed -n 's/.*Collected : *\([0-9]*\).*/\1/p'
}
# instructions_by_qemu EMULATOR PROGRAM INPUT LOG: qemu-user's count, of the lines of LOG where
# it logs each instruction that it runs ("Trace ...", which LOG keeps).
instructions_by_qemu() {
    (cd "$(dirname "$2")" && env -i "$1" -one-insn-per-tb -d nochain,exec -D "$4" "./${2##*/}" <"$3" >/dev/null)
    grep -c '^Trace' "$4"
}

# git_of_its_own DIR: git, from here on, reads none of the user's or the system's settings and
# attributes (line ends, export-ignore), DIR standing for the user's configuration folder: for a
# test that clones or commits.
git_of_its_own() {
    export GIT_CONFIG_GLOBAL=/dev/null GIT_CONFIG_NOSYSTEM=1 XDG_CONFIG_HOME=$1
}

# copy_of_this DEST: the files of this checkout (the folder above packaging/) in the new folder
# DEST, as git has them, with those not committed yet; or, where this is no git checkout of its
# own (the source release), every file but build/'s.
copy_of_this() {
    local here
    here=$(cd "${BASH_SOURCE[0]%/*}/.." && pwd -P)
    mkdir "$1"
    if [ "$(git -C "$here" rev-parse --show-toplevel 2>/dev/null)" = "$here" ]; then
        (cd "$here" && git ls-files -co --exclude-standard -z | xargs -0 cp --parents -P -t "$1")
    else
        tar -C "$here" -cf - --exclude=./build . | tar -xf - -C "$1"
    fi
}

# all_at_once FUNCTION ITEM...: FUNCTION ITEM for every ITEM, as many at a time as keep 4
# cores busy each (side_by_side's measure), each with its output in a log of its own, which is
# shown, the ITEM before each line, once all have ended; fails, naming each ITEM whose FUNCTION
# failed, where any did. For jobs that each keep to themselves (a system of their own, a clone of
# their own), which need not end the others as side_by_side does.
all_at_once() {
    local function=$1 limit=$((($(nproc) + 3) / 4)) logs pids=() statuses=() items=() failed= i waited=0
    shift
    items=("$@")
    logs=$(mktemp -d)
    for i in "${!items[@]}"; do
        while [ $((i - waited)) -ge "$limit" ]; do
            wait "${pids[$waited]}" && statuses[$waited]=0 || statuses[$waited]=$?
            waited=$((waited + 1))
        done
        "$function" "${items[$i]}" >"$logs/$i" 2>&1 &
        pids[$i]=$!
    done
    while [ "$waited" -lt "${#items[@]}" ]; do
        wait "${pids[$waited]}" && statuses[$waited]=0 || statuses[$waited]=$?
        waited=$((waited + 1))
    done
    for i in "${!items[@]}"; do
        sed "s|^|${items[$i]}: |" "$logs/$i"
        [ "${statuses[$i]}" = 0 ] || failed+=" ${items[$i]};"
    done
    rm -rf "$logs"
    [ -z "$failed" ] || fail "failed:$failed"
}
