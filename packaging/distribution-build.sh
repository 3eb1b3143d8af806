#!/usr/bin/env bash
# Builds, tests and installs tarvo and hello the way a Debian package build does: g++ with the
# flags of dpkg-buildflags and all hardening, CMAKE_BUILD_TYPE=None, prefix /usr and a DESTDIR
# install. The executables must then be dynamic and PIE: the static link is only the release
# preset's choice.
# Usage: packaging/distribution-build.sh [BUILD_DIR]   (default: build/distribution)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/distribution}

export DEB_BUILD_MAINT_OPTIONS=hardening=+all
# CMake reads CXXFLAGS and LDFLAGS from the environment, but not CPPFLAGS.
CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
LDFLAGS=$(dpkg-buildflags --get LDFLAGS)
export CXXFLAGS LDFLAGS
rm -rf "$build"
cmake -S . -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=g++ -DCMAKE_BUILD_TYPE=None \
    -DCMAKE_INSTALL_PREFIX=/usr
cmake --build "$build"
ctest --test-dir "$build" --output-on-failure --no-tests=error -j 8
root=$build/destdir
DESTDIR=$root cmake --install "$build"

for program in tarvo hello; do
    file=$root/usr/bin/$program
    [ -x "$file" ] || { echo "$0: $file is not installed" >&2; exit 1; }
    readelf -h "$file" | grep -q 'Type: *DYN' || { echo "$0: $file is not PIE" >&2; exit 1; }
    readelf -d "$file" | grep -q 'NEEDED' || { echo "$0: $file is not dynamic" >&2; exit 1; }
    readelf -d "$file" | grep -q 'BIND_NOW' || { echo "$0: $file is not linked with -z now" >&2; exit 1; }
    [ -f "$root/usr/share/man/man1/$program.1.gz" ] || { echo "$0: no manual page for $program" >&2; exit 1; }
done
echo "the distribution's build of $(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt") passed"
