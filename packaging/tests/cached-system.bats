#!/usr/bin/env bats
# packaging/in-system.sh's cache, with an mmdebstrap that makes a system of a shell alone and
# runs the hooks as mmdebstrap does: a system is made again when its arguments change or any
# file that its hooks read changes, and only then, in place of the one made before; and a hook
# sees no file of the checkout but its own folder's, so that the key covers what it reads by
# construction. In a copy of this checkout with a hook folder of the test's own, and a cache of
# its own (a mount namespace of the test's over /var/cache).

setup() {
    [ "$(id -u)" = 0 ] || skip "in-system.sh needs root"
    command -v dpkg >/dev/null || skip "in-system.sh makes Debian systems, with dpkg (a system without it, another distribution's, has none)"
    unshare --mount --pid --fork true 2>/dev/null ||
        skip "needs mount and PID namespaces of its own, which a chroot whose / is no mount point cannot give (mount --bind DIR DIR, then chroot DIR)"
    . "$BATS_TEST_DIRNAME/../helpers.sh"
    git_of_its_own "$BATS_TEST_TMPDIR"
    copy=$BATS_TEST_TMPDIR/copy
    copy_of_this "$copy"
    # The hook writes what it reads through its folder, the input, into the system.
    mkdir -p "$copy/packaging/hooks/test"
    echo "first" >"$copy/input"
    ln -s ../../../input "$copy/packaging/hooks/test/input"
    printf '#!/bin/sh\ncat "$(dirname "$0")/input" >"$1/etc/from-hook"\n' >"$copy/packaging/hooks/test/customize-test"
    chmod +x "$copy/packaging/hooks/test/customize-test"
    git -C "$copy" init -q
    git -C "$copy" add -A
    git -C "$copy" -c user.name=test -c user.email=test@example.invalid commit -q -m copy
    mkdir "$BATS_TEST_TMPDIR/bin"
    # SUITE TARGET last; the hooks of each --hook-directory, as mmdebstrap runs them.
    cat >"$BATS_TEST_TMPDIR/bin/mmdebstrap" <<'FAKE'
#!/bin/sh
set -e
for target; do :; done
mkdir -p "$target/proc" "$target/dev" "$target/etc" "$target/tmp"
for file in /bin/sh /usr/bin/env $(for program in /bin/sh /usr/bin/env; do ldd "$program"; done | grep -o '/[^ ]*'); do
    cp --parents -L "$file" "$target"
done
for option; do
    case $option in
        --hook-directory=*)
            for hook in "${option#*=}"/customize*; do "$hook" "$target"; done ;;
    esac
done
echo made >>"$MADE"
FAKE
    chmod +x "$BATS_TEST_TMPDIR/bin/mmdebstrap"
    export MADE=$BATS_TEST_TMPDIR/made
}

# in_system ARGUMENT...: the copy's in-system.sh with the test's hooks, a cache of its own and
# the command that shows what the hook wrote.
in_system() {
    PATH=$BATS_TEST_TMPDIR/bin:$PATH unshare --mount --propagation private sh -c '
        mount --bind "$1" /var/cache && shift &&
        exec "$@"' sh "$BATS_TEST_TMPDIR/cache" "$copy/packaging/in-system.sh" --hooks test "$@" \
        trixie 'read -r line </etc/from-hook && echo "the hook wrote: $line"'
}
made() { [ -e "$MADE" ] && wc -l <"$MADE" || echo 0; }
systems() { ls -d "$BATS_TEST_TMPDIR"/cache/tarvo-hello/trixie-*-test-???????????????? | wc -l; }

@test "the same call takes the system made before" {
    mkdir "$BATS_TEST_TMPDIR/cache"
    run in_system
    [ "$status" -eq 0 ] && [[ "$output" == *"the hook wrote: first"* ]] || { echo "$output" >&2; return 1; }
    run in_system
    [ "$status" -eq 0 ] && [[ "$output" == *"the system made before"* ]] || { echo "$output" >&2; return 1; }
    [ "$(made)" -eq 1 ]
}

@test "a changed argument, or a changed file that a hook reads, makes the system again, in place of the other" {
    mkdir "$BATS_TEST_TMPDIR/cache"
    in_system >/dev/null
    run in_system --variant apt
    [ "$status" -eq 0 ] || { echo "$output" >&2; return 1; }
    [ "$(made)" -eq 2 ]
    echo "second" >"$copy/input"
    run in_system --variant apt
    [ "$status" -eq 0 ] && [[ "$output" == *"the hook wrote: second"* ]] || { echo "$output" >&2; return 1; }
    [ "$(made)" -eq 3 ]
    [ "$(systems)" -eq 2 ]
}

@test "a hook sees no file of the checkout but its own folder's" {
    mkdir "$BATS_TEST_TMPDIR/cache"
    printf '#!/bin/sh\ncat input packaging/hooks/test/input >"$1/etc/from-hook"\n' >"$copy/packaging/hooks/test/customize-test"
    run in_system
    [ "$status" -ne 0 ]
    [ "$(made)" -eq 0 ]
}
