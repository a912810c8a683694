#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Kills `corvane-cli new` with SIGKILL at many moments of a save over an existing document, and
# checks after every run that the old document is whole or the new one complete, that at most
# one temporary file was left, and that the next save to the same target leaves none.
# Three places: a writable folder, a read-only folder holding a writable file, and a small file
# system too full for the new document.
#
# kill-mid-save.sh CORVANE-CLI POINTS RUNS [long]
# POINTS is the size of the new document, RUNS the number of kill moments in the writable
# folder (fewer in the other two places). A long run only runs with CORVANE_LONG_TESTS=1.
set -euo pipefail

cli=$1
points=$2
runs=$3
if [ "${4:-}" = long ] && [ "${CORVANE_LONG_TESTS:-}" != 1 ]; then
    echo "a long test: run it with CORVANE_LONG_TESTS=1 (make test-long)"
    exit 77
fi

work=$(mktemp -d)
mounted=
cleanup() {
    [ -n "$mounted" ] && umount "$mounted" 2>/dev/null || true
    chmod -R u+w "$work" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
chmod 755 "$work"
export XDG_CONFIG_HOME=$work/config HOME=$work/home
mkdir -p "$XDG_CONFIG_HOME" "$HOME"
chmod 777 "$XDG_CONFIG_HOME" "$HOME"

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

table() { # table FILE ROWS
    awk -v rows="$2" 'BEGIN {
        srand(7); print "name\theight\ttop\tleft\tright"
        for (i = 0; i < rows; i++)
            printf "s%d\t%d\t%.4f\t%.4f\t%.4f\n", i, i % 977, rand(), rand(), rand()
    }' >"$1"
}

