#!/bin/sh
# Prints what the runtime is made of: every file of this recipe, and the toolchain that FACTS (a
# release tree's `toolchain` file, from toolchain.sh facts) describes, with the exact Debian
# packages of its compilers, binary tools, musl and GCC source. Two runtimes with the same inputs
# are the same bytes (packaging/check.sh builds one twice to see), so a build may reuse one whose
# inputs match instead of building it again.
# Usage: runtime/inputs.sh FACTS
set -eu
[ $# -eq 1 ] || { echo "usage: $0 FACTS" >&2; exit 2; }
here=$(dirname "$0")
(cd "$here" && sha256sum -- *)
cat "$1"
