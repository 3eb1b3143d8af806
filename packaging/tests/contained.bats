#!/usr/bin/env bats
# packaging/scripts.sh's contain, which the maintainers' scripts call first: whatever ends such a
# script, the processes it started end and the mounts it made go, and it removes what it made.
# A script of that kind here mounts a file system in a folder it makes, starts a process that
# leaves its session, as a FUSE daemon does, and waits; then it is ended half-way.

setup() {
    [ "$(id -u)" = 0 ] || skip "contain needs root"
    marker=contained-test-$$-$BATS_TEST_NUMBER
    work=$BATS_TEST_TMPDIR/work
    cat >"$BATS_TEST_TMPDIR/script.sh" <<SCRIPT
#!/usr/bin/env bash
set -euo pipefail
. "$BATS_TEST_DIRNAME/../scripts.sh"
contain "\$(realpath "\$0")" "\$@"
mkdir "$work"
on_exit 'removed "$work"'
mkdir "$work/mounted"
mount -t tmpfs tmpfs "$work/mounted"
(exec -a "$marker-daemon" setsid sleep 600) &
touch "$work/ready"
[ "\${1:-}" != fail ] || exit 3
(exec -a "$marker-step" sleep 600)
SCRIPT
    chmod +x "$BATS_TEST_TMPDIR/script.sh"
}

# started [ARGUMENT]: the script, in a session of its own with INT as a terminal would leave it,
# once it is half-way; its PID in $pid.
started() {
    /usr/bin/python3 -c 'import os, signal, sys
signal.signal(signal.SIGINT, signal.SIG_DFL)
os.setsid()
os.execv(sys.argv[1], sys.argv[1:])' "$BATS_TEST_TMPDIR/script.sh" "$@" 3>&- &
    pid=$!
    for _ in $(seq 100); do
        [ ! -e "$work/ready" ] || return 0
        sleep 0.1
    done
    return 1
}

# Nothing of the script's is left: no process, no mount, no folder.
nothing_left() {
    ! grep -l "$marker" /proc/[0-9]*/cmdline 2>/dev/null
    ! grep -q " $work" /proc/self/mounts
    [ ! -e "$work" ]
}

# ended_by SIGNAL [group]: the script half-way, then SIGNAL to it, or to its session's group as a
# terminal sends Ctrl-C; its exit status in $status.
ended_by() {
    started
    if [ "${2:-}" = group ]; then kill "-$1" -- "-$pid"; else kill "-$1" "$pid"; fi
    status=0
    wait "$pid" || status=$?
    for _ in $(seq 50); do
        nothing_left 2>/dev/null && break
        sleep 0.1
    done
}

@test "TERM ends it, and it leaves nothing" {
    ended_by TERM
    [ "$status" -eq 143 ]
    nothing_left
}

@test "HUP ends it, and it leaves nothing" {
    ended_by HUP
    [ "$status" -eq 129 ]
    nothing_left
}

@test "Ctrl-C at a terminal ends it, and it leaves nothing" {
    ended_by INT group
    [ "$status" -ne 0 ]
    nothing_left
}

@test "SIGKILL ends it, and it leaves nothing" {
    ended_by KILL
    nothing_left
}

@test "a script that fails leaves nothing, and its status is its own" {
    status=0
    "$BATS_TEST_TMPDIR/script.sh" fail 3>&- || status=$?
    [ "$status" -eq 3 ]
    sleep 0.5
    nothing_left
}
