#!/usr/bin/env bash
# Boots the release's executables on each architecture's real Debian kernel, under qemu-system,
# in every flavour of it that Debian ships with another page size, where qemu-user would run
# them at this machine's 4 KiB pages. Each boot's initramfs holds a static busybox, both
# programs of the architecture's .deb in FOLDER (packaging/release.sh's) and a table of cases;
# inside, it says the kernel's version and page size, runs each case (output to a file, a pipe,
# /dev/full and a closed descriptor, hello's inputs, a directory as input) and compares its
# bytes and status with what tests/expected-output says, then shows the mappings of a hello that
# waits for input. Fails where a case fails, where an executable mapping holds any byte of a
# section that is not code, or where a mapping is writable and executable.
#
# The kernels, busybox and qemu come from the release's Debian (the first of packaging/suites),
# in a system of their own that mmdebstrap makes and the scripts' cache keeps; where the archive
# lacks that release's kernel for a flavour, the next release's is booted, and said so.
# Usage: packaging/boot-kernels.sh FOLDER   (as root; FOLDER: a release folder)
set -euo pipefail
self=$(realpath "$0")
usage="usage: $0 FOLDER   (FOLDER: a release folder, as packaging/release.sh makes it)"
cd "$(dirname "$self")/.."
{ read -r suite; read -r older; } < <(runtime/toolchain.sh suites)
fail() {
    printf '%s\n' "$0: $1" "${@:2}" >&2
    exit 1
}

# ARCHITECTURE: the release's Debian kernel flavours, each FLAVOUR:PAGE with the size of its
# pages, the qemu that boots them with its options, and the console.
boot() {
    case $1 in
        amd64) echo "amd64:4096|qemu-system-x86_64 -cpu max|ttyS0" ;;
        arm64) echo "arm64:4096 arm64-16k:16384|qemu-system-aarch64 -M virt -cpu max|ttyAMA0" ;;
        ppc64el) echo "powerpc64le:4096 powerpc64le-64k:65536|qemu-system-ppc64 -M pseries|hvc0" ;;
        riscv64) echo "riscv64:4096|qemu-system-riscv64 -M virt|ttyS0" ;;
        s390x) echo "s390x:4096|qemu-system-s390x -M s390-ccw-virtio|ttysclp0" ;;
        *) return 1 ;;
    esac
}

# The cases, each a folder of its own in DIR: the command that busybox's sh runs, the bytes
# that it must write to standard output and to standard error, and its status.
cases() {
    local dir=$1 sum input n
    . packaging/helpers.sh
    # add_case NAME COMMAND STATUS STDERR [SUM]: STDOUT is what tests/expected-output says, of tarvo,
    # or of hello with SUM for {sum}, or nothing where SUM is "none".
    add_case() {
        mkdir "$dir/$1"
        printf '%s\n' "$2" >"$dir/$1/command"
        echo "$3" >"$dir/$1/status"
        printf '%b' "$4" >"$dir/$1/err"
        case ${5:-} in
            none) : >"$dir/$1/out" ;;
            "") expected_output tarvo >"$dir/$1/out" ;;
            *) sed -n "s/^hello\t//p" tests/expected-output | grep -vx '<' | sed "s/{sum}/$5/" |
                while IFS= read -r write; do printf '%b' "$write"; done >"$dir/$1/out" ;;
        esac
    }
    add_case tarvo-to-a-file 'tarvo >/tmp/file; s=$?; cat /tmp/file; exit $s' 0 ''
    add_case tarvo-to-a-pipe 'set -o pipefail; tarvo | cat' 0 ''
    add_case tarvo-to-dev-full 'tarvo >/dev/full' 1 'tarvo: write error: No space left on device\n' none
    add_case tarvo-to-a-closed-descriptor 'tarvo >&-' 1 'tarvo: write error: Bad file descriptor\n' none
    # hello's inputs, each with its sum: INPUT|SUM, INPUT as printf %b reads it.
    n=0
    for input in '3\n4\n|7' '3 4\n|7' '3\r\n4\r\n|7' '-5\n2\n|-3' '+8\n1\n|9' '007\n1\n|8' \
        '2147483647\n1\n|-2147483648' '-2147483648\n-1\n|2147483647' '99999999999\n1\n|2147483647' \
        '5 word\n|5' 'word\n|0' '3\n|3' '|0'; do
        n=$((n + 1))
        sum=${input##*|} input=${input%|*}
        add_case "hello-$n-$(printf '%b' "$input" | tr -c '0-9a-z+-' _)" "printf '%b' '$input' | hello" 0 '' "$sum"
    done
    add_case hello-from-a-directory 'hello </' 1 'hello: read error: Is a directory\n' 0
    add_case hello-to-dev-full "printf '3\\n4\\n' | hello >/dev/full" 1 'hello: write error: No space left on device\n' none
    unset -f add_case
}

