#!/usr/bin/env bash
# Checks what the release workflow made in build/release: what each package holds, the .deb's
# fields, lintian, the .tar.gz's entries and the README's command to unpack it, the source
# release, the build-info file and SHA256SUMS; then that the same bytes come again: the C++
# runtime built once more, the whole release under reprotest's variations, the source release
# without git inside an unrelated repository, and the source release under hostile git settings.
# Usage: packaging/check.sh   (after cmake --workflow --preset release, as root: reprotest builds
# as another user too)
set -euo pipefail
cd "$(dirname "$0")/.."
[ $# -eq 0 ] || { echo "usage: $0" >&2; exit 2; }
missing=()
for tool in dpkg-deb:dpkg lintian:lintian man:man-db reprotest:reprotest diffoscope:diffoscope-minimal \
    disorderfs:disorderfs faketime:faketime sudo:sudo git:git; do
    command -v "${tool%%:*}" >/dev/null || missing+=("${tool%%:*} (apt-get install ${tool#*:})")
done
id builder >/dev/null 2>&1 || missing+=("a user builder (useradd --system --user-group builder)")
[ ${#missing[@]} -eq 0 ] || { echo "$0: needs ${missing[*]}" >&2; exit 1; }

out=build/release
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$out/CMakeCache.txt")
target=$(sed -n 's/^RUNTIME_TARGET:STRING=//p' "$out/CMakeCache.txt")
architecture=$(dpkg --print-architecture)
deb=$out/tarvo-hello_${version}_$architecture.deb
top=tarvo-hello-$version-Linux-${target%%-*}
binary=$out/$top.tar.gz
source=$out/tarvo-hello-$version.tar.gz
info=$out/tarvo-hello_${version}_$architecture.buildinfo
for file in "$deb" "$binary" "$source" "$info" "$out/SHA256SUMS"; do
    [ -f "$file" ] || { echo "$0: no $file: run cmake --workflow --preset release first" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 0755 "$work"  # for the builder user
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

step "the .tar.gz: root's, in name order, no group or other write, the release's time"
released=$(sed -n 's/^## [^ ]* (\(.*\) UTC)$/\1/p' CHANGELOG.md | head -n 1)
released=$(TZ=UTC date -d "@${SOURCE_DATE_EPOCH:-$(date -d "$released UTC" +%s)}" '+%F %T')
listing=$(TZ=UTC tar --list --verbose --numeric-owner --full-time -zf "$binary")
[ "$(tar -tzf "$binary" | head -n 1)" = "$top/" ] || fail "no top folder $top/ first:" "$listing"
[ "$(tar -tzf "$binary")" = "$(tar -tzf "$binary" | LC_ALL=C sort)" ] || fail "not in name order:" "$listing"
if awk '$2 != "0/0" || substr($1, 6, 1) == "w" || substr($1, 9, 1) == "w"' <<<"$listing" | grep -q .; then
    fail "entries not root's, or writable by group or others:" "$listing"
fi
[ "$(awk '{ print $4, $5 }' <<<"$listing" | sort -u)" = "$released" ] ||
    fail "not all entries have the release's time, $released:" "$listing"
# gzip's header: no name (flags byte 0) and no time (4 zero bytes).
[ "$(od -An -tx1 -j3 -N5 "$binary" | tr -d ' ')" = 0000000000 ] || fail "gzip kept a name or a time"
# The README's command, to the letter but for the folder.
mkdir "$work/usr-local"
(cd "$out" && tar -C "$work/usr-local" --strip-components=1 -xzf "${binary##*/}")
[ -x "$work/usr-local/bin/hello" ] && [ -f "$work/usr-local/share/man/man1/hello.1.gz" ] ||
    fail "the README's tar command puts no bin/hello and manual page under the folder"
[ "$(printf '3\n4\n' | "$work/usr-local/bin/hello" | tail -n 2)" = "result is: 7
Hello C++ " ] || fail "the unpacked hello does not add"

step "the source release, the build-info file and SHA256SUMS"
[ "$(tar -tzf "$source" | grep -v '/$' | sort)" = \
    "$(git ls-files | sed "s|^|tarvo-hello-$version/|" | sort)" ] ||
    fail "$source does not hold exactly the tracked files under tarvo-hello-$version/"
(cd "$out" && sha256sum --quiet --strict -c SHA256SUMS) || fail "SHA256SUMS does not check"
[ "$(cut -d' ' -f3 "$out/SHA256SUMS" | sort)" = \
    "$(printf '%s\n' "${deb##*/}" "${binary##*/}" "${source##*/}" "${info##*/}" | sort)" ] ||
    fail "SHA256SUMS lists other files:" "$(cat "$out/SHA256SUMS")"
# Every package in the build-info is installed here at that version, and it names at least the
# packages of the tools that made the bytes.
recorded=$(sed -n '/^Installed-Build-Depends:/,/^[^ ]/{ /^ /{ s/^ //; s/,$//; p } }' "$info")
while read -r package _ package_version; do
    [ "$(dpkg-query -W -f '${Version}' "$package")" = "${package_version%)}" ] ||
        fail "build-info: $package ${package_version%)} is not what is installed"
done <<<"$recorded"
owner() { dpkg-query -S "$(realpath "$1")" 2>/dev/null || dpkg-query -S "${1#/usr}"; }
for file in "$(command -v g++)" "$(command -v ld.lld)" "/usr/lib/$target/libc.a" \
    /usr/src/gcc-12/gcc-12.2.0-dfsg.tar.xz "$(command -v cmake)" "$(command -v dpkg-deb)" \
    /usr/bin/tar /usr/bin/gzip "$(command -v xz)"; do
    package=$(owner "$file" | cut -d: -f1 | cut -d, -f1)
    grep -q "^${package}[: ]" <<<"$recorded" || fail "build-info does not name $package, which has $file"
done
grep -q "^ $(sha256sum "$deb" | cut -d' ' -f1) $(stat -c %s "$deb") ${deb##*/}$" "$info" ||
    fail "build-info: no checksum of ${deb##*/}"

step "reproducible: the C++ runtime, built again elsewhere, by another user, under umask 077"
runtime=$out/runtime/$target
mkdir -p "$work/runtime-again/some/other/folder"
cp -R runtime "$work/runtime-again/recipe"  # where the builder can read it
chown -R builder:builder "$work/runtime-again"
(cd "$work/runtime-again" && umask 077 && env -i PATH="$PATH" TZ=America/St_Johns LANG=fr_FR.UTF-8 \
    runuser -u builder -- recipe/build-libstdc++.sh "$target" \
    "$work/runtime-again/some/other/folder/runtime") >"$work/runtime.log" 2>&1 ||
    fail "$(cat "$work/runtime.log")"
diff -r "$runtime" "$work/runtime-again/some/other/folder/runtime" >&2 || fail "the C++ runtime differs"

# Every rebuild below reuses this tree's runtime, whose bytes that vouches for, from a copy that
# the builder user can read.
prebuilt=$work/prebuilt-runtime
cp -R "$runtime" "$prebuilt"
first=$(cd "$out" && sha256sum tarvo hello "${deb##*/}" "${binary##*/}" "${info##*/}")
echo "$first"

step "reproducible: reprotest's variations on a clean clone"
# Of reprotest's variations, domain_host needs a user namespace with its own host name, which
# this kind of machine may refuse; everything else runs: the environment, the build path, the
# kernel's personality, ASLR, the CPU count, the time (faketime), another user and group
# (builder), the file order (disorderfs), the home folder, the locale, the exec path, the time
# zone and the umask.
# As the builder, disorderfs needs /dev/fuse open to all, as Debian's fuse3 makes it.
[ "$(stat -c %a /dev/fuse)" = 666 ] || fail "disorderfs needs /dev/fuse with mode 0666 (chmod 0666 /dev/fuse)"
# reprotest 0.7.23 runs "sudo -h localhost", which Debian 12's sudo accepts only with -l: this
# sudo drops the two words.
mkdir "$work/bin"
printf '#!/bin/sh\nif [ "$1" = -h ] && [ "$2" = localhost ]; then shift 2; fi\nexec /usr/bin/sudo "$@"\n' \
    >"$work/bin/sudo"
chmod +x "$work/bin/sudo"
git clone -q . "$work/clone"
chown -R builder:builder "$work"
(cd "$work/clone" && PATH="$work/bin:$PATH" reprotest --verbosity 1 --store-dir="$work/reprotest" \
    --variations=+all,-domain_host,user_group.available+=builder:builder \
    "env RUNTIME_PREBUILT=$prebuilt cmake --workflow --preset release" \
    "$out/tarvo $out/hello $out/*.deb $out/*.tar.gz $out/*.buildinfo $out/SHA256SUMS") \
    >"$work/reprotest.log" 2>&1 || fail "$(tail -n 80 "$work/reprotest.log")"
grep -q '^Reproduction successful$' "$work/reprotest.log" || fail "$(tail -n 40 "$work/reprotest.log")"
cmp -s "$source" "$work/reprotest/control/source-root/$out/${source##*/}" || fail "the source release differs"
[ "$first" = "$(cd "$work/reprotest/control/source-root/$out" && sha256sum tarvo hello "${deb##*/}" "${binary##*/}" "${info##*/}")" ] ||
    fail "reprotest's builds differ from $out's"

# release DIR: the release workflow's steps in DIR, in an empty environment but for PATH
release() {
    (cd "$1" && env -i PATH="$PATH" HOME="$work" TZ=Pacific/Kiritimati LANG=C.UTF-8 \
        LC_ALL=C.UTF-8 CI=true OTHER=1 RUNTIME_PREBUILT="$prebuilt" \
        cmake --workflow --preset release) >"$work/build.log" 2>&1 || fail "$(cat "$work/build.log")"
}

step "reproducible: the source release, unpacked inside an unrelated repository"
mkdir -p "$work/unrelated"
git -C "$work/unrelated" init -q
GIT_COMMITTER_DATE=2001-01-01T00:00:00Z git -C "$work/unrelated" -c user.name=other \
    -c user.email=other@example.invalid commit -q --allow-empty --date=2001-01-01T00:00:00Z -m old
tar -xzf "$source" -C "$work/unrelated"
unpacked=$work/unrelated/tarvo-hello-$version
release "$unpacked"
[ "$first" = "$(cd "$unpacked/$out" && sha256sum tarvo hello "${deb##*/}" "${binary##*/}" "${info##*/}")" ] ||
    fail "the build from the source release differs"

step "reproducible: the source release under a builder's own git settings and umask"
mkdir -p "$work/home"
git config --file "$work/home/.gitconfig" core.autocrlf true
git config --file "$work/home/.gitconfig" tar.umask user
git config --file "$work/home/.gitconfig" tar.tar.gz.command "gzip -c1"
cp -p "$source" "$work/expected-source.tar.gz"
(cd "$out" && umask 077 && HOME="$work/home" cpack --config CPackSourceConfig.cmake >/dev/null)
cmp -s "$source" "$work/expected-source.tar.gz" || fail "the source release follows the builder's git settings"
echo "all package checks passed"
