# What the maintainers' scripts share; each sources this first.
#
# contain SCRIPT "$@", called first with the script's own absolute path, runs the script again
# inside PID and mount namespaces of its own, so that whatever ends it, even SIGKILL, the kernel
# then ends every process that it started and drops every mount that it made. INT and TERM end
# every process there with TERM, HUP with HUP; the script's EXIT trap then runs, whose work
# `on_exit COMMAND` adds to (`removed DIR`, say, for what the script made). Needs root; a script
# that another contained one runs stays in that one's namespaces.
#
# cache is the folder where the scripts keep what they make to use again: the Debian systems of
# packaging/in-system.sh, and the other architectures' valgrind.
cache=/var/cache/tarvo-hello

# The preamble: fail, step, needs_root, needs and the rest.
. "${BASH_SOURCE[0]%/*}/helpers.sh"

contain() {
    [ -z "${CONTAINED_IN:-}" ] || [ "$CONTAINED_IN" != "$(readlink /proc/self/ns/pid)" ] || return 0
    if [ $$ = 1 ] && [ "${CONTAINED_IN:-}" = new ]; then
        contained_supervise "$@"
    fi
    needs_root "it mounts file systems and unshares"
    # Where / is not a mount point (a plain chroot), a mount namespace cannot keep its mounts to
    # itself: they would reach the system outside, and outlive the script.
    if ! unshare --mount --pid --fork true 2>/dev/null; then
        if unshare --mount --propagation unchanged true 2>/dev/null; then
            echo "${1##*/}: / is not a mount point here (a chroot?), so its mounts cannot be kept" \
                "from the system outside: make the system's folder a mount point first" \
                "(mount --bind DIR DIR), then chroot into it" >&2
        else
            echo "${1##*/}: cannot make mount and PID namespaces of its own (unshare --mount --pid" \
                "--fork true fails): run it where root may (not in a container that forbids it)" >&2
        fi
        exit 1
    fi
    # If this shell dies, unshare does, and then its child gets TERM. unshare keeps INT and TERM
    # from itself, so they are passed on to the first process of the namespaces.
    CONTAINED_IN=new setpriv --pdeathsig KILL -- \
        unshare --mount --pid --fork --mount-proc --kill-child=SIGTERM -- "$@" &
    local child=$! status
    trap 'contained_pass_on $child TERM' INT TERM
    trap 'contained_pass_on $child HUP' HUP
    while :; do
        wait "$child" && status=0 || status=$?
        kill -0 "$child" 2>/dev/null || exit "$status"
    done
}

contained_pass_on() {
    local first
    first=$(cat "/proc/$1/task/$1/children" 2>/dev/null || true)
    if [ -n "$first" ]; then
        kill "-$2" $first 2>/dev/null || true
    else
        kill -KILL "$1" 2>/dev/null || true
    fi
}

# The first process of the namespaces runs the script and waits for it; a signal ends everything.
contained_supervise() {
    CONTAINED_IN=$(readlink /proc/self/ns/pid)
    export CONTAINED_IN
    trap 'kill -TERM -1 2>/dev/null || true' INT TERM
    trap 'kill -HUP -1 2>/dev/null || true' HUP
    "$@" &
    local script=$! status i
    while :; do
        wait "$script" && status=0 || status=$?
        kill -0 "$script" 2>/dev/null || break
    done
    # What the script left running gets 10 s to end, then is killed; the mounts go with the last.
    kill -TERM -1 2>/dev/null || true
    for i in $(seq 100); do
        kill -0 -1 2>/dev/null || break
        sleep 0.1
    done
    exit "$status"
}

contained_cleanup=:
on_exit() { contained_cleanup="$contained_cleanup; $1"; }

