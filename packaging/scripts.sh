# What the maintainers' scripts share; each sources this first.
#
# contain SCRIPT "$@", called first with the script's own absolute path, runs the script again
# inside PID and mount namespaces of its own, so that whatever ends it, even SIGKILL, the kernel
# then ends every process that it started and drops every mount that it made. INT and TERM end
# every process there with TERM, HUP with HUP; the script's EXIT trap then runs, whose work
# `on_exit COMMAND` adds to (`removed DIR`, say, for what the script made). Needs root; a script
# that another contained one runs stays in that one's namespaces.
#
# cache is the folder where the scripts keep what they make to use again: Debian systems, and
# the other architectures' valgrind.
cache=/var/cache/tarvo-hello

# expected_writes, expected_output and quietly.
. "${BASH_SOURCE[0]%/*}/helpers.sh"

contain() {
    [ -z "${CONTAINED_IN:-}" ] || [ "$CONTAINED_IN" != "$(readlink /proc/self/ns/pid)" ] || return 0
    if [ $$ = 1 ] && [ "${CONTAINED_IN:-}" = new ]; then
        contained_supervise "$@"
    fi
    [ "$(id -u)" = 0 ] || { echo "${1##*/}: run it as root: it mounts file systems and unshares" >&2; exit 1; }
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

# cached_system NAME INPUT... -- MMDEBSTRAP_ARGUMENT...: sets system to $cache/NAME-KEY, the
# Debian system that mmdebstrap makes with those arguments (its options, then the suite), made
# now if there is none of that KEY, in place of those of that NAME made before. KEY is a hash of
# the arguments and of each INPUT, a file that the arguments do not show but the system is made
# from (the script, a file that a hook reads). Needs the script's step and fail.
cached_system() {
    local name=$1 key inputs=()
    shift
    while [ $# -gt 0 ] && [ "$1" != -- ]; do
        inputs+=("$1")
        shift
    done
    [ "${1:-}" = -- ] || fail "cached_system: no -- before mmdebstrap's arguments"
    shift
    key=$({ printf '%s\0' "$@"; cat "${inputs[@]}"; } | sha256sum | cut -c1-16)
    system=$cache/$name-$key
    mkdir -p "$cache"
    if [ -d "$system" ]; then
        step "the $name system made before: $system"
        return 0
    fi
    step "a new $name system, with mmdebstrap"
    rm -rf --one-file-system "$cache/$name-"*
    on_exit "removed '$system.new'"
    quietly "$cache/$name.log" "mmdebstrap" mmdebstrap "$@" "$system.new" </dev/null ||
        fail "the $name system could not be made:" "$(tail -n 20 "$cache/$name.log")"
    mv "$system.new" "$system"
}

contained_cleanup=:
on_exit() { contained_cleanup="$contained_cleanup; $1"; }

# removed DIR: removes DIR, which the script made, unmounting first whatever it mounted there.
removed() {
    local dir mount
    [ -e "$1" ] || return 0
    dir=$(realpath "$1")
    for mount in $(awk -v dir="$dir" '$2 == dir || index($2, dir "/") == 1 { print $2 }' /proc/self/mounts |
        sort -r); do
        umount -l "$mount" 2>/dev/null || true
    done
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

# mount_system SYSTEM ROOT: mounts at ROOT the Debian system in the folder SYSTEM as a copy that
# takes every write (an overlay whose upper half is beside ROOT), so that SYSTEM stays as it was,
# or, where ROOT is SYSTEM, a system made for the run alone, itself; with a /proc, and a /dev of
# its own: the usual devices, terminals (the tests need them), FUSE
# open to all and shared memory (the checks need them). The mounts are the namespace's alone:
# call it after contain.
mount_system() {
    local system=$1 root=$2 node
    if [ "$system" != "$root" ]; then
        mkdir -p "$root" "$root.upper" "$root.work"
        mount -t overlay overlay -o "lowerdir=$system,upperdir=$root.upper,workdir=$root.work" "$root"
    fi
    mount -t proc proc "$root/proc"
    mount -t tmpfs -o mode=0755,nosuid tmpfs "$root/dev"
    for node in "null 1 3" "zero 1 5" "full 1 7" "random 1 8" "urandom 1 9" "tty 5 0" "fuse 10 229"; do
        set -- $node
        mknod -m 0666 "$root/dev/$1" c "$2" "$3"
    done
    mkdir "$root/dev/pts" "$root/dev/shm"
    mount -t devpts -o newinstance,ptmxmode=0666,mode=0620 devpts "$root/dev/pts"
    ln -s pts/ptmx "$root/dev/ptmx"
    mount -t tmpfs -o mode=1777,nosuid,nodev tmpfs "$root/dev/shm"
    ln -s /proc/self/fd "$root/dev/fd"
    ln -s /proc/self/fd/0 "$root/dev/stdin"
    ln -s /proc/self/fd/1 "$root/dev/stdout"
    ln -s /proc/self/fd/2 "$root/dev/stderr"
}

# mounted_copy: sets work to a folder of the run's own, which goes with it, and root to
# $work/root, where the system that cached_system set is mounted as a copy (mount_system).
mounted_copy() {
    work=$(mktemp -d)
    on_exit 'removed "$work"'
    root=$work/root
    mount_system "$system" "$root"
}

# in_system ROOT COMMAND: runs COMMAND with sh in the system mounted at ROOT, as root, in an
# environment of its own but for CI.
in_system() {
    chroot "$1" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 \
        DEBIAN_FRONTEND=noninteractive ${CI:+CI="$CI"} sh -euc "$2"
}

# release_folder DIR: DIR holds a SHA256SUMS and exactly the files that it lists, which check: a
# release folder, which the scripts that make one may make anew.
release_folder() {
    [ -f "$1/SHA256SUMS" ] && [ -z "$(find "$1" -mindepth 1 ! -type f -print -quit)" ] &&
        [ "$(cd "$1" && find . -type f ! -name SHA256SUMS -printf '%P\n' | LC_ALL=C sort)" = \
            "$(awk '{ print $2 }' "$1/SHA256SUMS" | LC_ALL=C sort)" ] &&
        (cd "$1" && sha256sum --quiet --strict -c SHA256SUMS >/dev/null 2>&1)
}
