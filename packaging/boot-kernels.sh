#!/usr/bin/env bash
# Boots the release's executables on each architecture's real Debian kernel, under qemu-system,
# in every flavour of it that Debian ships with another page size, where qemu-user would run
# them at this machine's 4 KiB pages. Each boot's initramfs holds a static busybox, both
# programs of the architecture's .deb in FOLDER (packaging/release.sh's) and a table of cases;
# inside, it says the kernel's version and page size, runs each case (output to a file, a pipe,
# /dev/full and a closed descriptor, hello's inputs, a directory as input) and compares its
# bytes and status with what tests/expected-output says, then shows the mappings of a hello that
# waits for input. Fails where a case fails, where an executable mapping holds any byte of a
# section that is not code (tests/code-pages.sh), where a mapping is writable and executable,
# and where the archive has a flavour of an architecture's kernels that packaging/architectures
# does not name. Each architecture's flavours with their page sizes, its qemu-system and console
# are its row of packaging/architectures.
#
# The kernels, busybox and qemu come from the release's Debian (the first of packaging/suites),
# in a clean system of their own (packaging/in-system.sh); where the archive lacks that
# release's kernel for a flavour, the next release's is booted, and said so.
# Usage: packaging/boot-kernels.sh FOLDER   (as root; FOLDER: a release folder)
set -euo pipefail
self=$(realpath "$0")
usage="usage: $0 FOLDER   (FOLDER: a release folder, as packaging/release.sh makes it)"
cd "$(dirname "$self")/.."
{ read -r suite; read -r older; } < <(runtime/toolchain.sh suites)
. packaging/helpers.sh

# row ARCHITECTURE NAME: the value of NAME in the architecture's row.
row() { ARCHITECTURE=$1 runtime/toolchain.sh row "$2"; }

