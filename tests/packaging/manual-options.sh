#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The options a program's --help lists are the options its manual page describes, no more and
# no fewer: manual-options.sh PROGRAM PAGE.
set -euo pipefail
program=$1 page=$2
options() { grep -oE -- '--?[a-z][a-z-]*' | sort -u; }
helped=$(QT_QPA_PLATFORM=offscreen "$program" --help 2>/dev/null | grep -E '^  +-' |
         sed -E 's/^ +//; s/[ ,].*//' | options)
described=$(sed -e 's/\\-/-/g' -e 's/\\f[BIRP]//g' "$page" |
            awk 'previous == ".TP" && /^\.B/ { print $2 } { previous = $0 }' | options)
if [[ "$helped" != "$described" ]]; then
    echo "manual-options: $(basename "$program") --help and $(basename "$page") differ" >&2
    diff <(echo "$helped") <(echo "$described") | sed 's/^</  only in --help:/; s/^>/  only in the page:/' >&2
    exit 1
fi