# The initramfs's /init: the kernel and its page size, each case's result, and the mappings of
# a hello that waits for input, a line each, then power off.
init_script() {
    cat <<'INIT'
#!/bin/busybox sh
/bin/busybox mkdir -p /proc /dev /tmp
/bin/busybox mount -t proc proc /proc
/bin/busybox mount -t devtmpfs devtmpfs /dev
/bin/busybox --install -s /bin
export PATH=/bin
echo "boot: kernel $(uname -r) $(uname -m)"
echo "boot: page $(awk '/^KernelPageSize/ { print $2 * 1024; exit }' /proc/self/smaps)"
for case in /cases/*; do
    sh "$case/command" >/tmp/out 2>/tmp/err </dev/null
    status=$?
    if [ "$status" = "$(cat "$case/status")" ] && cmp -s /tmp/out "$case/out" && cmp -s /tmp/err "$case/err"; then
        echo "boot: case ${case##*/} passed"
    else
        echo "boot: case ${case##*/} FAILED: status $status, out $(od -An -c /tmp/out | tr -s ' \n' ' '), err $(cat /tmp/err)"
    fi
done
sleep 600 | hello &
sleep 2
sed 's/^/boot: map /' /proc/$!/maps
echo "boot: end"
poweroff -f
INIT
}

# download PACKAGE: PACKAGE's .deb, here.
download() { apt-get -q -o APT::Sandbox::User=root download "$1" >/dev/null; }

# kernel FLAVOUR ARCHITECTURE DIR: the newest kernel image of FLAVOUR that the archive serves,
# of the release's Debian or else of the next, unpacked in DIR; its path, then the release it is
# of. The archive's index may still name images that its pool no longer has, so each image of
# the release is tried, newest first, before the older release is.
kernel() {
    local release image images unserved=
    images=$(apt-cache pkgnames linux-image- | grep -xE "linux-image-[0-9.]+(\+deb[0-9]+|-[0-9]+)-$1" |
        sort -rV)
    for release in "$suite" "$older"; do
        for image in $images; do
            apt-cache show "$image:$2/$release" >/dev/null 2>&1 || continue
            if (cd "$3" && download "$image:$2/$release" 2>/dev/null); then
                [ -z "$unserved" ] || echo "$1: the archive names but does not serve$unserved" >&2
                dpkg-deb -x "$3"/"${image}"_*.deb "$3/unpacked"
                echo "$(ls "$3"/unpacked/boot/vmlinu[xz]-* | head -n 1) $release"
                return 0
            fi
            unserved+=" $image"
        done
    done
    [ -z "$unserved" ] || echo "$1: the archive names but does not serve$unserved" >&2
    return 1
}

