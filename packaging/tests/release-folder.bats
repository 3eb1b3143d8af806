#!/usr/bin/env bats
# packaging/release-folder.sh on trees of a release's shape (files that stand for the packages):
# it makes a folder only of what each tree's SHA256SUMS vouches for, and writes nothing, nor
# removes anything, when it refuses.

setup() {
    script=$BATS_TEST_DIRNAME/../release-folder.sh
    cd "$BATS_TEST_TMPDIR"
    tree release amd64 x86_64
    tree release-arm64 arm64 aarch64
}

# tree NAME ARCHITECTURE MACHINE: a release tree in build/NAME, with a SHA256SUMS over its files.
tree() {
    local dir=build/$1
    mkdir -p "$dir"
    cat >"$dir/release-files" <<FILES
version=1.0
deb=tarvo-hello_1.0_$2.deb
tarball=tarvo-hello-1.0-Linux-$3.tar.gz
source=tarvo-hello-1.0.tar.gz
buildinfo=tarvo-hello_1.0_$2.buildinfo
FILES
    echo "deb for $2" >"$dir/tarvo-hello_1.0_$2.deb"
    echo "tarball for $3" >"$dir/tarvo-hello-1.0-Linux-$3.tar.gz"
    echo "source" >"$dir/tarvo-hello-1.0.tar.gz"
    printf 'Architecture: %s\nInstalled-Build-Depends:\n g++ (= 14)\n' "$2" >"$dir/tarvo-hello_1.0_$2.buildinfo"
    sums "$dir"
}
sums() { (cd "$1" && sha256sum tarvo-hello* >SHA256SUMS); }
listing() { find "$1" -printf '%P %s %T@\n' | sort; }

@test "puts the trees' files and one SHA256SUMS in a new folder" {
    run "$script" out build/release build/release-arm64
    [ "$status" -eq 0 ]
    [ "$(ls out)" = "$(printf '%s\n' SHA256SUMS tarvo-hello-1.0-Linux-aarch64.tar.gz \
        tarvo-hello-1.0-Linux-x86_64.tar.gz tarvo-hello-1.0.tar.gz tarvo-hello_1.0_amd64.buildinfo \
        tarvo-hello_1.0_amd64.deb tarvo-hello_1.0_arm64.buildinfo tarvo-hello_1.0_arm64.deb)" ]
    (cd out && sha256sum --strict -c SHA256SUMS)
}

@test "makes a release folder it made before anew" {
    "$script" out build/release
    run "$script" out build/release build/release-arm64
    [ "$status" -eq 0 ]
    grep -q tarvo-hello_1.0_arm64.deb out/SHA256SUMS
}

@test "makes a release folder again from fewer trees with only their files" {
    "$script" out build/release build/release-arm64
    run "$script" out build/release
    [ "$status" -eq 0 ]
    [ "$(ls out)" = "$(printf '%s\n' SHA256SUMS tarvo-hello-1.0-Linux-x86_64.tar.gz \
        tarvo-hello-1.0.tar.gz tarvo-hello_1.0_amd64.buildinfo tarvo-hello_1.0_amd64.deb)" ]
    (cd out && sha256sum --strict -c SHA256SUMS)
}

@test "refuses a tree for the output folder, and leaves it as it was" {
    before=$(listing build/release)
    run "$script" build/release build/release-arm64
    [ "$status" -ne 0 ]
    [[ "$output" == *"build/release exists and is not a release folder"* ]]
    [ "$(listing build/release)" = "$before" ]
}

@test "refuses an output folder with files that no SHA256SUMS lists" {
    mkdir out
    echo mine >out/notes
    run "$script" out build/release
    [ "$status" -ne 0 ]
    [ "$(cat out/notes)" = mine ]
    [ "$(ls out)" = notes ]
}

@test "refuses a package that its tree's SHA256SUMS does not list" {
    grep -v _amd64.deb build/release/SHA256SUMS >sums && mv sums build/release/SHA256SUMS
    echo corrupted >build/release/tarvo-hello_1.0_amd64.deb
    run "$script" out build/release
    [ "$status" -ne 0 ]
    [[ "$output" == *"SHA256SUMS does not list tarvo-hello_1.0_amd64.deb"* ]]
    [ ! -e out ]
}

@test "refuses a package that is not what its tree's SHA256SUMS says" {
    echo corrupted >build/release-arm64/tarvo-hello_1.0_arm64.deb
    run "$script" out build/release build/release-arm64
    [ "$status" -ne 0 ]
    [[ "$output" == *"build/release-arm64/SHA256SUMS does not check"* ]]
    [ ! -e out ]
}

@test "refuses two trees that make the same file" {
    tree release-again amd64 x86_64
    run "$script" out build/release build/release-again
    [ "$status" -ne 0 ]
    [[ "$output" == *"two trees make tarvo-hello_1.0_amd64.deb"* ]]
    [ ! -e out ]
}

@test "refuses trees whose source releases differ" {
    echo "other source" >build/release-arm64/tarvo-hello-1.0.tar.gz
    sums build/release-arm64
    run "$script" out build/release build/release-arm64
    [ "$status" -ne 0 ]
    [[ "$output" == *"is not the same bytes as"* ]]
    [ ! -e out ]
}

# without_source TREE: the tree as a build from a copy without git leaves it: no source release.
without_source() { rm "build/$1/tarvo-hello-1.0.tar.gz" && sums "build/$1"; }

@test "trees built from a copy without git make a folder without a source release" {
    without_source release
    without_source release-arm64
    run "$script" out build/release build/release-arm64
    [ "$status" -eq 0 ]
    [ ! -e out/tarvo-hello-1.0.tar.gz ]
    [ "$(wc -l <out/SHA256SUMS)" = 6 ]
    (cd out && sha256sum --strict -c SHA256SUMS)
}

@test "refuses trees of which only some have a source release" {
    without_source release-arm64
    run "$script" out build/release build/release-arm64
    [ "$status" -ne 0 ]
    [[ "$output" == *"build/release-arm64 is without a source release, and build/release with one"* ]]
    [ ! -e out ]
}

@test "refuses a source release that its tree's SHA256SUMS does not list" {
    grep -v ' tarvo-hello-1.0.tar.gz$' build/release/SHA256SUMS >sums && mv sums build/release/SHA256SUMS
    run "$script" out build/release build/release-arm64
    [ "$status" -ne 0 ]
    [[ "$output" == *"SHA256SUMS does not list tarvo-hello-1.0.tar.gz"* ]]
    [ ! -e out ]
}

@test "refuses trees made in different systems" {
    sed -i 's/(= 14)/(= 12)/' build/release-arm64/tarvo-hello_1.0_arm64.buildinfo
    sums build/release-arm64
    run "$script" out build/release build/release-arm64
    [ "$status" -ne 0 ]
    [[ "$output" == *"was made in another system"* ]]
    [ ! -e out ]
}

@test "refuses a folder that is no tree" {
    mkdir -p build/nothing
    run "$script" out build/nothing
    [ "$status" -ne 0 ]
    [[ "$output" == *"no build/nothing/release-files"* ]]
    [ ! -e out ]
}

@test "refuses an empty name and a folder whose parent is missing, before it reads any tree" {
    local out message
    for out in "|name the folder for the release" "missing/out|no folder missing to make missing/out in"; do
        message=${out#*|}
        out=${out%%|*}
        run "$script" "$out" build/nothing
        [ "$status" -ne 0 ]
        [[ "$output" == *"$message"* ]]
        [ ! -e missing ]
    done
}
