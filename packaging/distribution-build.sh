#!/usr/bin/env bash
# Builds, tests and installs tarvo and hello the way a Debian package build does: g++ with the
# flags of dpkg-buildflags and all hardening, CMAKE_BUILD_TYPE=None, prefix /usr and a DESTDIR
# install. The executables must then be dynamic and PIE: the static link is only the release
# preset's choice.
# With -DPROGRAM_PREFIX=... or -DPROGRAM_SUFFIX=... among the options, the installed programs and
# manual pages must carry those names, and their pages' NAME and SYNOPSIS too.
# Usage: packaging/distribution-build.sh [BUILD_DIR [CMAKE_OPTION...]]
#   (default: build/distribution-check; BUILD_DIR is made anew)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/distribution-check}
shift $(($# > 0 ? 1 : 0))
. packaging/helpers.sh
needs build test distribution

export DEB_BUILD_MAINT_OPTIONS=hardening=+all
# CMake reads CXXFLAGS and LDFLAGS from the environment, but not CPPFLAGS.
CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
LDFLAGS=$(dpkg-buildflags --get LDFLAGS)
export CXXFLAGS LDFLAGS
rm -rf "$build"
cmake -S . -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=g++ -DCMAKE_BUILD_TYPE=None \
    -DCMAKE_INSTALL_PREFIX=/usr "$@"
cmake --build "$build"
ctest --test-dir "$build" --output-on-failure --no-tests=error -j 8
root=$build/destdir
DESTDIR=$root cmake --install "$build"

cache() { sed -n "s/^$1:STRING=//p" "$build/CMakeCache.txt"; }
for program in tarvo hello; do
    name=$(cache PROGRAM_PREFIX)$program$(cache PROGRAM_SUFFIX)
    file=$root/usr/bin/$name
    [ -x "$file" ] || fail "$file is not installed"
    readelf -h "$file" | grep -q 'Type: *DYN' || fail "$file is not PIE"
    readelf -d "$file" | grep -q 'NEEDED' || fail "$file is not dynamic"
    readelf -d "$file" | grep -q 'BIND_NOW' || fail "$file is not linked with -z now"
    page=$root/usr/share/man/man1/$name.1.gz
    [ -f "$page" ] || fail "no manual page $page"
    text=$(MANWIDTH=80 man -l "$page")
    grep -A1 '^NAME' <<<"$text" | grep -q "^ *$name - " || fail "$page: NAME is not $name"
    grep -A1 '^SYNOPSIS' <<<"$text" | grep -q "^ *$name$" || fail "$page: SYNOPSIS is not $name"
done
echo "the distribution's build of $(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt") passed"
