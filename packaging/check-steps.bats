#!/usr/bin/env bats
# The steps of packaging/check.sh, which runs them after it has built the release again in a
# clean clone (packaging/check-tree.sh says what it leaves): one test each, in order, each on
# its own, in CHECK_WORK, of the release tree CHECK_TREE.

setup() {
    set -o pipefail
    cd "$BATS_TEST_DIRNAME/.."
    if [ -z "${CHECK_TREE:-}" ] || [ ! -d "${CHECK_WORK:-}" ]; then
        echo "packaging/check.sh runs these steps, after the build that they share" >&2
        return 1
    fi
    out=$CHECK_TREE work=$CHECK_WORK
    if [ -n "${CHECK_TMPDIR:-}" ]; then export TMPDIR=$CHECK_TMPDIR; else unset TMPDIR; fi
    . packaging/helpers.sh
    . packaging/check-tree.sh
    QUIETLY_TO=3
}

@test "a clean clone builds the tree's bytes" {
    same_as_the_tree "a clean clone" "$work/copy"
}

@test "what the packages and a plain install hold" {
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
    installed=$(cd "$prefix" && find . -type f)
    holds "$installed" "${shipped[@]}"
    holds "$(tar -tzf "$binary")" "${shipped[@]}"
    debian=$(dpkg-deb -c "$deb")
    holds "$debian" "${shipped[@]/#/usr/}" usr/share/lintian/overrides/tarvo-hello
    # Nothing under the LGPL is linked in, so no package carries its text.
    lacks "$installed" $doc/LGPL-2.1
    lacks "$debian" usr/$doc/LGPL-2.1
    # musl's licence asks for its copyright notice in every copy: NOTICE ends with Debian's file
    # of musl's notices and licence, whole.
    ends_with "$prefix/$doc/NOTICE" /usr/share/doc/musl/copyright ||
        fail "NOTICE does not end with musl's copyright notices and licence (/usr/share/doc/musl/copyright)"
    for page in "$prefix"/share/man/man1/*.1.gz; do
        warnings=$(MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null)
        [ -z "$warnings" ] || fail "$page: $warnings"
    done
    # The pages' date is the release's day.
    for program in tarvo hello; do
        MANPATH="$prefix/share/man" MANWIDTH=80 man "$program" | grep -q "^NAME" ||
            fail "man $program finds no page under $prefix"
        dated=$(zcat "$prefix/share/man/man1/$program.1.gz" | sed -n 's/^\.TH [^ ]* 1 \([^ ]*\) .*/\1/p')
        [ "$dated" = "${released% *}" ] || fail "$program.1 is dated ${dated:-nothing}, not ${released% *}"
    done
    # The notice names every patch that the runtime's recipe made to libstdc++ and only those, and
    # the copyright file gives each licence that it names a paragraph of its own.
    [ "$(sed -n 's|^  and changed by \(runtime/[^:]*\.diff\):$|\1|p' "$prefix/$doc/NOTICE")" = \
        "$(sed -n 's|^\(runtime/[^:]*\.diff\): .*|\1|p' "$runtime/configuration")" ] ||
        fail "NOTICE does not name the patches of $runtime/configuration:" "$(cat "$prefix/$doc/NOTICE")"
    /usr/bin/python3 - "$prefix/$doc/copyright" <<'PYTHON' || fail "$doc/copyright is not a machine-readable copyright file with every licence it names"
import re, sys
from debian import copyright
parsed = copyright.Copyright(open(sys.argv[1], encoding="utf-8"), strict=True)
named = {name.strip() for files in parsed.all_files_paragraphs()
         for name in re.split(r" and | or ", files.license.synopsis)}
given = {paragraph.license.synopsis for paragraph in parsed.all_license_paragraphs()
         if paragraph.license.text.strip()}
missing = named - given
if missing:
    sys.exit("no paragraph for " + ", ".join(sorted(missing)))
PYTHON
}

