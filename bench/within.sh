# Sourced by the benches. within ROW INSTRUCTIONS FAULTS BYTES holds what a shipped executable
# took to its row of bench/ceilings (PROGRAM@ARCHITECTURE/gcc-MAJOR: each GCC lays the runtime
# out its own way), and adds what does not hold to $over, a sentence each:
#   a count over its ceiling;
#   a count under its figure by more than the margin: the figure is stale, and so the ceiling;
#   a ceiling under its figure, or above it by more than the margin.
# FAULTS is "-" where they are not counted (under an emulator). The margins, and each row's
# figures and ceilings, are bench/ceilings'.
within() {
    local row=$1 measured=("$2" "$3" "$4") line margins names=(instructions "page faults" bytes) i
    local figure ceiling margin slack
    read -ra margins < <(sed -n 's/^margins //p' bench/ceilings)
    line=$(grep "^$row " bench/ceilings) ||
        { over+=" bench/ceilings has no row $row (measured: $row $2 $2 $3 $3 $4 $4);"; return 0; }
    read -ra line <<<"$line"
    [ "${#margins[@]}" -eq 3 ] && [ "${#line[@]}" -eq 7 ] ||
        { over+=" bench/ceilings' margins or row $row is not of its head's form;"; return 0; }
    for i in 0 1 2; do
        figure=${line[1 + 2 * i]} ceiling=${line[2 + 2 * i]} margin=${margins[$i]}
        [ "${measured[$i]}" != - ] || continue
        # The margin is in tenths of a percent of the figure.
        slack=$((figure * margin / 1000))
        if [ "$ceiling" -lt "$figure" ] || [ "$ceiling" -gt $((figure + slack)) ]; then
            over+=" $row: ceiling of ${names[$i]} $ceiling, not within ${margin}‰ above its figure $figure;"
        elif [ "${measured[$i]}" -gt "$ceiling" ]; then
            over+=" $row: ${measured[$i]} ${names[$i]}, over its ceiling $ceiling;"
        elif [ "${measured[$i]}" -lt $((figure - slack)) ]; then
            over+=" $row: ${measured[$i]} ${names[$i]}, under its figure $figure by more than ${margin}‰: measure it and write the new figure and ceiling;"
        fi
    done
}
