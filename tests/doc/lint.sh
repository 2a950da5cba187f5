#!/bin/sh
# SPDX-License-Identifier: MIT
# lint.sh <page> <groff or ""> <mandoc or "">: fails when either tool has
# anything to say about the manual page; a missing tool is passed over.
page=$1
groff=$2
mandoc=$3
status=0
if [ -n "$groff" ]; then
    out=$(LC_ALL=C.UTF-8 "$groff" -ww -man -Tutf8 -z "$page" 2>&1)
    [ -z "$out" ] || { printf '%s\n' "$out"; status=1; }
fi
if [ -n "$mandoc" ]; then
    out=$("$mandoc" -Tlint "$page" 2>&1)
    [ -z "$out" ] || { printf '%s\n' "$out"; status=1; }
fi
exit $status