@test "the .deb's fields" {
    field() { dpkg-deb -f "$deb" "$1"; }
    [ "$(field Multi-Arch)" = foreign ] || fail "Multi-Arch: $(field Multi-Arch)"
    [ "$(field Conflicts)" = "hello, hello-traditional" ] || fail "Conflicts: $(field Conflicts)"
    [ -z "$(field Replaces)" ] || fail "Replaces would let dpkg overwrite Debian's hello"
    # Built-Using names, at their exact versions and once each, the source packages of what is
    # linked in: musl, and GCC's, whose libgcc the compiler links and whose libstdc++ the release
    # builds. NOTICE gives each of them one section.
    expected=$(runtime/toolchain.sh owner "$(fact musl_lib)/libc.a" "$(fact cxx)" \
        "$("$(fact cxx)" -print-libgcc-file-name)" "$(fact gcc_tarball)" |
        awk '{ print $5 " (= " $6 ")" }' | sort -u | paste -sd, | sed 's/,/, /g')
    [ "$(field Built-Using)" = "$expected" ] || fail "Built-Using: $(field Built-Using)" "expected: $expected"
    notice=$prefix/$doc/NOTICE
    [ "$(grep -E '^[^ ]+ [^ ]+: ' "$notice" | sed 's/: .*//')" = "$(sed 's/ (= / /g; s/), /\n/g; s/)$//' <<<"$expected")" ] ||
        fail "NOTICE's libraries are not those of Built-Using, once each: $expected" "$(cat "$notice")"
    # Installed-Size as dpkg's own dpkg-gencontrol counts the unpacked package.
    mkdir -p "$work/size/debian" "$work/size/root"
    dpkg-deb -x "$deb" "$work/size/root"
    printf 'Source: tarvo-hello\nMaintainer: x <x@example.invalid>\n\nPackage: tarvo-hello\nArchitecture: any\nDescription: x\n x\n' \
        >"$work/size/debian/control"
    zcat "$prefix/$doc/changelog.gz" >"$work/size/debian/changelog"
    counted=$(cd "$work/size" && dpkg-gencontrol -ptarvo-hello -Proot -O -fdebian/files 2>/dev/null |
        sed -n 's/^Installed-Size: //p')
    [ -n "$counted" ] && [ "$(field Installed-Size)" = "$counted" ] ||
        fail "Installed-Size: $(field Installed-Size), where dpkg-gencontrol counts ${counted:-nothing}"
}

