#!/usr/bin/env bats
# What the README shows and tells a user to type holds: its example session is what
# tests/expected-output says the programs write, and each build folder it makes is configured
# one way only.

setup() {
    cd "$BATS_TEST_DIRNAME/../.."
    . packaging/helpers.sh
}

@test "the README's example session is what the programs write" {
    local session lines expected="" program write so_far typed numbers sum=
    # The first plain code block: each program's command line, what it writes, and what is typed.
    session=$(readme_block "$(readme_languages | grep -nx '' | head -n 1 | cut -d: -f1)")
    mapfile -t lines <<<"$session"
    for program in tarvo hello; do
        numbers=()
        expected+="\$ $program"$'\n'
        while IFS= read -r write; do
            [ "$write" != "<" ] || continue
            if [[ "$write" == *"{sum}"* ]]; then
                # The sum of what was typed, as 32-bit integers wrap.
                sum=$(((numbers[0] + numbers[1]) & 0xffffffff))
                [ "$sum" -lt $((1 << 31)) ] || sum=$((sum - (1 << 32)))
                write=${write//"{sum}"/$sum}
            fi
            expected+=$(printf '%b_' "$write")
            expected=${expected%_}
            if [ "$program" = hello ] && [ -z "$sum" ]; then
                # After each prompt, the number typed: the README's line there, as a terminal
                # echoes it.
                so_far=${expected//[!$'\n']/}
                typed=${lines[${#so_far}]}
                [[ "$typed" =~ ^[-+]?[0-9]+$ ]]
                numbers+=("$typed")
                expected+="$typed"$'\n'
            fi
        done < <(sed -n "s/^$program\t//p" tests/expected-output)
    done
    if [ "$session"$'\n' != "$expected" ]; then
        diff <(printf '%s\n' "$session") <(printf '%s' "$expected") >&2
        return 1
    fi
}

@test "the README gives no preset a cache variable of its own, so that its folder has one configuration" {
    local configured
    configured=$(readme_code sh | grep -E 'cmake --preset [a-z-]+ ([^&|;]* )?-D' || true)
    [ -z "$configured" ] || { echo "a preset's folder configured another way: $configured" >&2; return 1; }
}
