#!/bin/sh
# SPDX-License-Identifier: MIT
# compile_fail.sh <compiler> <regex> <source> <flags...>: with the regex -
# the source must compile; else it must fail to compile with a diagnostic
# that matches the regex.
compiler=$1 expect=$2 source=$3
shift 3
out=$("$compiler" -fsyntax-only -Wall -Wextra -Wpedantic -Werror "$@" "$source" 2>&1)
status=$?
if [ "$expect" = - ]; then
  [ $status -eq 0 ] && exit 0
  printf 'the right types do not compile:\n%s\n' "$out"
  exit 1
fi
if [ $status -eq 0 ]; then
  echo "compiled, but must not: $*"
  exit 1
fi
if ! printf '%s\n' "$out" | grep -Eq "$expect"; then
  printf 'failed to compile, but not with /%s/:\n%s\n' "$expect" "$out"
  exit 1
fi
exit 0
