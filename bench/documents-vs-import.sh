#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Saves and opens a document of 10 series with a million points in all, side by side with
# `corvane-cli import` of the same million rows as text, in alternating runs:
#   open:  corvane-cli inspect big.corvane > /dev/null       goal: at most 1.5 x the import
#   save:  corvane-cli new -o big.corvane TABLE...           goal: at most 2.5 x the import
#   peak memory of opening                                   goal: at most 2 x the import's
#   file size per point (series without gradient)            goal: at most 300 bytes, linear
# Saves are atomic and synced to disk; WORK=/dev/shm (a memory file system) leaves the disk out.
# Usage: bench/documents-vs-import.sh [BUILD_DIR]   (ROWS, RUNS and WORK change the run)
set -euo pipefail

build=${1:-build}
rows=${ROWS:-1000000}
runs=${RUNS:-5}
cli="$build/bin/corvane-cli"
[[ -x "$cli" ]] || { echo "documents-vs-import: build $cli first" >&2; exit 1; }
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
# Factory preferences, whatever the user's are; the command-line tool never writes them.
export XDG_CONFIG_HOME=$(mktemp -d)

work=$(mktemp -d "${WORK:-${TMPDIR:-/tmp}}/corvane-bench.XXXXXX")
trap 'rm -rf "$work" "$XDG_CONFIG_HOME"' EXIT
python3 - "$rows" "$work" <<'PY'
import random, sys
random.seed(7)
rows, work = int(sys.argv[1]), sys.argv[2]
lines = ["BH-%07d\t%.3f\t%.3f\t%.3f\t%.3f\n" % (i, random.uniform(0, 4000),
         random.uniform(0.001, 80), random.uniform(0.001, 50), random.uniform(0.001, 30))
         for i in range(rows)]
header = "Sample\tAge (Ma)\tSiO2\tMgO\tFeO\n"
with open(work + "/table.txt", "w", newline="") as f:
    f.write(header)
    f.writelines(lines)
part = rows // 10
for k in range(10):
    with open("%s/part%d.txt" % (work, k), "w", newline="") as f:
        f.write(header)
        f.writelines(lines[k * part:(k + 1) * part])
with open(work + "/tenth.txt", "w", newline="") as f:
    f.write(header)
    f.writelines(lines[:rows // 10])
PY
table="$work/table.txt"
parts=("$work"/part?.txt)
echo "table: $rows rows, $(($(stat -c %s "$table") / 1000000)) MB; documents in $work"

now() { date +%s%N; }
ms() { local start=$(now); "$@" > /dev/null 2>&1; echo $((($(now) - start) / 1000000)); }
import_ms=() new_ms=() new10_ms=() open_ms=()
for ((i = 1; i <= runs; ++i)); do
    import_ms+=($(ms "$cli" import "$table"))
    new_ms+=($(ms "$cli" new -o "$work/one.corvane" "$table"))
    new10_ms+=($(ms "$cli" new -o "$work/big.corvane" "${parts[@]}"))
    open_ms+=($(ms "$cli" inspect "$work/big.corvane"))
done
"$cli" inspect "$work/big.corvane" > /dev/null # refused files would fail here

median() { printf '%s\n' "$@" | sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
peak() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1; }
import_peak=$(peak "$cli" import "$table")
open_peak=$(peak "$cli" inspect "$work/big.corvane")
"$cli" new -o "$work/tenth.corvane" "$work/tenth.txt" > /dev/null
tenth_bytes=$(stat -c %s "$work/tenth.corvane")
one_bytes=$(stat -c %s "$work/one.corvane")
big_bytes=$(stat -c %s "$work/big.corvane")

im=$(median "${import_ms[@]}") nm=$(median "${new_ms[@]}") n10=$(median "${new10_ms[@]}")
om=$(median "${open_ms[@]}")
echo "import of the table:            ${import_ms[*]} ms  (median $im ms)"
echo "new of the table (1 series):    ${new_ms[*]} ms  (median $nm ms)"
echo "new of 10 tables (10 series):   ${new10_ms[*]} ms  (median $n10 ms)"
echo "inspect of the 10-series file:  ${open_ms[*]} ms  (median $om ms)"
awk -v i="$im" -v n="$nm" -v t="$n10" -v o="$om" 'BEGIN {
    printf "open takes %.2f x the import (goal: at most 1.5)\n", o / i
    printf "new takes %.2f x the import, of 10 tables %.2f x (goal: at most 2.5)\n", n / i, t / i }'
awk -v i="$import_peak" -v o="$open_peak" 'BEGIN {
    printf "peak memory: open %d MB, import %d MB: %.2f x (goal: at most 2)\n", o / 1024, i / 1024, o / i }'
awk -v r="$rows" -v a="$tenth_bytes" -v b="$one_bytes" -v c="$big_bytes" 'BEGIN {
    printf "file size: %.1f bytes a point at %d points, %.1f at %d, %.1f at %d in 10 series (goal: at most 300)\n",
           a / (r / 10), r / 10, b / r, r, c / r, r }'