# removed DIR: removes DIR, which the script made, unmounting first whatever it mounted there;
# where a mount stays, it removes nothing, for a folder lent there may be of the same file
# system, which rm --one-file-system would go into.
removed() {
    local dir mount
    [ -e "$1" ] || return 0
    dir=$(realpath "$1")
    mounts() {
        # /proc/self/mounts writes a blank in a path as \040.
        awk -v dir="$dir" '{ gsub(/\\040/, " ", $2) } $2 == dir || index($2, dir "/") == 1 { print $2 }' \
            /proc/self/mounts | sort -r
    }
    while IFS= read -r mount; do
        umount -l "$mount" 2>/dev/null || true
    done < <(mounts)
    if [ -n "$(mounts)" ]; then
        echo "${0##*/}: $dir is left as it is: these stay mounted there: $(mounts | paste -sd ' ')" >&2
        return 1
    fi
    rm -rf --one-file-system "$dir"
}
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP
# The script that contain started first ends whatever else still runs in its namespaces before
# its clean-up, so that nothing writes where the clean-up removes (a script that it runs in
# turn, whose parent is not the namespaces' first process, leaves the others be).
contained_end_others() {
    if [ "$PPID" = 1 ] && [ "${CONTAINED_IN:-}" = "$(readlink /proc/self/ns/pid)" ]; then
        kill -KILL -1 2>/dev/null || true
    fi
}
# A signal that comes while it cleans up (Ctrl-C reaches every process of the script at once,
# and the namespaces' first process passes the signal on) must not cut the clean-up short.
trap 'contained_status=$?; trap - EXIT; trap "" INT TERM HUP; contained_end_others; eval "$contained_cleanup"; exit $contained_status' EXIT

# writes_again PATH: fails unless this is a git checkout in which PATH (a file or folder that the
# script writes anew) has no changes not committed.
writes_again() {
    [ "$(git rev-parse --show-toplevel 2>/dev/null)" = "$PWD" ] || fail "$PWD is not a git checkout"
    [ -z "$(git status --porcelain -- "$1")" ] ||
        fail "$1 has changes not committed, which this would replace: commit or stash them first"
}

# passing_on COMMAND...: runs COMMAND, and returns its status; INT, TERM or HUP meanwhile ends
# it with TERM (as contain does: a command in the background cannot catch INT), and then the
# script, once COMMAND has ended: so that a script that runs one command of packaging/in-system.sh
# after another stops with the one it is at, which cleans up after itself.
passing_on() {
    local pid status=0
    "$@" &
    pid=$!
    trap "kill -TERM $pid 2>/dev/null; wait $pid; exit 130" INT
    trap "kill -TERM $pid 2>/dev/null; wait $pid; exit 143" TERM
    trap "kill -HUP $pid 2>/dev/null; wait $pid; exit 129" HUP
    wait "$pid" || status=$?
    trap 'exit 130' INT
    trap 'exit 143' TERM
    trap 'exit 129' HUP
    return "$status"
}

# side_by_side FUNCTION ITEM...: FUNCTION ITEM for every ITEM, as many at a time as a build of
# one keeps 4 cores busy. The first to fail ends every other process of the namespaces (all of
# them the script's), and then the script, with status 1: nothing after it runs. Call it after
# contain.
side_by_side() {
    local limit=$((($(nproc) + 3) / 4)) function=$1 item running=()
    shift
    for item in "$@"; do
        while [ "${#running[@]}" -ge "$limit" ]; do side_by_side_one; done
        "$function" "$item" &
        running+=("$!")
    done
    while [ "${#running[@]}" -gt 0 ]; do side_by_side_one; done
}
# Waits for one of side_by_side's running jobs to end, and takes it off the list.
side_by_side_one() {
    local ended pid left=()
    if ! wait -n -p ended "${running[@]}"; then
        kill -TERM -1 2>/dev/null || true
        wait
        exit 1
    fi
    for pid in "${running[@]}"; do
        [ "$pid" = "$ended" ] || left+=("$pid")
    done
    running=("${left[@]}")
}