@test "lintian" {
    report=$(lintian --pedantic --display-info --fail-on error,warning,info,pedantic "$deb" 2>/dev/null) ||
        fail "$report"
    [ -z "$report" ] || fail "lintian:" "$report"
    # The tags we override are there (lintian reports an override that is not used): that the
    # executables are static, and misspellings that lintian reads in machine code, which no other
    # part of the executables may spell, or the override would hide a misspelling of ours.
    overridden=$(lintian --pedantic --display-info --show-overrides --fail-on none "$deb" 2>/dev/null |
        grep '^O: ' | sort)
    [ "$(grep -v ' spelling-error-in-binary ' <<<"$overridden")" = "O: tarvo-hello: statically-linked-binary [usr/bin/hello]
O: tarvo-hello: statically-linked-binary [usr/bin/tarvo]" ] || fail "lintian overrides:" "$overridden"
    objcopy=$(fact objcopy)
    readelf=$(fact readelf)
    for program in tarvo hello; do
        code=$("$readelf" -SW "$out/$program" | sed -n 's/^ *\[ *[0-9]*\] //p' |
            awk '$7 ~ /X/ { printf " --remove-section=%s", $1 }')
        # shellcheck disable=SC2086 # one word each
        "$objcopy" -O binary $code "$out/$program" "$work/$program-not-code"
        for word in $(sed -n "s|^O: [^ ]* spelling-error-in-binary \([A-Za-z]*\) .*\[usr/bin/$program\]\$|\1|p" <<<"$overridden"); do
            if strings -n 4 "$work/$program-not-code" | grep -qw "$word"; then
                fail "$program spells $word outside its machine code, where lintian's override hides it"
            fi
        done
    done
}

@test "the .tar.gz: root's, in name order, no group or other write, the release's time" {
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
    # The README's command, read from it and run as it stands but for sudo and the folder. The
    # folders there already keep their own modes (Debian's /usr/local/bin is 2775) and do not take
    # the release's time.
    command=$(readme_code sh | sed -n 's/^sudo \(tar -C \/usr\/local .*\)/\1/p')
    [ -n "$command" ] || fail "the README gives no tar command for /usr/local"
    mkdir -p "$work/usr-local/bin" "$work/usr-local/share/man"
    chmod 2775 "$work/usr-local/bin"
    touch -d @0 "$work/usr-local/bin" "$work/usr-local/share" "$work/usr-local/share/man"
    # The README's tree is the release preset's; others are checked with their own.
    command=${command//build\/release\//$out/}
    sh -c "${command/\/usr\/local/$work/usr-local}"
    [ -x "$work/usr-local/bin/hello" ] && [ -f "$work/usr-local/share/man/man1/hello.1.gz" ] ||
        fail "the README's tar command puts no bin/hello and manual page under the folder: $command"
    [ "$(stat -c %a "$work/usr-local/bin")" = 2775 ] ||
        fail "the README's tar command changes the mode of /usr/local/bin: $command"
    for folder in bin share share/man; do
        [ "$(TZ=UTC stat -c %y "$work/usr-local/$folder" | cut -c1-19)" != "$released" ] ||
            fail "the README's tar command gives /usr/local/$folder the release's time: $command"
    done
    cmp -s <(printf '3\n4\n' | "${emulator[@]}" "$work/usr-local/bin/hello") <(expected_output hello) ||
        fail "the unpacked hello does not write what hello does"
}

@test "the source release, the build-info file and SHA256SUMS" {
    [ "$(tar -tzf "$source" | grep -v '/$' | sort)" = \
        "$({ git ls-files; echo VERSION; } | sed "s|^|tarvo-hello-$version/|" | sort)" ] ||
        fail "$source does not hold exactly the tracked files and VERSION under tarvo-hello-$version/"
    [ "$(tar -xzOf "$source" "tarvo-hello-$version/VERSION" | head -n 1)" = "$version" ] ||
        fail "$source's VERSION is not $version"
    (cd "$out" && sha256sum --quiet --strict -c SHA256SUMS) || fail "SHA256SUMS does not check"
    [ "$(cut -d' ' -f3 "$out/SHA256SUMS" | sort)" = \
        "$(printf '%s\n' "${deb##*/}" "${binary##*/}" "${source##*/}" "${info##*/}" | sort)" ] ||
        fail "SHA256SUMS lists other files:" "$(cat "$out/SHA256SUMS")"
    # The build-info names every package installed here, at its version, the tools' among them.
    recorded=$(sed -n '/^Installed-Build-Depends:/,/^[^ ]/{ /^ /{ s/^ //; s/,$//; p } }' "$info")
    installed=$(dpkg-query -W -f '${db:Status-Abbrev} ${binary:Package} (= ${Version})\n' |
        sed -n 's/^ii  *//p' | LC_ALL=C sort)
    [ "$recorded" = "$installed" ] ||
        fail "build-info: not the packages installed here:" "$(diff <(echo "$recorded") <(echo "$installed"))"
    for package in $(sed -n 's/^tool=[^ ]* \([^ ]*\) .*/\1/p' "$facts") \
        $(runtime/toolchain.sh owner "$(command -v cmake)" "$(command -v dpkg-deb)" "$(command -v tar)" \
            "$(command -v gzip)" "$(command -v xz)" | awk '{ print $2 }'); do
        grep -q "^$package (= " <<<"$recorded" || fail "build-info does not name $package"
    done
    grep -q "^ $(sha256sum "$deb" | cut -d' ' -f1) $(stat -c %s "$deb") ${deb##*/}$" "$info" ||
        fail "build-info: no checksum of ${deb##*/}"
}

@test "reproducible: the source release under a builder's own git settings, attributes and umask" {
    mkdir -p "$work/home/.config/git"
    git config --file "$work/home/.gitconfig" core.autocrlf true
    git config --file "$work/home/.gitconfig" core.eol crlf
    git config --file "$work/home/.gitconfig" tar.umask user
    git config --file "$work/home/.gitconfig" tar.tar.gz.command "gzip -c1"
    printf '*.md export-ignore\n* text eol=crlf\n' >"$work/home/.config/git/attributes"
    printf '* text\nLICENSE export-ignore\n' >"$work/copy/.git/info/attributes"
    rm "$copy/${source##*/}"
    (cd "$copy" && umask 077 && HOME="$work/home" cpack --config CPackSourceConfig.cmake >/dev/null)
    cmp -s "$source" "$copy/${source##*/}" || fail "the source release follows the builder's git settings"
}

@test "a builder's SOURCE_DATE_EPOCH: the packages' times and the pages' date" {
    epoch=1234567890
    (cd "$work/copy" && env SOURCE_DATE_EPOCH=$epoch ARCHITECTURE="$architecture" RUNTIME_PREBUILT="$prebuilt" \
        sh -ec "$rebuild") >"$work/epoch.log" 2>&1 || fail "$(cat "$work/epoch.log")"
    [ "$(TZ=UTC tar --list --verbose --full-time -zf "$copy/${binary##*/}" | awk '{ print $4, $5 }' | sort -u)" = \
        "2009-02-13 23:31:30" ] || fail "the .tar.gz does not take its times from SOURCE_DATE_EPOCH"
    [ "$(TZ=UTC dpkg-deb --fsys-tarfile "$copy/${deb##*/}" | tar --list --verbose --full-time -f - |
        awk '{ print $4, $5 }' | sort -u)" = "2009-02-13 23:31:30" ] ||
        fail "the .deb does not take its times from SOURCE_DATE_EPOCH"
    zcat "$copy/packaging/man/tarvo.1.gz" | grep -q '^\.TH TARVO 1 2009-02-13 ' ||
        fail "tarvo.1 is not dated by SOURCE_DATE_EPOCH"
}

@test "reproducible: the C++ runtime, built again elsewhere, by another user, under umask 077" {
    mkdir -p "$work/runtime-again/some/other/folder"
    cp -R runtime "$work/runtime-again/recipe"  # where the builder can read it
    cp "$facts" "$work/runtime-again/toolchain"
    chown -R builder:builder "$work/runtime-again"
    again=$work/runtime-again/some/other/folder/runtime
    quietly "$work/runtime.log" "building the runtime" sh -c 'cd "$1" && umask 077 &&
        exec env -i PATH="$PATH" TZ=America/St_Johns LANG=fr_FR.UTF-8 \
        runuser -u builder -- recipe/build-libstdc++.sh toolchain "$2"' sh "$work/runtime-again" "$again" ||
        fail "$(cat "$work/runtime.log")"
    differ=$(diff -rq "$runtime" "$again" || true)
    [ -z "$differ" ] || fail "the C++ runtime built again differs from $runtime:" "$differ" \
        "Where $runtime is older than runtime/ or the toolchain, run $workflow; else this is a fault of reproducibility."
}

@test "reproducible: reprotest's variations on a clean clone" {
    # Of reprotest's variations, domain_host needs a user namespace with its own host name, which
    # this kind of machine may refuse; everything else runs: the environment, the build path, the
    # kernel's personality, ASLR, the CPU count, the time (faketime), another user and group
    # (builder), the file order (disorderfs), the home folder, the locale, the exec path, the time
    # zone and the umask.
    # reprotest 0.7.23 runs "sudo -h localhost", which Debian 12's sudo accepts only with -l: this
    # sudo drops the two words.
    mkdir "$work/bin"
    printf '#!/bin/sh\nif [ "$1" = -h ] && [ "$2" = localhost ]; then shift 2; fi\nexec /usr/bin/sudo "$@"\n' \
        >"$work/bin/sudo"
    chmod +x "$work/bin/sudo"
    git clone -q --no-hardlinks . "$work/clone"
    chown -R builder:builder "$work"
    quietly "$work/reprotest.log" "reprotest" sh -c 'cd "$1" && PATH="$2:$PATH" exec reprotest \
        --verbosity 1 --store-dir="$3" --variations=+all,-domain_host,user_group.available+=builder:builder \
        "$4" "$5"' sh "$work/clone" "$work/bin" "$work/reprotest" \
        "export RUNTIME_PREBUILT=$prebuilt ARCHITECTURE=$architecture && $rebuild" \
        "$out/tarvo $out/hello $out/*.deb $out/*.tar.gz $out/*.buildinfo $out/SHA256SUMS" ||
        fail "reprotest failed; the first error of what it ran:" \
            "$(grep -m 1 -E '(^|: )(E|error|Error|fatal|FAILED)[:!]|: (No such|Permission denied|cannot )' \
                "$work/reprotest.log" || true)" "The end of its log:" "$(tail -n 30 "$work/reprotest.log")"
    grep -q '^Reproduction successful$' "$work/reprotest.log" || fail "$(tail -n 40 "$work/reprotest.log")"
    cmp -s "$source" "$work/reprotest/control/source-root/$out/${source##*/}" || fail "the source release differs"
    same_as_the_tree "reprotest's control build" "$work/reprotest/control/source-root"
}

@test "reproducible: the source release, unpacked inside an unrelated repository" {
    mkdir -p "$work/unrelated"
    git -C "$work/unrelated" init -q
    GIT_COMMITTER_DATE=2001-01-01T00:00:00Z git -C "$work/unrelated" -c user.name=other \
        -c user.email=other@example.invalid commit -q --allow-empty --date=2001-01-01T00:00:00Z -m old
    tar -xzf "$source" -C "$work/unrelated"
    unpacked=$work/unrelated/tarvo-hello-$version
    release "$unpacked"
    same_as_the_tree "the source release" "$unpacked"
}

@test "the user's tree is as it was" {
    listing >"$work/tree-after"
    diff "$work/tree-before" "$work/tree-after" >&2 || fail "check.sh changed the files above"
    echo "all package checks passed"
}
