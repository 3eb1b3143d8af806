#!/usr/bin/env bats
# Every command that the project's scripts run, where this machine has it, comes from a package
# that every Debian system has (Essential, or of priority required) or from a row of
# runtime/toolchain.sh's table, which the clean systems are made from: a script that starts to
# use a tool without a row fails here, not late on a new machine. Every command that the tests
# run comes from such a package or from one that the README's install lines install, which is
# all that a user who follows it has. The commands are read roughly (the first word of each
# command, or a path in its place, as far as a line shows it), so words that are no command, or
# a tool this machine lacks, are passed over.

setup() {
    cd "$BATS_TEST_DIRNAME/../.."
    command -v dpkg-query >/dev/null ||
        skip "needs dpkg-query, which tells the package of a command (a system without dpkg, another distribution's, has none)"
}

# The words in command position of FILEs, once each.
commands() {
    awk '
        function word(w) { if (w ~ /^[a-z][a-z0-9._+-]*$/ || w ~ /^\/(usr\/)?s?bin\/[a-z][a-z0-9._+-]*$/) print w }
        FNR == 1 { heredoc = ""; program = 0 }
        heredoc != "" { if ($0 ~ ("^[ \t]*" heredoc "$")) heredoc = ""; next }
        # An awk program over lines of its own: its words are awk'\''s.
        program { if (gsub(/'\''/, "&") % 2) program = 0; next }
        /(^|[ |(])awk / && gsub(/'\''/, "&") % 2 { program = 1; next }
        {
            line = $0
            if (match(line, /<<-?'\''?[A-Z_]+'\''?/)) {
                heredoc = substr(line, RSTART, RLENGTH)
                gsub(/[<'\''-]/, "", heredoc)
            }
            sub(/^[ \t]*#.*/, "", line)
            sub(/[ \t]#.*/, "", line)
            gsub(/\$\(|`|&&|\|\||[;&|(){}!]/, "\n", line)
            n = split(line, parts, "\n")
            for (i = 1; i <= n; i++) {
                s = parts[i]
                sub(/^[ \t]+/, "", s)
                m = split(s, w, /[ \t]+/)
                j = 1
                while (j <= m && (w[j] ~ /^[A-Za-z_][A-Za-z0-9_]*=/ ||
                    w[j] ~ /^(if|then|else|elif|do|while|until|time|exec|command|-v|sudo|nice)$/)) j++
                if (w[j] == "env" || w[j] == "xargs") { j++; while (j <= m && (w[j] ~ /^-/ || w[j] ~ /=/)) j++ }
                if (j <= m) word(w[j])
            }
        }' "$@" | sort -u
}
scripts() {
    find .ci packaging/hooks -type f
    find . -path ./build -prune -o -path ./.git -prune -o \( -name '*.sh' -o -name '*.bats' \) -type f -print
}
# What CTest runs beside the test driver: the tests' scripts and the scripts' own tests.
tests() { ls tests/*.sh packaging/tests/*.bats; }

# The package that owns FILE, by its path or (merged /usr) the one before it, right under dpkg's
# diversions.
owner() {
    { dpkg-query -S "$1" 2>/dev/null || dpkg-query -S "${1#/usr}" 2>/dev/null; } |
        grep -v '^diversion by ' | head -n 1 | cut -d: -f1 | cut -d, -f1
}

# Whether PACKAGE is on every Debian system (Essential, or of priority required, or apt, which
# mmdebstrap's systems have too), or one of $packages.
known() {
    case " $packages apt " in *" $1 "*) return 0 ;; esac
    dpkg-query -W -f '${Essential} ${Priority}\n' "$1" 2>/dev/null | grep -Eq '^yes |required$'
}

# from_known COMMAND...: each command of FILEs that is not one of $tools comes from a package
# that is known, or it is named.
from_known() {
    local name path candidates candidate package unknown=()
    for name in $(commands "$@"); do
        case $tools in *" $name "*) continue ;; esac
        if [ "${name#/}" != "$name" ]; then
            [ -e "$name" ] || continue
            path=$name
        else
            # A builtin, a keyword, or no command or not one here (a function is not defined here).
            [ "$(type -t "$name")" = file ] || continue
            path=$(type -P "$name")
        fi
        # An alternative (awk, say) comes from whichever package provides it.
        if [ "$(readlink "$path")" = "/etc/alternatives/${name##*/}" ]; then
            candidates=$(update-alternatives --list "${name##*/}" 2>/dev/null)
        else
            candidates=$path
        fi
        for candidate in $candidates; do
            package=$(owner "$candidate")
            if [ -n "$package" ] && known "$package"; then continue 2; fi
        done
        unknown+=("$name ($path)")
    done
    if [ ${#unknown[@]} -gt 0 ]; then
        printf '%s\n' "${unknown[@]}"
        return 1
    fi
}

table() { sed -n "/^    cat <<'TABLE'$/,/^TABLE$/p" runtime/toolchain.sh | sed '1d;$d'; }

@test "every command the scripts run has a row, or comes with every Debian system" {
    local table tools packages
    table=$(table)
    [ -n "$table" ]
    tools=" $(awk '{ print $2 }' <<<"$table" | paste -sd ' ') "
    packages=$(awk '{ print $3 }' <<<"$table" | sort -u | paste -sd ' ')
    run from_known $(scripts)
    [ "$status" -eq 0 ] || { printf 'no row in runtime/toolchain.sh for: %s\n' "$output" >&2; return 1; }
}

@test "every command the tests run comes from the README's install lines, or with every Debian system" {
    local tools=" " packages
    # The packages that the README's apt lines name (a word with a \$ or a / is none).
    packages=$(. packaging/helpers.sh && readme_code sh | grep -oE 'apt(-get)? install [^&|;]*' | tr ' ' '\n' | grep -E '^[a-z0-9][a-z0-9.+-]+$' |
        grep -vxE 'apt|apt-get|install' | sort -u | paste -sd ' ')
    [ -n "$packages" ]
    run from_known $(tests)
    [ "$status" -eq 0 ] || { printf 'from no README install line: %s\n' "$output" >&2; return 1; }
}
