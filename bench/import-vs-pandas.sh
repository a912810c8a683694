#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Times `corvane-cli import FILE > /dev/null` against pandas.read_csv on the same generated
# table (a million rows, five columns, about 40 MB), in alternating runs, and reports each
# one's peak memory. Needs the bench packages: scripts/install-deps --bench.
# Usage: bench/import-vs-pandas.sh [BUILD_DIR]   (ROWS and RUNS change the size and count)
set -euo pipefail

build=${1:-build}
rows=${ROWS:-1000000}
runs=${RUNS:-5}
python=/usr/bin/python3 # Debian's, with python3-pandas
cli="$build/bin/corvane-cli"
[[ -x "$cli" ]] || { echo "import-vs-pandas: build $cli first" >&2; exit 1; }
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
table="$work/table.txt"
"$python" - "$rows" "$table" <<'PY'
import random, sys
random.seed(7)
rows, path = int(sys.argv[1]), sys.argv[2]
with open(path, "w", newline="") as f:
    f.write("Sample\tAge (Ma)\tSiO2\tMgO\tFeO\n")
    f.writelines("BH-%07d\t%.3f\t%.3f\t%.3f\t%.3f\n" % (i, random.uniform(0, 4000),
                 random.uniform(0.001, 80), random.uniform(0.001, 50), random.uniform(0.001, 30))
                 for i in range(rows))
PY
bytes=$(stat -c %s "$table")
echo "table: $rows rows, $((bytes / 1000000)) MB"

now() { date +%s%N; }
cli_ms=() pandas_ms=() read_csv_ms=()
for ((i = 1; i <= runs; ++i)); do
    start=$(now)
    "$cli" import "$table" > /dev/null 2>&1
    cli_ms+=($((($(now) - start) / 1000000)))
    start=$(now)
    inside=$("$python" -c "
import sys, time, pandas
t = time.perf_counter()
pandas.read_csv(sys.argv[1], sep='\t')
print(round((time.perf_counter() - t) * 1000))" "$table")
    pandas_ms+=($((($(now) - start) / 1000000)))
    read_csv_ms+=("$inside")
done

median() { printf '%s\n' "$@" | sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
peak() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1; }
cli_peak=$(peak "$cli" import "$table")
pandas_peak=$(peak "$python" -c "import sys, pandas; pandas.read_csv(sys.argv[1], sep='\t')" "$table")

cli_median=$(median "${cli_ms[@]}")
pandas_median=$(median "${pandas_ms[@]}")
read_csv_median=$(median "${read_csv_ms[@]}")
echo "corvane-cli import:       ${cli_ms[*]} ms  (median $cli_median ms)"
echo "python + pandas.read_csv: ${pandas_ms[*]} ms  (median $pandas_median ms)"
echo "pandas.read_csv alone:    ${read_csv_ms[*]} ms  (median $read_csv_median ms)"
awk -v c="$cli_median" -v p="$read_csv_median" -v w="$pandas_median" 'BEGIN {
    printf "corvane-cli takes %.2f of read_csv alone, %.2f of the whole pandas run (goal: at most 0.25)\n", c / p, c / w }'
awk -v c="$cli_peak" -v p="$pandas_peak" -v b="$bytes" 'BEGIN {
    printf "peak memory: corvane-cli %d MB (%.1f x the file), pandas %d MB (%.1f x)\n",
           c / 1024, c * 1024 / b, p / 1024, p * 1024 / b }'
