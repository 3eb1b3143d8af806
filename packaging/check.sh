#!/usr/bin/env bash
# Checks what the release workflow made in build/release: what each package holds, the .deb's
# fields, lintian, the source release and SHA256SUMS, and that the same bytes come again from
# another clone, from the source release without git (inside an unrelated repository), and under
# another umask.
# Usage: packaging/check.sh   (after cmake --workflow --preset release)
set -euo pipefail
cd "$(dirname "$0")/.."
[ $# -eq 0 ] || { echo "usage: $0" >&2; exit 2; }

out=build/release
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$out/CMakeCache.txt")
deb=$out/tarvo-hello_${version}_$(dpkg --print-architecture).deb
binary=$out/tarvo-hello-$version-Linux.tar.gz
source=$out/tarvo-hello-$version.tar.gz
for file in "$deb" "$binary" "$source" "$out/SHA256SUMS"; do
    [ -f "$file" ] || { echo "$0: no $file: run cmake --workflow --preset release first" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
    printf '%s\n' "$@" >&2
    exit 1
}
step() { printf -- '-- %s\n' "$*"; }

step "what the packages and a plain install hold"
doc=share/doc/tarvo-hello
shipped=(bin/tarvo bin/hello share/man/man1/tarvo.1.gz share/man/man1/hello.1.gz
    $doc/copyright $doc/changelog.gz $doc/NOTICE)
# holds LISTING FILE...: every FILE is in LISTING; lacks LISTING FILE...: none is
holds() {
    local listing=$1 f
    shift
    for f in "$@"; do
        grep -q "/$f\$" <<<"$listing" || fail "missing $f in:" "$listing"
    done
}
lacks() {
    local listing=$1 f
    shift
    for f in "$@"; do
        if grep -q "/$f\$" <<<"$listing"; then fail "$f should not be in:" "$listing"; fi
    done
}
prefix=$work/prefix
cmake --install "$out" --prefix "$prefix" --strip >/dev/null
installed=$(cd "$prefix" && find . -type f)
holds "$installed" "${shipped[@]}"
holds "$(tar -tzf "$binary")" "${shipped[@]}"
debian=$(dpkg-deb -c "$deb")
holds "$debian" "${shipped[@]/#/usr/}" usr/share/lintian/overrides/tarvo-hello
# Nothing under the LGPL is linked in, so no package carries its text.
lacks "$installed" $doc/LGPL-2.1
lacks "$debian" usr/$doc/LGPL-2.1
# musl's licence asks for its copyright notice in every copy.
grep -q 'Rich Felker' "$prefix/$doc/NOTICE" || fail "NOTICE lacks musl's copyright notice"
for page in "$prefix"/share/man/man1/*.1.gz; do
    warnings=$(MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "$page: $warnings"
done
for program in tarvo hello; do
    MANPATH="$prefix/share/man" MANWIDTH=80 man "$program" | grep -q "^NAME" ||
        fail "man $program finds no page under $prefix"
done

step "the .deb's fields"
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Multi-Arch)" = foreign ] || fail "Multi-Arch: $(field Multi-Arch)"
[ "$(field Conflicts)" = "hello, hello-traditional" ] || fail "Conflicts: $(field Conflicts)"
[ -z "$(field Replaces)" ] || fail "Replaces would let dpkg overwrite Debian's hello"
# Built-Using names, at their exact versions, the source packages of what is linked in: musl,
# and GCC's, whose libgcc the compiler links and whose libstdc++ the release builds.
target=$(sed -n 's/^RUNTIME_TARGET:STRING=//p' "$out/CMakeCache.txt")
expected=$(for file in "/usr/lib/$target/libc.a" "$(g++ -print-file-name=libgcc.a)" \
    /usr/src/gcc-12/gcc-12.2.0-dfsg.tar.xz; do
    dpkg-query -S "$(realpath "$file")" | cut -d: -f1
done | sort -u | xargs dpkg-query -W -f '${source:Package} (= ${source:Version})\n' | sort -u |
    paste -sd, | sed 's/,/, /g')
while read -r library library_version; do
    grep -q "^$library $library_version: " "$prefix/$doc/NOTICE" ||
        fail "NOTICE does not name $library $library_version"
done < <(sed 's/ (= / /; s/)$//' <<<"${expected//, /$'\n'}")

step "lintian"
report=$(lintian --pedantic --display-info --fail-on error,warning,info,pedantic "$deb" 2>/dev/null) ||
    fail "$report"
[ -z "$report" ] || fail "lintian:" "$report"
# The one tag we override is there, and still needs its override.
overridden=$(lintian --pedantic --display-info --show-overrides --fail-on none "$deb" 2>/dev/null |
    grep '^O: ' | sort)
[ "$overridden" = "O: tarvo-hello: statically-linked-binary [usr/bin/hello]
O: tarvo-hello: statically-linked-binary [usr/bin/tarvo]" ] || fail "lintian overrides:" "$overridden"

step "the source release and SHA256SUMS"
[ "$(tar -tzf "$source" | grep -v '/$' | sort)" = \
    "$(git ls-files | sed "s|^|tarvo-hello-$version/|" | sort)" ] ||
    fail "$source does not hold exactly the tracked files under tarvo-hello-$version/"
(cd "$out" && sha256sum --quiet --strict -c SHA256SUMS) || fail "SHA256SUMS does not check"
[ "$(cut -d' ' -f3 "$out/SHA256SUMS" | sort)" = \
    "$(printf '%s\n' "${deb##*/}" "${binary##*/}" "${source##*/}" | sort)" ] ||
    fail "SHA256SUMS lists other files:" "$(cat "$out/SHA256SUMS")"

step "reproducible: a clone elsewhere, later, in another environment"
checksums() {
    (cd "$1" && sha256sum tarvo hello "tarvo-hello-$version-Linux.tar.gz" tarvo-hello_*.deb)
}
# release DIR [PREBUILT]: the release workflow's steps in DIR, in an empty environment but for
# PATH, reusing the C++ runtime in PREBUILT if given
release() {
    (cd "$1" && env -i PATH="$PATH" HOME="$work" TZ=Pacific/Kiritimati LANG=C.UTF-8 \
        LC_ALL=C.UTF-8 CI=true OTHER=1 RUNTIME_PREBUILT="${2:-}" \
        cmake --workflow --preset release) >"$work/build.log" 2>&1 || fail "$(cat "$work/build.log")"
}
first=$(checksums "$out")
runtime=$out/runtime/$(sed -n 's/^RUNTIME_TARGET:STRING=//p' "$out/CMakeCache.txt")
git clone -q . "$work/clone/tarvo-hello"
sleep 2
# This one builds its C++ runtime again, which must come out the same: the other builds then
# reuse this tree's, whose bytes that vouches for.
release "$work/clone/tarvo-hello"
diff -r "$runtime" "$work/clone/tarvo-hello/$runtime" >&2 || fail "the C++ runtime differs"
[ "$first" = "$(checksums "$work/clone/tarvo-hello/build/release")" ] ||
    fail "$(diff <(echo "$first") <(checksums "$work/clone/tarvo-hello/build/release"))"
cmp -s "$source" "$work/clone/tarvo-hello/$out/${source##*/}" || fail "the source release differs"
echo "$first"

step "reproducible: the source release, unpacked inside an unrelated repository"
mkdir -p "$work/unrelated"
git -C "$work/unrelated" init -q
GIT_COMMITTER_DATE=2001-01-01T00:00:00Z git -C "$work/unrelated" -c user.name=other \
    -c user.email=other@example.invalid commit -q --allow-empty --date=2001-01-01T00:00:00Z -m old
tar -xzf "$source" -C "$work/unrelated"
unpacked=$work/unrelated/tarvo-hello-$version
release "$unpacked" "$PWD/$runtime"
[ "$first" = "$(checksums "$unpacked/build/release")" ] ||
    fail "$(diff <(echo "$first") <(checksums "$unpacked/build/release"))"

step "reproducible: a builder's umask of 077"
(cd "$unpacked/build/release" && umask 077 && cpack >/dev/null)
[ "$first" = "$(checksums "$unpacked/build/release")" ] ||
    fail "$(diff <(echo "$first") <(checksums "$unpacked/build/release"))"
echo "all package checks passed"
