#!/usr/bin/env bats
# packaging/scripts.sh's contain, which the maintainers' scripts call first: whatever ends such a
# script, the processes it started end and the mounts it made go, and it removes what it made.
# A script of that kind here mounts a file system in a folder it makes, starts a process that
# leaves its session, as a FUSE daemon does, and waits; then it is ended half-way.

setup() {
    [ "$(id -u)" = 0 ] || skip "contain needs root"
    unshare --mount --pid --fork true 2>/dev/null ||
        skip "needs mount and PID namespaces of its own, which a chroot whose / is no mount point cannot give (mount --bind DIR DIR, then chroot DIR)"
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
    # What the script did not make, beside and above what it did.
    touch "$BATS_TEST_TMPDIR/beside"
}

# started [ARGUMENT]: the script, in a session of its own with INT and HUP as a terminal would leave them
# (a background job's is ignored), once it is half-way; its PID in $pid.
started() {
    setsid env --default-signal=INT,HUP "$BATS_TEST_TMPDIR/script.sh" "$@" 3>&- &
    pid=$!
    for _ in $(seq 100); do
        [ ! -e "$work/ready" ] || return 0
        sleep 0.1
    done
    return 1
}

# Nothing of the script's is left (no process, no mount, no folder), and what it did not make is
# all there.
# Each line returns on its own: in a condition, as ended_by's wait calls it, errexit is off.
nothing_left() {
    ! grep -l "$marker" /proc/[0-9]*/cmdline 2>/dev/null || return 1
    ! grep -q " $work" /proc/self/mounts || return 1
    [ ! -e "$work" ] || return 1
    [ -e "$BATS_TEST_TMPDIR/beside" ] && [ -x "$BATS_TEST_TMPDIR/script.sh" ]
}

# ended_by SIGNAL [group]: the script half-way, then SIGNAL to it, or to its session's group as a
# terminal sends Ctrl-C; its exit status in $status. Its clean-up has run when the caller sees it
# end, but for SIGKILL's, which its namespaces run after it.
ended_by() {
    started
    if [ "${2:-}" = group ]; then kill "-$1" -- "-$pid"; else kill "-$1" "$pid"; fi
    status=0
    wait "$pid" || status=$?
    [ "$1" = KILL ] || return 0
    # Up to 30 s: on a loaded machine the namespaces can take seconds to run it.
    for _ in $(seq 300); do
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
    nothing_left
}

@test "where / is not a mount point, it refuses before any work, saying what it needs" {
    local root=$BATS_TEST_TMPDIR/chroot
    mkdir -p "$root/usr" "$root/proc" "$root/dev" "$root/packaging"
    for dir in bin sbin lib lib64; do
        [ ! -L "/$dir" ] || ln -s "$(readlink "/$dir")" "$root/$dir"
    done
    cp "$BATS_TEST_DIRNAME/../scripts.sh" "$BATS_TEST_DIRNAME/../helpers.sh" "$root/packaging/"
    sed "s|$BATS_TEST_DIRNAME/..|/packaging|; s|$work|/work|g" "$BATS_TEST_TMPDIR/script.sh" >"$root/script.sh"
    chmod +x "$root/script.sh"
    # A chroot into a folder that is no mount point, in a mount namespace of the test's own.
    run unshare --mount --propagation private sh -c \
        'mount --bind /usr "$1/usr" && mount --rbind /dev "$1/dev" && mount -t proc proc "$1/proc" &&
        chroot "$1" /usr/bin/env PATH=/usr/sbin:/usr/bin:/sbin:/bin /script.sh' sh "$root"
    [ "$status" -eq 1 ]
    [[ "$output" == *"/ is not a mount point here"*"mount --bind DIR DIR"* ]]
    [ ! -e "$root/work" ]
}

@test "side_by_side: the first job to fail ends the others and the script, and nothing after it runs" {
    cat >"$BATS_TEST_TMPDIR/jobs.sh" <<SCRIPT
#!/usr/bin/env bash
set -euo pipefail
. "$BATS_TEST_DIRNAME/../scripts.sh"
contain "\$(realpath "\$0")" "\$@"
job() {
    case \$1 in
        fails) sleep 0.5; exit 3 ;;
        passes) true ;;
        *) exec -a "$marker-\$1" sleep 600 ;;
    esac
}
side_by_side job passes fails waits waits-too
echo "after the jobs"
SCRIPT
    chmod +x "$BATS_TEST_TMPDIR/jobs.sh"
    run timeout 60 "$BATS_TEST_TMPDIR/jobs.sh" 3>&-
    [ "$status" -eq 1 ]
    [[ "$output" != *"after the jobs"* ]]
    ! grep -l "$marker" /proc/[0-9]*/cmdline 2>/dev/null
}

@test "side_by_side runs every job, and what comes after them, on one core too" {
    cat >"$BATS_TEST_TMPDIR/jobs.sh" <<SCRIPT
#!/usr/bin/env bash
set -euo pipefail
. "$BATS_TEST_DIRNAME/../scripts.sh"
contain "\$(realpath "\$0")" "\$@"
job() { echo "job \$1"; }
side_by_side job 1 2 3 4 5
echo "after the jobs"
SCRIPT
    chmod +x "$BATS_TEST_TMPDIR/jobs.sh"
    run timeout 60 taskset -c 0 "$BATS_TEST_TMPDIR/jobs.sh" 3>&-
    [ "$status" -eq 0 ] && [ "$(grep -c '^job [1-5]$' <<<"$output")" -eq 5 ] && [[ "$output" == *"after the jobs"* ]] ||
        { echo "status $status: $output" >&2; return 1; }
}

@test "a signal while it cleans up does not cut the clean-up short" {
    sed -i "s|^on_exit 'removed \"$work\"'\$|on_exit 'sleep 1; removed \"$work\"'|" "$BATS_TEST_TMPDIR/script.sh"
    grep -q "sleep 1; removed" "$BATS_TEST_TMPDIR/script.sh"
    started
    kill -TERM "$pid"
    sleep 0.5
    kill -TERM "$pid" 2>/dev/null || true
    wait "$pid" || true
    nothing_left
}
