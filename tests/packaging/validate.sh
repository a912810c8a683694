#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Checks one desktop file with its own validator: validate.sh KIND FILE. A validator that is
# not installed skips the test (77); every complaint, warnings included, fails it.
set -euo pipefail
kind=$1 file=$2
need() { command -v "$1" >/dev/null || { echo "validate: no $1, skipped"; exit 77; }; }
complaints=$(mktemp)
trap 'rm -rf "$complaints" "${mime:-}"' EXIT
case $kind in
desktop)
    need desktop-file-validate
    desktop-file-validate "$file" >"$complaints" 2>&1 || true ;;
metainfo)
    need appstreamcli
    # Remarks of the pedantic kind pass; its exit status tells.
    appstreamcli validate --no-net "$file" >"$complaints" 2>&1 && exit 0 ;;
mime)
    need xmllint
    xmllint --noout "$file" >"$complaints" 2>&1 || true
    # The database built from it must know the documents by name and by their first bytes.
    if command -v update-mime-database >/dev/null; then
        mime=$(mktemp -d)
        mkdir -p "$mime/mime/packages"
        cp "$file" "$mime/mime/packages/"
        XDG_DATA_DIRS=$mime update-mime-database "$mime/mime" >>"$complaints" 2>&1 || true
        grep -q ':application/x-corvane:\*\.corvane$' "$mime/mime/globs2" ||
            echo "no *.corvane in the database's names" >>"$complaints"
        grep -aq 'bplist00' "$mime/mime/magic" ||
            echo "no bplist00 in the database's magic" >>"$complaints"
    fi ;;
man)
    need man
    MANWIDTH=80 man --warnings -E UTF-8 -l "$file" 2>"$complaints" >/dev/null || true ;;
*)
    echo "validate: unknown kind $kind" >&2; exit 2 ;;
esac
if [[ -s "$complaints" ]]; then
    echo "validate $kind $file:" >&2
    cat "$complaints" >&2
    exit 1
fi
