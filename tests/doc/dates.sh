#!/bin/sh
# SPDX-License-Identifier: MIT
# dates.sh <hcsend> <doc folder> <library version> <Debian changelog>: the
# date and version in each manual page's title line are its release's. The
# pages of the program and its tools (hcsend*) carry what `hcsend -version`
# says; the library's pages (sections 3 and 5) the library's version and the
# date of the newest entry of the Debian changelog, the release that brings
# that version.
hcsend=$1
doc=$2
library=$3
changelog=$4
status=0
text=$("$hcsend" -version 2>&1)
program=$(printf '%s\n' "$text" | sed -n 's/^ Version \(.*\)$/\1/p')
released=$(printf '%s\n' "$text" | sed -n 's/^ Released on \(.*\)$/\1/p')
stamp=$(sed -n 's/^ -- .*>  \(.*\)$/\1/p' "$changelog" | head -n 1)
library_date=$(LC_ALL=C date -u -d "$stamp" '+%B %-d, %Y') || exit 1
[ -n "$program" ] && [ -n "$released" ] || { echo "no version or date in hcsend -version"; exit 1; }
for page in "$doc"/*.[1-8]; do
    case ${page##*/} in
    hcsend*) want="\"$released\" \"hcsend $program\"" ;;
    *.[35]) want="\"$library_date\" \"hccommon $library\"" ;;
    *) continue ;;
    esac
    title=$(grep -m 1 '^\.TH ' "$page")
    case $title in
    *" $want "*) ;;
    *) echo "${page##*/}: title line '$title' lacks $want"; status=1 ;;
    esac
done
[ $status -eq 0 ] && echo "dates: every page carries its release's date and version"
exit $status
