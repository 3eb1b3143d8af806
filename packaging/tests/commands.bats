#!/usr/bin/env bats
# Every command that the project's scripts run, where this machine has it, comes from a package
# that every Debian system has (Essential, or of priority required) or from a row of
# runtime/toolchain.sh's table, which the clean systems are made from: a script that starts to
# use a tool without a row fails here, not late on a new machine. The commands are read roughly
# (the first word of each command, as far as a line shows it), so words that are no command, or
# a tool this machine lacks, are passed over.

setup() {
    cd "$BATS_TEST_DIRNAME/../.."
}

# The words in command position of the scripts, once each.
commands() {
    awk '
        function word(w) { if (w ~ /^[a-z][a-z0-9._+-]*$/) print w }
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
        }' .ci/run $(find . -path ./build -prune -o -path ./.git -prune -o \( -name '*.sh' -o -name '*.bats' \) \
            -type f -print) | sort -u
}

# The package that owns FILE, by its path or (merged /usr) the one before it, right under dpkg's
# diversions.
owner() {
    { dpkg-query -S "$1" 2>/dev/null || dpkg-query -S "${1#/usr}" 2>/dev/null; } |
        grep -v '^diversion by ' | head -n 1 | cut -d: -f1 | cut -d, -f1
}

# Whether PACKAGE is on every Debian system (Essential, or of priority required, or apt, which
# mmdebstrap's systems have too), or has a row.
known() {
    case " $rows apt " in *" $1 "*) return 0 ;; esac
    dpkg-query -W -f '${Essential} ${Priority}\n' "$1" 2>/dev/null | grep -Eq '^yes |required$'
}

@test "every command the scripts run has a row, or comes with every Debian system" {
    local table tools rows name path candidates candidate package unknown=()
    table=$(sed -n "/^    cat <<'TABLE'$/,/^TABLE$/p" runtime/toolchain.sh | sed '1d;$d')
    [ -n "$table" ]
    tools=" $(awk '{ print $2 }' <<<"$table" | paste -sd ' ') "
    rows=$(awk '{ print $3 }' <<<"$table" | sort -u | paste -sd ' ')
    for name in $(commands); do
        case $tools in *" $name "*) continue ;; esac
        # A builtin, a keyword, or no command or not one here (a function is not defined here).
        [ "$(type -t "$name")" = file ] || continue
        path=$(type -P "$name")
        # An alternative (awk, say) comes from whichever package provides it.
        if [ "$(readlink "$path")" = "/etc/alternatives/$name" ]; then
            candidates=$(update-alternatives --list "$name" 2>/dev/null)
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
        printf 'no row in runtime/toolchain.sh for: %s\n' "${unknown[@]}" >&2
        return 1
    fi
}