table "$work/big.txt" "$points"
table "$work/old.txt" 3000
table "$work/next.txt" 10
chmod 644 "$work"/*.txt
"$cli" new --no-template -o "$work/new.corvane" "$work/big.txt" >/dev/null
"$cli" new --no-template -o "$work/old.corvane" "$work/old.txt" >/dev/null
"$cli" new --no-template -o "$work/next.corvane" "$work/next.txt" >/dev/null
started=$(date +%s%N)
"$cli" new --no-template -o "$work/timed.corvane" "$work/big.txt" >/dev/null
took_ms=$((($(date +%s%N) - started) / 1000000))
rm -f "$work/timed.corvane"

temporaries() { # temporaries TARGET: how many temporary files of the target are there
    local folder name
    folder=$(dirname "$1")
    name=$(basename "$1")
    find "$folder" -maxdepth 1 -name ".$name.*" | wc -l
}

# scenario NAME TARGET RUNS [COMMAND PREFIX...]: the kill loop over one target.
scenario() {
    local label=$1 target=$2 count=$3
    shift 3
    local i delay_ms pid left outcome message
    for ((i = 0; i < count; i++)); do
        # From the start to a little past the end of an uninterrupted save.
        delay_ms=$((took_ms * 12 * i / (10 * count)))
        cp "$work/old.corvane" "$target.reset"
        cat "$target.reset" >"$target"
        rm -f "$target.reset"
        # The save's own redirection may never run: a kill at once can come before it opens
        # the file, and an earlier run's message must not be read as this one's.
        : >"$work/err"
        "$@" "$cli" new --no-template -o "$target" "$work/big.txt" >/dev/null 2>"$work/err" &
        pid=$!
        sleep "$(printf '%d.%03d' $((delay_ms / 1000)) $((delay_ms % 1000)))"
        kill -9 "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null && outcome=finished || outcome=stopped
        if cmp -s "$target" "$work/old.corvane"; then
            :
        elif cmp -s "$target" "$work/new.corvane"; then
            :
        else
            fail "$label, killed after $delay_ms ms: the document is neither the old nor the new one ($(stat -c %s "$target") bytes)"
        fi
        left=$(temporaries "$target")
        [ "$left" -le 1 ] || fail "$label, killed after $delay_ms ms: $left temporary files"
        "$@" "$cli" new --no-template -o "$target" "$work/next.txt" >/dev/null 2>"$work/next-err" || true
        left=$(temporaries "$target")
        [ "$left" -eq 0 ] || fail "$label, after $delay_ms ms: the next save left $left temporary files"
        message=$(cat "$work/err")
        if [ -n "$message" ] && [ "$outcome" = finished ]; then
            expect_message "$label" "$message"
        fi
        [ -z "$(cat "$work/next-err")" ] || expect_message "$label" "$(cat "$work/next-err")"
    done
    echo "$label: $count runs"
}

expected_message=
expect_message() {
    if [ -z "$expected_message" ] || [[ "$2" != *"$expected_message"* ]]; then
        fail "$1: unexpected message: $2"
    fi
}

# A writable folder.
mkdir "$work/writable"
expected_message=
scenario "writable folder" "$work/writable/plot.corvane" "$runs"

# A read-only folder holding a writable file: refused, never written in place. The superuser
# writes any folder, so it runs the tool as nobody where it can.
mkdir "$work/locked"
cp "$work/old.corvane" "$work/locked/plot.corvane"
as=()
if [ "$(id -u)" -eq 0 ]; then
    if setpriv --reuid=nobody --regid=nogroup --clear-groups "$cli" --version >/dev/null 2>&1; then
        as=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
        chown nobody "$work/locked/plot.corvane"
    else
        echo "read-only folder: run as the superuser, who may write the folder"
    fi
fi
chmod 666 "$work/locked/plot.corvane"
chmod 555 "$work/locked"
if [ ${#as[@]} -gt 0 ] || [ "$(id -u)" -ne 0 ]; then
    expected_message="cannot save safely: the folder \"$work/locked\" is not writable; choose another place"
    if "${as[@]}" "$cli" new --no-template -o "$work/locked/plot.corvane" "$work/next.txt" \
        >/dev/null 2>"$work/err"; then
        fail "read-only folder: the save was not refused"
    fi
    expect_message "read-only folder" "$(cat "$work/err")"
    cmp -s "$work/locked/plot.corvane" "$work/old.corvane" || fail "read-only folder: the document changed"
fi
scenario "read-only folder" "$work/locked/plot.corvane" $(((runs + 1) / 2)) "${as[@]}"
chmod 755 "$work/locked"

# A small file system: room for the old document and half the new one.
if [ "$(id -u)" -ne 0 ]; then
    echo "full file system: skipped, mounting one needs the superuser"
else
    mkdir "$work/full"
    old_size=$(stat -c %s "$work/old.corvane")
    new_size=$(stat -c %s "$work/new.corvane")
    size_k=$(((old_size + new_size / 2) / 1024 + 64))
    if mount -t tmpfs -o "size=${size_k}k,mode=755" tmpfs "$work/full" 2>"$work/err"; then
        mounted=$work/full
        cp "$work/old.corvane" "$work/full/plot.corvane"
        expected_message="the disk is full"
        if "$cli" new --no-template -o "$work/full/plot.corvane" "$work/big.txt" \
            >/dev/null 2>"$work/err"; then
            fail "full file system: the save did not fail"
        fi
        expect_message "full file system" "$(cat "$work/err")"
        cmp -s "$work/full/plot.corvane" "$work/old.corvane" || fail "full file system: the old document was damaged"
        [ "$(temporaries "$work/full/plot.corvane")" -eq 0 ] || fail "full file system: a temporary file was left"
        scenario "full file system" "$work/full/plot.corvane" $(((runs + 1) / 2))
    else
        echo "full file system: skipped, cannot mount a tmpfs: $(cat "$work/err")"
    fi
fi

if [ "$failures" -ne 0 ]; then
    echo "$failures failures" >&2
    exit 1
fi
echo "every document whole, no temporary file left"
