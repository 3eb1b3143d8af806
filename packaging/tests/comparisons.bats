#!/usr/bin/env bats
# The comparisons that check.sh's steps make, on inputs of their own: differing, which names the
# files of a release built again that are not the tree's, and ends_with, which holds NOTICE to
# musl's notices, whole.

setup() {
    . "$BATS_TEST_DIRNAME/../helpers.sh"
    cd "$BATS_TEST_TMPDIR"
    mkdir tree again
    for file in tarvo hello package.deb; do
        echo "$file" >"tree/$file"
        echo "$file" >"again/$file"
    done
}

@test "differing: nothing where every file is the same bytes" {
    [ -z "$(differing tree again tarvo hello package.deb)" ]
}

@test "differing: names each file that differs, or that either side lacks, and only those" {
    echo "other" >again/hello
    rm tree/package.deb
    [ "$(differing tree again tarvo hello package.deb | paste -sd ' ')" = "hello package.deb" ]
    [ "$(differing again tree tarvo hello package.deb | paste -sd ' ')" = "hello package.deb" ]
}

@test "ends_with: a file that ends with the whole of another, and none that ends with less" {
    printf 'Rich Felker\nand more notices\n' >notices
    { echo "the libraries"; cat notices; } >NOTICE
    ends_with NOTICE notices
    { echo "the libraries"; head -n 1 notices; } >NOTICE
    ! ends_with NOTICE notices
    { cat notices; echo "after"; } >NOTICE
    ! ends_with NOTICE notices
    head -c 5 notices >NOTICE
    ! ends_with NOTICE notices
    : >empty
    ! ends_with NOTICE empty
}
