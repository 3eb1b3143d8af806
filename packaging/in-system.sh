#!/usr/bin/env bash
# The one way into a clean Debian system: makes it with mmdebstrap from the archive its defaults
# name, keeps it in the scripts' cache, and runs COMMAND in it, so that what COMMAND finds is
# what the system is made of, whatever this machine has installed. Every other script that
# works in a Debian system of its own checks its arguments and calls this with its job.
#
# The system is of the Debian release SUITE; given SUITE,SUITE..., of the first whose packages
# the archive has for the system's architecture (an archive, a mirror or a proxy, may not carry
# every architecture whole), and where it lacks only a suite's security updates, of that suite's
# other parts, each said so; where it lacks every SUITE's, this exits 77, saying why.
#   --architectures A,B...|all  the system's Debian architectures, the first its own (default:
#                   this machine's; all: those of packaging/architectures); a system of
#                   another runs under qemu-user, through a binfmt_misc entry of the run's own
#                   where the machine has none
#   --variant NAME  mmdebstrap's variant (default: required)
#   --groups G,...  the packages of runtime/toolchain.sh's GROUPs; the release group's are each
#                   architecture's, as the system's own toolchain.sh names them
#   --hooks NAME    the mmdebstrap hooks of packaging/hooks/NAME: they run in a copy of that
#                   folder, with its links followed, and see no other file of this checkout;
#                   the copy's bytes are part of what the cache keeps the system by
#   --user NAME     COMMAND runs as NAME, a user that a hook made, in a /src of NAME's (else as
#                   root)
#   --with DIR      DIR is there too, read-only, at its own absolute path, which the system
#                   itself must not have; --into DIR: the same, writable, for what COMMAND makes
#   --fresh         a system made for this run alone (else the cache's, made again when
#                   anything that makes it changes: its arguments, this script, the hooks)
#   --machine       the system has this machine's /dev and /sys and name servers, as a new
#                   machine would (else a /dev of its own: the usual devices, terminals, FUSE
#                   open to all and shared memory)
# Either way the system's folder is a mount point of its own, as a machine's / is, with an
# /etc/mtab. COMMAND runs with sh in /src, a clone of this commit (or, where this is no git
# checkout, a copy of this folder without build/), with no standard input, in an environment of
# its own but for CI, and in a PID namespace of its own, so that whatever it leaves running ends
# with it. A cached system is used as a copy that takes every write and goes with the run.
# Usage: packaging/in-system.sh [OPTION...] SUITE[,SUITE...] COMMAND   (as root)
set -euo pipefail
self=$(realpath "$0")
usage="usage: $0 [--architectures A[,A...]|all] [--variant NAME] [--groups G[,G...]] [--hooks NAME]... [--user NAME] [--with DIR]... [--into DIR]... [--fresh] [--machine] SUITE[,SUITE...] COMMAND   (SUITE: a Debian release, such as trixie; G: of runtime/toolchain.sh groups; NAME of --hooks: of packaging/hooks)"
cd "$(dirname "$self")/.."
. packaging/scripts.sh
arguments=("$@")
architectures= variant=required groups= hooks=() user= lent=() fresh=false machine=false
while [ $# -gt 0 ]; do
    case $1 in
        --fresh) fresh=true ;;
        --machine) machine=true ;;
        --architectures | --variant | --groups | --hooks | --user | --with | --into)
            [ $# -ge 2 ] || { echo "$usage" >&2; exit 2; }
            case $1 in
                --architectures) architectures=$2 ;;
                --variant) variant=$2 ;;
                --groups) groups=$2 ;;
                --hooks)
                    [ -d "packaging/hooks/$2" ] && [ "${2#*/}" = "$2" ] ||
                        fail "no hooks $2: packaging/hooks has $(ls packaging/hooks | paste -sd ' ')"
                    hooks+=("$2") ;;
                --user)
                    [[ "$2" =~ ^[a-z][a-z0-9-]*$ ]] || fail "$2 is no user's name"
                    user=$2 ;;
                *)
                    [ -d "$2" ] || fail "no folder $2"
                    dir=$(realpath "$2")
                    # A folder of the system's own would hide it.
                    case $dir in
                        / | /bin | /boot | /dev | /etc | /home | /lib* | /media | /mnt | /opt | /proc | \
                            /root | /run | /sbin | /srv | /sys | /tmp | /usr | /var)
                            fail "$dir is a folder of the system's own: lend one below it" ;;
                        /src | /src/*)
                            fail "$dir would hide the system's clone, /src: lend a folder of a checkout elsewhere" ;;
                    esac
                    lent+=("${1#--}:$dir") ;;
            esac
            shift ;;
        --*) echo "$usage" >&2; exit 2 ;;
        *) break ;;
    esac
    shift
done
[ $# -eq 2 ] && [ -n "$1" ] && [ -n "$2" ] || { echo "$usage" >&2; exit 2; }
IFS=, read -ra suites <<<"$1"
command=$2
[ "$architectures" != all ] || architectures=$(runtime/toolchain.sh architectures | paste -sd ,)
[ -n "$architectures" ] || architectures=$(dpkg --print-architecture)
own=${architectures%%,*}
known=" $(runtime/toolchain.sh groups | paste -sd ' ') "
read -ra names <<<"${groups//,/ }"
for name in "${names[@]}"; do
    [[ "$known" == *" $name "* ]] || fail "no group $name: runtime/toolchain.sh's are$(printf " %s" $known)"
done
needs_root "it makes a Debian system and mounts in it"
emulated=false
[ "$own" = "$(dpkg --print-architecture)" ] || emulated=true
if $emulated; then needs system install; else needs system; fi
git=false
[ "$(git rev-parse --show-toplevel 2>/dev/null)" != "$PWD" ] || git=true

contain "$self" "${arguments[@]}"
step_of=${suites[*]}
# Said once, inside the namespaces, where the script runs on.
if $git && [ -n "$(git --no-optional-locks status --porcelain)" ]; then
    echo "$0: the system's clone is of commit $(git rev-parse HEAD), without the changes not committed"
elif ! $git; then
    echo "$0: $PWD is not a git checkout: the system has a copy of it, without build/"
fi
work=$(mktemp -d)
on_exit 'removed "$work"'

# The binfmt_misc entry that runs the system's programs, where this machine cannot natively:
# one of this run's own, under a name of its own beside any other run's (or this machine's) for
# the same programs, which the kernel takes any of; so that this run removes its own alone, and
# no other run's, which another system may still be using, nor depends on another's. binfmt_misc
# is the whole machine's, and a run in another system does not see this one's files.
if $emulated; then
    target=$(ARCHITECTURE=$own runtime/toolchain.sh target)
    machine_name=$(sed -n 's/^machine=//p' <<<"$target")
    if ! arch-test -n "$own" >/dev/null 2>&1; then
        config=/usr/lib/binfmt.d/qemu-$machine_name.conf
        [ -f "$config" ] || fail "no $config, which qemu-user-static installs"
        [ -f /proc/sys/fs/binfmt_misc/register ] || mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc
        entry=qemu-$machine_name-tarvo-hello-$(od -An -N6 -tx1 /dev/urandom | tr -d ' \n')
        sed "s/^:[^:]*:/:$entry:/" "$config" >/proc/sys/fs/binfmt_misc/register ||
            fail "could not register $entry with binfmt_misc"
        on_exit "echo -1 >/proc/sys/fs/binfmt_misc/$entry"
    fi
fi

# What makes the system: mmdebstrap's options, and the hooks, copied where they see only their
# own files.
mkdir "$work/recipe"
named_hooks=$(IFS=-; echo "${hooks[*]}")
[[ " ${names[*]} " != *" release "* ]] || hooks+=(release-group)
options=(--variant="$variant" --architectures="$architectures" --skip=cleanup/apt/lists)
packages=$(for name in "${names[@]}"; do [ "$name" = release ] || echo "$name"; done |
    xargs -r runtime/toolchain.sh packages | paste -sd ,)
[ -z "$packages" ] || options+=(--include="$packages")
for name in "${hooks[@]}"; do
    cp -RL "packaging/hooks/$name" "$work/recipe/$name"
    options+=(--hook-directory="$work/recipe/$name")
done
# recipe: its files, their bytes and which are executable, as a key's part.
recipe() {
    (cd "$work/recipe" && find . -type f -print0 | LC_ALL=C sort -z | xargs -0 -r sha256sum &&
        find . -type f -perm -u+x | LC_ALL=C sort)
}

# made SUITE SYSTEM [OPTION...]: a SUITE system in SYSTEM, made with the options and OPTIONs; or,
# where the archive lacks packages of the architecture (of suites then named in $lacking, the
# packages in $lacked), nothing, and status 1.
made() {
    local suite=$1 system=$2 log=$work/mmdebstrap.log
    shift 2
    rm -rf --one-file-system "$system"
    # The hooks run where no other file of this checkout is.
    if (cd "$work/recipe" && quietly "$log" "mmdebstrap" mmdebstrap "${options[@]}" "$@" "$suite" "$system") </dev/null; then
        return 0
    fi
    # Err:4 http://... trixie-security/main ppc64el libc6 ppc64el 2.41-12+deb13u6
    lacking=$(awk '/^Err:/ { sub(/\/.*/, "", $3); print $3 }' "$log" | sort -u | paste -sd ' ')
    lacked=$(awk '/^Err:/ { print $5 " " $7 }' "$log" | sort -u | paste -sd ',' | sed 's/,/, /g')
    [ -n "$lacking" ] || fail "mmdebstrap could not make a $suite system of $architectures:" "$(excerpt "$log")"
    rm -rf --one-file-system "$system"
    return 1
}