# The cases, each a folder of its own in DIR: the command that busybox's sh runs, the bytes
# that it must write to standard output and to standard error, and its status.
cases() {
    local dir=$1 sum input n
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

# flavours ARCHITECTURE: the flavours of the architecture's kernels that the archive has, but its
# rt- and cloud- ones, which have the pages of the plain one; by their metapackages,
# linux-image-FLAVOUR.
flavours() {
    apt-cache pkgnames linux-image- | sed -n 's/^linux-image-\([a-z][a-z0-9-]*\)$/\1/p' |
        grep -vE -- '-(dbg|unsigned|signed-template)$|^(rt|cloud)-' | sort | while read -r flavour; do
            ! apt-cache show "linux-image-$flavour:$1" 2>/dev/null | grep -qx "Architecture: $1" ||
                echo "$flavour"
        done
}

# inside FOLDER ARCHITECTURE...: in the system, each architecture's kernels booted with its
# cases. Every flavour that the archive has is in the architecture's row, and boots and passes
# every case, at the row's page size where it is the release's Debian's; every architecture
# boots at least one; and every page size of the flavours is seen.
inside() {
    local folder=$1 architecture flavours qemu console work=/tmp/boot dir image release log page booted
    local pages=() seen=() failed= missing=
    shift
    mkdir -p "$work"
    for architecture in "$@"; do
        flavours=$(row "$architecture" kernels)
        IFS=, read -ra qemu <<<"$(row "$architecture" qemu | sed 's/^[^:]*://')"
        console=$(row "$architecture" console)
        for flavour in $(flavours "$architecture"); do
            [[ ",$flavours," == *",$flavour:"* ]] ||
                failed+=" $flavour (the archive's flavour of $architecture's kernels, which packaging/architectures does not name)"
        done
        dir=$work/$architecture
        mkdir -p "$dir/initramfs/bin" "$dir/initramfs/cases" "$dir/deb" "$dir/busybox"
        dpkg-deb -x "$folder"/tarvo-hello_*_"$architecture".deb "$dir/deb"
        cp "$dir/deb/usr/bin/tarvo" "$dir/deb/usr/bin/hello" "$dir/initramfs/bin/"
        (cd "$dir/busybox" && download "busybox-static:$architecture")
        dpkg-deb -x "$dir"/busybox/busybox-static_*.deb "$dir/busybox/unpacked"
        cp "$(find "$dir/busybox/unpacked" -path "*/bin/busybox" -type f | head -n 1)" "$dir/initramfs/bin/"
        cases "$dir/initramfs/cases"
        init_script >"$dir/initramfs/init"
        chmod 0755 "$dir/initramfs/init"
        (cd "$dir/initramfs" && find . | cpio --quiet -o -H newc) >"$dir/initrd"
        booted=0
        for flavour in ${flavours//,/ }; do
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
            timeout 300 "${qemu[@]}" -m 1024 -nographic -no-reboot -kernel "$image" -initrd "$dir/initrd" \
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
    mapfile -t seen < <(printf '%s\n' "${seen[@]}" | sort -nu)
    echo "page sizes seen: ${seen[*]}${missing:+; not booted, for the archive lacks them:$missing}"
    for page in $(printf '%s\n' "${pages[@]}" | sort -nu); do
        printf '%s\n' "${seen[@]}" | grep -qx "$page" || failed+=" pages of $page bytes (seen on no kernel)"
    done
    [ -z "$failed" ] || fail "failed on:$failed"
}

# report FLAVOUR LINES HELLO: what the boot shows, and whether everything passed: every case,
# and hello's mappings, which must map no byte of data executable, nor any page writable and
# executable (tests/code-pages.sh).
report() {
    local kernel page cases passed data
    kernel=$(sed -n 's/^boot: kernel //p' "$2")
    page=$(sed -n 's/^boot: page //p' "$2")
    [ -n "$kernel" ] && grep -qx 'boot: end' "$2" || { echo "$1: did not boot to the end" >&2; return 1; }
    cases=$(grep -c '^boot: case ' "$2")
    passed=$(grep -c '^boot: case .* passed$' "$2" || true)
    grep '^boot: case .* FAILED' "$2" >&2 || true
    sed -n 's|^boot: map \(.*/hello\)$|\1|p' "$2" >"$2.maps"
    if data=$(bash tests/code-pages.sh "$3" readelf --maps "$2.maps" 2>&1); then
        data=
    else
        data=${data:-tests/code-pages.sh failed}
    fi
    [ -z "$data" ] || echo "$1: $data" >&2
    echo "$1: $kernel, pages of $page bytes: $passed of $cases cases passed${data:+; data executable}"
    [ "$cases" -gt 0 ] && [ "$passed" = "$cases" ] && [ -z "$data" ]
}

# The job's parts: the whole, and the report of one boot's lines.
if [ "${1:-}" = --inside ]; then
    shift
    inside "$@"
    exit
elif [ "${1:-}" = --report ]; then
    shift
    report "$@"
    exit
fi
[ $# -eq 1 ] && [ "${1#-}" = "$1" ] || { echo "$usage" >&2; exit 2; }
folder=$(realpath "$1")
release_folder "$folder" || fail "$1 is not a release folder"
mapfile -t architectures < <(runtime/toolchain.sh architectures)
for architecture in "${architectures[@]}"; do
    for name in kernels qemu console; do
        [ -n "$(row "$architecture" "$name")" ] ||
            fail "packaging/architectures gives $architecture no $name=, which its kernels are booted with"
    done
    ls "$folder"/*_"$architecture".deb >/dev/null 2>&1 || fail "$1 has no .deb for $architecture"
done
# The archive's lists stay, with the older release's beside them, for the kernels.
exec packaging/in-system.sh --variant apt --architectures all --groups boot --hooks older-release \
    --with "$folder" "$suite" "bash packaging/boot-kernels.sh --inside $(printf '%q ' "$folder" "${architectures[@]}")"
