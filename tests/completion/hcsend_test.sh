#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The bash completion of hcsend, driven the way bash drives it: COMP_WORDS
# and COMP_CWORD set, the registered function called, COMPREPLY compared.
# The options offered are checked against hcsend's own usage text, so that
# the completion cannot fall behind the program.
# Usage: hcsend_test.sh <hcsend binary> <completion script>
set -uo pipefail

hcsend=$1
script=$2
failures=0

fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# shellcheck source=/dev/null
source "$script" || {
    echo "FAIL: $script does not load" >&2
    exit 1
}

registered=$(complete -p hcsend 2>/dev/null)
[[ $registered == "complete -F _hcsend hcsend" ]] || fail "registration is '$registered'"
function=${registered#complete -F }
function=${function% hcsend}

# Completes the last of the given words (the program name comes first) and
# prints the candidates sorted, one per line.
complete_words() {
    COMP_WORDS=(hcsend "$@")
    COMP_CWORD=$#
    COMP_LINE="${COMP_WORDS[*]}"
    COMP_POINT=${#COMP_LINE}
    COMPREPLY=()
    "$function" hcsend "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort
}

# check <expected candidates, one per line, or ""> <words...>
check() {
    local expected=$1 got
    shift
    got=$(complete_words "$@")
    [[ $got == "$expected" ]] || fail "hcsend $* <TAB>: expected [${expected//$'\n'/|}], got [${got//$'\n'/|}]"
}

lines() { [[ $# -gt 0 ]] && printf '%s\n' "$@" | LC_ALL=C sort; }

# The options as hcsend -help lists them; those shown with a <value> take one.
usage=$("$hcsend" -help 2>&1)
mapfile -t options < <(awk '/^  -[a-z]/ { print $1 }' <<<"$usage")
mapfile -t keys < <(awk '/^  -[a-z]+ </ { print $1 }' <<<"$usage")
((${#options[@]} == 8)) || fail "usage lists ${#options[@]} options: ${options[*]}"
((${#keys[@]} == 3)) || fail "usage lists ${#keys[@]} keys with a value: ${keys[*]}"
all_options=$(lines "${options[@]}")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
mkdir dir
touch plot.hpgl "plot two.hpgl" raster.pcl -- -dash.hpgl
all_files=$(lines dir plot.hpgl "plot two.hpgl" raster.pcl -dash.hpgl)
plots=$(lines plot.hpgl "plot two.hpgl")

# Options after a "-", in their single-dash spelling.
check "$all_options" -
check "$(lines -verbose -version)" -ve
check "-continue" plot.hpgl -c
check "" -x
# Letter case, double quotes and underscores are ignored, as the parser does.
check "-speed" -SP
check "$(lines -verbose -version)" -VE
check "-dmasize" '-"D_m'
check "-ff" -Ff
# No option names where a file may stand.
check "$all_files" ""
check "$plots" -ff pl
check "$plots" -verbose plot.hpgl pl
# The device after -o, however the key is spelt; a value beginning with "-"
# is still the device.
check "$all_files" -o ""
check "$plots" -o pl
check "-dash.hpgl" -O -
check "-dash.hpgl" -o -
# The speed index after -speed and its prefixes; nothing to offer for -dmasize.
check "$(lines 0 1 2 3)" -speed ""
check "$(lines 0 1 2 3)" -sp ""
check "$(lines 0 1 2 3)" -SPEED ""
check "2" -_Speed 2
check "" -dmasize ""
check "" -dm 1
# A key's value is passed over: what follows it is an input file again, even
# when the value looks like a key.
check "$plots" -speed 2 pl
check "$plots" -o -speed pl
check "$plots" -dmasize 8 -o /dev/null pl
# An ambiguous prefix (-ver: verbose or version) takes no value.
check "$plots" -ver pl

# Every key the usage shows with a value takes the next word as that value,
# and every flag does not.
for option in "${options[@]}"; do
    got=$(complete_words "$option" -)
    if [[ " ${keys[*]} " == *" $option "* ]]; then
        [[ $got != *-continue* ]] || fail "$option offers options for its value"
    else
        [[ $got == "$all_options" ]] || fail "$option - <TAB> does not offer the options"
    fi
done

if ((failures > 0)); then
    echo "$failures completion checks failed" >&2
    exit 1
fi
echo "completion: all checks passed"
