#!/usr/bin/env bats
# The runners of steps end non-zero when one of their steps fails, naming it, and never say that
# all passed: each runs in a copy of this checkout whose steps are stubs, which say that they
# ran and pass, but the one that $FAILING names, which fails saying so. The same runner with no
# step failing passes, so that the stubs are shown to be its steps.

setup() {
    . "$BATS_TEST_DIRNAME/../helpers.sh"
    copy=$BATS_TEST_TMPDIR/copy
    copy_of_this "$copy"
    mkdir "$BATS_TEST_TMPDIR/bin"
    folder=$BATS_TEST_TMPDIR/release-folder
    mkdir "$folder"
    touch "$folder/SHA256SUMS"
}

# stub FILE...: each FILE (of the copy, or a command in bin/) a step that says it ran and passes,
# or fails where $FAILING names it.
stub() {
    local file
    for file; do
        printf '%s\n' '#!/bin/sh' 'echo "ran ${0##*/} $*"' \
            'case " $FAILING " in *" ${0##*/} "*) echo "${0##*/}: made to fail" >&2; exit 1 ;; esac' >"$file"
        chmod +x "$file"
    done
}

# toolchain_stub: runtime/toolchain.sh, saying that nothing is missing, and naming two releases
# and two architectures, this machine's first.
toolchain_stub() {
    cat >"$copy/runtime/toolchain.sh" <<'STUB'
#!/bin/sh
case $1 in
    suites) printf 'trixie\nbookworm\n' ;;
    architectures) printf 'amd64\narm64\n' ;;
esac
STUB
    printf '#!/bin/sh\necho amd64\n' >"$BATS_TEST_TMPDIR/bin/dpkg"
    chmod +x "$BATS_TEST_TMPDIR/bin/dpkg"
}

# runs RUNNER PASSED STEP...: RUNNER (a command line) passes, saying PASSED, with no step
# failing; and with each STEP made to fail, ends non-zero, naming it, and without PASSED.
runs() {
    local runner=$1 passed=$2 step
    shift 2
    run env FAILING=none PATH="$BATS_TEST_TMPDIR/bin:$PATH" sh -c "$runner"
    [ "$status" -eq 0 ] && [[ "$output" == *"$passed"* ]] ||
        { echo "with no step failing, $runner: status $status, $output" >&2; return 1; }
    for step; do
        run env FAILING="$step" PATH="$BATS_TEST_TMPDIR/bin:$PATH" sh -c "$runner"
        [ "$status" -ne 0 ] && [[ "$output" == *"$step: made to fail"* ]] && [[ "$output" != *"$passed"* ]] ||
            { echo "with $step failing, $runner: status $status, $output" >&2; return 1; }
    done
}

@test ".ci/run fails where any of its steps fails" {
    toolchain_stub
    stub "$copy"/packaging/{release,boot-kernels,in-system,on-debian}.sh
    runs "bash $copy/.ci/run" "all checks passed" release.sh boot-kernels.sh in-system.sh on-debian.sh
}

@test ".ci/checks fails where any of its steps fails" {
    toolchain_stub
    stub "$BATS_TEST_TMPDIR/bin/cmake" "$copy"/packaging/{distribution-build,install-on}.sh "$copy/.ci/source-checks"
    runs "bash $copy/.ci/checks $folder && echo checked" checked cmake distribution-build.sh install-on.sh source-checks
}

@test ".ci/source-checks fails where clang-format or clang-tidy fails, whatever the pipe after it" {
    stub "$BATS_TEST_TMPDIR"/bin/{clang-format,clang-tidy}
    mkdir -p "$copy/build/clang"
    touch "$copy/build/clang/compile_commands.json"
    (cd "$copy" && . packaging/helpers.sh && git_of_its_own "$BATS_TEST_TMPDIR" && git init -q && git add -A)
    runs "bash $copy/.ci/source-checks && echo checked" checked clang-format clang-tidy
}

@test "new-machine.sh ends with the status of .ci/run" {
    [ "$(id -u)" = 0 ] || skip "as root only: it stands a clone in root's home"
    unshare --mount --propagation private true 2>/dev/null ||
        skip "needs a mount namespace of its own, which a chroot whose / is no mount point cannot give (mount --bind DIR DIR, then chroot DIR)"
    # in-system.sh runs its command here, where git clones a copy whose .ci/run is a stub; in a
    # mount namespace of the test's own, over a root's home of its own.
    cat >"$copy/packaging/in-system.sh" <<'STUB'
#!/bin/sh
for command; do :; done
exec sh -euc "$command"
STUB
    chmod +x "$copy/packaging/in-system.sh"
    cat >"$BATS_TEST_TMPDIR/bin/git" <<STUB
#!/bin/sh
mkdir -p "\$4/.ci" && cp "$BATS_TEST_TMPDIR/run" "\$4/.ci/run"
STUB
    chmod +x "$BATS_TEST_TMPDIR/bin/git"
    stub "$BATS_TEST_TMPDIR/run"
    runs "unshare --mount --propagation private sh -c 'mount -t tmpfs tmpfs /root && $copy/packaging/new-machine.sh'" \
        ".ci/run ended with status 0" run
}

@test "boot-kernels.sh's report fails a boot where a case failed, or that did not end" {
    local boot=$BATS_TEST_TMPDIR/boot hello=$BATS_TEST_TMPDIR/hello case
    cp /usr/bin/true "$hello"
    # A running hello's mappings, as the kernel makes them of its segments at 4 KiB pages.
    readelf -lW "$hello" | awk '$1 == "LOAD" {
        flags = ""; for (i = 7; i < NF; i++) flags = flags $i
        print $2, $3, $5, (flags ~ /W/ ? "rw-p" : flags ~ /E/ ? "r-xp" : "r--p") }' |
        while read -r offset address size rights; do
            from=$((address / 4096 * 4096)) to=$(((address + size + 4095) / 4096 * 4096))
            printf 'boot: map %x-%x %s %08x 00:02 3 /bin/hello\n' "$from" "$to" "$rights" $((offset / 4096 * 4096))
        done >"$BATS_TEST_TMPDIR/maps"
    for case in "passed passed passed|end|0" "passed FAILED passed|end|1" "passed passed|-|1"; do
        IFS='|' read -r results end expected <<<"$case"
        {
            echo "boot: kernel 6.12 x86_64"
            echo "boot: page 4096"
            n=0
            for result in $results; do
                n=$((n + 1))
                echo "boot: case $n $result"
            done
            cat "$BATS_TEST_TMPDIR/maps"
            [ "$end" = - ] || echo "boot: end"
        } >"$boot"
        run bash "$copy/packaging/boot-kernels.sh" --report test "$boot" "$hello"
        [ "$status" -eq "$expected" ] || { echo "$case: status $status, $output" >&2; return 1; }
    done
}
