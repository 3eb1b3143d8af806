#!/bin/sh
# The version that a build of this source carries, in its packages, their names and the manual
# pages: project()'s VERSION in CMakeLists.txt where this is the commit that set it (or the
# source release of it), else that version with the number of commits since and this commit's
# first 12 hex digits, VERSION+gitN.COMMIT, which sorts after it and before the next as Debian
# compares versions; for such a snapshot, a second line, its commit's time in seconds since
# 1970, from which its packages' time is taken (a release's is its changelog entry's). A copy
# without git, such as the source release, carries both in its file VERSION, which the source
# release is made with; a copy with neither, project()'s version.
# Usage: packaging/version.sh [SOURCE_DIR]   (default: this checkout)
set -eu
source=${1:-$(dirname "$0")/..}
cd "$source"
# project()'s VERSION in the CMakeLists.txt on standard input, however its lines are written.
project_version() {
    awk '/^[ \t]*project[ \t]*\(/ { inside = 1 }
        inside { for (i = 1; i < NF; i++) if ($i == "VERSION") { sub(/\).*/, "", $(i + 1)); print $(i + 1); exit } }
        inside && /\)/ { exit }'
}
value=$(project_version <CMakeLists.txt)
[ -n "$value" ] || { echo "$0: CMakeLists.txt's project() gives no VERSION" >&2; exit 1; }
if [ "$(git rev-parse --show-toplevel 2>/dev/null)" != "$(pwd -P)" ] || ! git rev-parse -q --verify HEAD >/dev/null; then
    if [ -f VERSION ]; then cat VERSION; else echo "$value"; fi
    exit 0
fi
[ "$(git rev-parse --is-shallow-repository)" = false ] ||
    { echo "$0: a shallow clone cannot tell how many commits came after its version: git fetch --unshallow" >&2; exit 1; }
# The commit that set the version: the oldest of the newest run of commits to CMakeLists.txt that
# give it this value. Where none does (a version not committed yet), the value alone.
set_by=
for commit in $(git rev-list HEAD -- CMakeLists.txt); do
    [ "$(git show "$commit:CMakeLists.txt" | project_version)" = "$value" ] || break
    set_by=$commit
done
since=0
[ -z "$set_by" ] || since=$(git rev-list --count "$set_by..HEAD")
if [ "$since" = 0 ]; then
    echo "$value"
else
    echo "$value+git$since.$(git rev-parse HEAD | cut -c1-12)"
    git log -1 --format=%ct HEAD
fi