# cached SUITE [OPTION...]: sets system to the cache's SUITE system of these options, made now
# where there is none, in place of the cache's others of its name that no run is using; a run
# holds a shared lock on its system's while it runs. Status 1 where the archive lacks packages
# (see made).
cached() {
    local suite=$1 name key new
    shift
    name=$suite-$variant-${architectures//,/-}${groups:+-${groups//,/-}}${named_hooks:+-$named_hooks}
    key=$({ printf '%s\0' "${options[@]//$work/}" "${@//$work/}" "$suite"; cat "$self"; recipe; } |
        sha256sum | cut -c1-16)
    system=$cache/$name-$key
    mkdir -p "$cache"
    exec 9>"$system.lock"
    flock -s 9
    if [ -d "$system" ]; then
        step "the system made before: $system"
        return 0
    fi
    step "a new system of $architectures, with mmdebstrap (in $system)"
    new=$(mktemp -d "$system.new.XXXXXX")
    on_exit "rm -rf --one-file-system '$new'"
    made "$suite" "$new" "$@" || return 1
    # Where another run has made it meanwhile, that one is kept.
    mv -T "$new" "$system" 2>/dev/null || rm -rf --one-file-system "$new"
    for old in "$cache/$name-"????????????????.lock; do
        [ "$old" != "$system.lock" ] || continue
        (flock -n -x 9 && rm -rf --one-file-system "${old%.lock}" && rm -f "$old") 9>"$old" || true
    done
}

# system SUITE [OPTION...]: the system of SUITE in $system, made or found in the cache.
system() {
    if $fresh; then
        system=$work/system
        step "a new system of $architectures, with mmdebstrap, for this run alone"
        made "$1" "$system" "${@:2}"
    else
        cached "$@"
    fi
}

system=
for suite in "${suites[@]}"; do
    if system "$suite"; then break; fi
    if [ "$lacking" = "$suite-security" ]; then
        echo "$0: the archive lacks $suite-security's packages for $own ($lacked): the system is made from $suite's other parts"
        cp -RL packaging/hooks/no-security "$work/recipe/no-security"
        if system "$suite" --hook-directory="$work/recipe/no-security"; then break; fi
    fi
    echo "$0: the archive lacks packages of ${lacking// / and } for $own: $lacked"
    system=
done
[ -n "$system" ] || { echo "$0: not tried: the archive lacks packages of ${suites[*]} for $own" >&2; exit 77; }
step_of=$suite

# The system, mounted as a machine's /: a mount point of its own, the cache's as a copy.
if $fresh; then
    root=$system
    mount --bind "$root" "$root"
else
    root=$work/root
    mkdir "$root" "$work/copy"
    # An overlay's writes cannot go to another overlay (a system's own, where this runs in one),
    # but to a tmpfs.
    [ "$(stat -f -c %T "$work")" != overlayfs ] || mount -t tmpfs -o mode=0700 tmpfs "$work/copy"
    mkdir "$work/copy/upper" "$work/copy/work"
    mount -t overlay overlay -o "lowerdir=$system,upperdir=$work/copy/upper,workdir=$work/copy/work" "$root"
fi
if $machine; then
    mount --rbind /sys "$root/sys"
    mount --rbind /dev "$root/dev"
    cp /etc/resolv.conf "$root/etc/resolv.conf"
else
    mount -t tmpfs -o mode=0755,nosuid tmpfs "$root/dev"
    for node in "null 1 3" "zero 1 5" "full 1 7" "random 1 8" "urandom 1 9" "tty 5 0" "fuse 10 229"; do
        read -r name major minor <<<"$node"
        mknod -m 0666 "$root/dev/$name" c "$major" "$minor"
    done
    mkdir "$root/dev/pts" "$root/dev/shm"
    mount -t devpts -o newinstance,ptmxmode=0666,mode=0620 devpts "$root/dev/pts"
    ln -s pts/ptmx "$root/dev/ptmx"
    mount -t tmpfs -o mode=1777,nosuid,nodev tmpfs "$root/dev/shm"
    ln -s /proc/self/fd "$root/dev/fd"
    ln -s /proc/self/fd/0 "$root/dev/stdin"
    ln -s /proc/self/fd/1 "$root/dev/stdout"
    ln -s /proc/self/fd/2 "$root/dev/stderr"
fi
ln -sf ../proc/self/mounts "$root/etc/mtab"

if $git; then
    git clone -q --no-hardlinks . "$root/src"
else
    mkdir "$root/src"
    tar -cf - --exclude=./build . | tar -xf - -C "$root/src"
fi
home=/root
if [ -n "$user" ]; then
    home=$(chroot "$root" getent passwd "$user" | cut -d: -f6) || fail "the system has no user $user"
    chroot "$root" chown -R "$user:" /src
fi
# Each lent folder at its own path, parents first.
mapfile -t lent < <(printf '%s\n' "${lent[@]}" | sort -t: -k2)
for entry in "${lent[@]}"; do
    [ -n "$entry" ] || continue
    dir=${entry#*:}
    [ ! -e "$root$dir" ] || fail "the system has a $dir of its own, which $dir would hide"
    mkdir -p "$root$dir"
    mount --bind "$dir" "$root$dir"
    [ "${entry%%:*}" = into ] || mount -o remount,bind,ro "$root$dir"
done

step "$command"
who=()
path=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
if [ -n "$user" ]; then
    who=(/usr/sbin/runuser -u "$user" --)
    path=/usr/local/bin:/usr/bin:/bin:/usr/games
fi
unshare --pid --fork --kill-child --mount-proc="$root/proc" chroot "$root" "${who[@]}" /usr/bin/env -i PATH="$path" \
    HOME="$home" LANG=C.UTF-8 DEBIAN_FRONTEND=noninteractive ${CI:+CI="$CI"} sh -euc "cd /src && $command" </dev/null
