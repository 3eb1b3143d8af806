# Functions of the maintainers' scripts that have no effect when sourced, shared with the steps
# of packaging/check.sh (check-steps.bats): scripts.sh sources this.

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
# as "PROGRAM: MACHINE, not SYSTEM'S MACHINE", a line each; nothing where both are SYSTEM's.
foreign_programs() {
    local program ours theirs
    theirs=$(readelf -h "$2/usr/bin/dpkg" 2>/dev/null | sed -n 's/^ *Machine: *//p')
    for program in tarvo hello; do
        ours=$(readelf -h "$1/usr/bin/$program" 2>/dev/null | sed -n 's/^ *Machine: *//p')
        [ -n "$ours" ] && [ "$ours" = "$theirs" ] ||
            echo "$program: ${ours:-no ELF file}, not ${theirs:-that of a system without an ELF dpkg}"
    done
}