# inside ARCHITECTURE...: in the system, each architecture's kernels booted with its cases.
# Every flavour that the archive has boots and passes every case, at its page size where it is
# the release's Debian's; every architecture boots at least one; and every page size of the
# flavours is seen.
inside() {
    local architecture flavours qemu console work=/tmp/boot dir image release log page booted
    local pages=() seen=() failed= missing=
    mkdir -p "$work"
    for architecture in "$@"; do
        IFS='|' read -r flavours qemu console <<<"$(boot "$architecture")"
        dir=$work/$architecture
        mkdir -p "$dir/initramfs/bin" "$dir/initramfs/cases" "$dir/deb" "$dir/busybox"
        dpkg-deb -x tarvo-hello_*_"$architecture".deb "$dir/deb"
        cp "$dir/deb/usr/bin/tarvo" "$dir/deb/usr/bin/hello" "$dir/initramfs/bin/"
        (cd "$dir/busybox" && download "busybox-static:$architecture")
        dpkg-deb -x "$dir"/busybox/busybox-static_*.deb "$dir/busybox/unpacked"
        cp "$(find "$dir/busybox/unpacked" -path "*/bin/busybox" -type f | head -n 1)" "$dir/initramfs/bin/"
        cases "$dir/initramfs/cases"
        init_script >"$dir/initramfs/init"
        chmod 0755 "$dir/initramfs/init"
        (cd "$dir/initramfs" && find . | cpio --quiet -o -H newc) >"$dir/initrd"
        booted=0
        for flavour in $flavours; do
            page=${flavour#*:} flavour=${flavour%:*}
            pages+=("$page")
            mkdir -p "$dir/$flavour"
            if ! read -r image release < <(kernel "$flavour" "$architecture" "$dir/$flavour"); then
                echo "$flavour: not booted: the archive has no kernel of it in $suite or $older"
                missing+=" $flavour"
                continue
            fi
            [ "$release" = "$suite" ] ||
                echo "$flavour: the archive lacks $suite's kernel for $architecture: booting $release's"
            log=$dir/$flavour/console
            timeout 300 $qemu -m 1024 -nographic -no-reboot -kernel "$image" -initrd "$dir/initrd" \
                -append "console=$console panic=-1 quiet" </dev/null >"$log" 2>&1 || true
            # A firmware may leave escapes before the first line.
            tr -d '\r' <"$log" | grep -ao 'boot: .*' >"$log.lines" || true
            if ! report "$flavour" "$log.lines" "$dir/deb/usr/bin/hello"; then
                failed+=" $flavour"
                tail -n 20 "$log" >&2
            elif [ "$release" = "$suite" ] && ! grep -qx "boot: page $page" "$log.lines"; then
                echo "$flavour: its pages are not of $page bytes" >&2
                failed+=" $flavour"
            fi
            seen+=("$(sed -n 's/^boot: page //p' "$log.lines")")
            booted=$((booted + 1))
        done
        [ "$booted" -gt 0 ] || failed+=" $architecture (no kernel of it booted)"
    done
    seen=($(printf '%s\n' "${seen[@]}" | sort -nu))
    echo "page sizes seen: ${seen[*]}${missing:+; not booted, for the archive lacks them:$missing}"
    for page in $(printf '%s\n' "${pages[@]}" | sort -nu); do
        printf '%s\n' "${seen[@]}" | grep -qx "$page" || failed+=" pages of $page bytes (seen on no kernel)"
    done
    [ -z "$failed" ] || fail "failed on:$failed"
}

# report FLAVOUR LINES HELLO: what the boot shows, and whether everything passed.
report() {
    local kernel page cases passed data
    kernel=$(sed -n 's/^boot: kernel //p' "$2")
    page=$(sed -n 's/^boot: page //p' "$2")
    [ -n "$kernel" ] && grep -qx 'boot: end' "$2" || { echo "$1: did not boot to the end" >&2; return 1; }
    cases=$(grep -c '^boot: case ' "$2")
    passed=$(grep -c '^boot: case .* passed$' "$2" || true)
    grep '^boot: case .* FAILED' "$2" >&2 || true
    # The non-code sections' file ranges, then hello's mappings: the bytes of each that an
    # executable mapping holds, and any mapping writable and executable.
    data=$({ readelf -SW "$3" | sed -n 's/^ *\[ *[0-9]*\] //p' |
        awk 'NF == 10 && $7 ~ /A/ && $7 !~ /X/ && $2 != "NOBITS" { print "section", $1, $4, $5 }'
        sed -n 's|^boot: map \([0-9a-f]*\)-\([0-9a-f]*\) \([^ ]*\) \([0-9a-f]*\) .*/hello$|map \1 \2 \3 \4|p' "$2"
    } | while read -r kind a b c d; do
        if [ "$kind" = section ]; then
            echo "section $a $((0x$b)) $((0x$c))"
        else
            echo "map $c $((0x$d)) $((0x$b - 0x$a))"
        fi
    done | awk '
        $1 == "section" { name[++n] = $2; from[n] = $3; to[n] = $3 + $4; next }
        $2 ~ /w/ && $2 ~ /x/ { print "a mapping writable and executable"; next }
        $2 ~ /x/ {
            for (i = 1; i <= n; i++) {
                a = (from[i] > $3 ? from[i] : $3); b = (to[i] < $3 + $4 ? to[i] : $3 + $4)
                if (a < b) print name[i] " " (b - a) " B executable"
            }
        }')
    [ -z "$data" ] || echo "$1: hello's mappings: $(printf '%s\n' "$data" | paste -sd ',' | sed 's/,/, /g')" >&2
    echo "$1: $kernel, pages of $page bytes: $passed of $cases cases passed${data:+; data executable}"
    [ "$cases" -gt 0 ] && [ "$passed" = "$cases" ] && [ -z "$data" ]
}

if [ "${1:-}" = --inside ]; then
    shift
    inside "$@"
    exit
fi
[ $# -eq 1 ] || { echo "$usage" >&2; exit 2; }
folder=$(realpath "$1")
. packaging/scripts.sh
[ "$(id -u)" = 0 ] || fail "run it as root: it makes a Debian system"
missing=$(runtime/toolchain.sh missing system | paste -sd ' ')
[ -z "$missing" ] || fail "needs $missing"
release_folder "$folder" || fail "$1 is not a release folder"
mapfile -t architectures < <(runtime/toolchain.sh architectures)
for architecture in "${architectures[@]}"; do
    boot "$architecture" >/dev/null || fail "knows no way to boot $architecture's kernels"
    ls "$folder"/*_"$architecture".deb >/dev/null 2>&1 || fail "$1 has no .deb for $architecture"
done

contain "$self" "$@"
step() { printf -- '-- %s %s\n' "$(date +%T)" "$*"; }
# The archive's lists stay, with the older release's beside them, for the kernels.
cached_system "boot-$suite" "$self" -- --variant=apt --architectures="$(IFS=,; echo "${architectures[*]}")" \
    --include="$(runtime/toolchain.sh packages boot | paste -sd ,)" \
    --skip=cleanup/apt/lists \
    --customize-hook="sed -n 's/ $suite / $older /p' \"\$1/etc/apt/sources.list\" >\"\$1/etc/apt/sources.list.d/$older.list\"" \
    --customize-hook="echo 'APT::Default-Release \"$suite\";' >\"\$1/etc/apt/apt.conf.d/90release\"" \
    --customize-hook='chroot "$1" apt-get update -q >/dev/null' \
    "$suite"
mounted_copy
mkdir "$root/boot-kernels"
cp -R packaging tests runtime "$root/boot-kernels/"
cp "$folder"/*.deb "$root/boot-kernels/"
in_system "$root" "cd /boot-kernels && bash packaging/boot-kernels.sh --inside ${architectures[*]}"
