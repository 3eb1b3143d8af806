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
