#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# exports.sh <libhccommon.so> <source tree>: fails unless the shared library
# exports exactly the names the public headers mark with HCCOMMON_API: a
# marked name missing, or any other name (the library's internal C++ when
# its hidden visibility is gone), is shown and fails the test.
set -euo pipefail
library=$1
cd "$2"
public=()
for h in cmn/*.h ini/*.h cmd/*.h; do [[ $h =~ _(lib|local|seam)\.h$ ]] || public+=("$h"); done
# A marked declaration starts a line of its own; its name is the last word
# before the parameter list or the array bounds.
marked=$(grep -h 'HCCOMMON_API' "${public[@]}" | grep -v '^#\|^ \*\|^/\*' |
  sed -E 's/\(.*//; s/\[.*//; s/;.*//; s/[[:space:]]+$//' | grep -oE '[A-Za-z_][A-Za-z0-9_]*$' |
  sort -u)
# The sanitizers' own names (instrumented builds) are not the library's.
exported=$(nm -D --defined-only "$library" | awk '{ print $3 }' |
  grep -vE '^(__(asan|ubsan|odr_asan|sancov|tsan)|_(init|fini)$)' | sort -u || true)
[[ -n $marked ]] || { echo "exports: no marked declaration found in the headers" >&2; exit 1; }
if [[ $exported != "$marked" ]]; then
  echo "exports: $library exports other names than the headers mark (< marked only, > exported only):"
  diff <(echo "$marked") <(echo "$exported") | grep '^[<>]' | head -40
  echo "exports: $(grep -c . <<<"$marked") marked, $(grep -c . <<<"$exported" || true) exported"
  exit 1
fi
echo "exports: the $(grep -c . <<<"$marked") marked names, and no other"
