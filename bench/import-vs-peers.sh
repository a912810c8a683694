#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The import's goals in one run, on one core and on all cores (taskset), alternating runs,
# medians: `corvane-cli import TABLE > /dev/null` against polars' readCSV and duckdb's
# read_csv of the same generated table (whole processes, Node's start included), peak memory,
# the time per row at ten times the rows, select all + Make Subset of a million points
# (corvane-bench), and `new` (synced, on disk) and `inspect` of the same rows against the
# import. Installs the peers from npm, at the versions and checksums of bench/peers'
# lockfile, into BUILD_DIR/bench-peers; the other tools come from scripts/install-deps --bench.
# Usage: bench/import-vs-peers.sh [BUILD_DIR]
#   ROWS (10^6), BIG_ROWS (10^7; 0 leaves that size out), RUNS (5), BIG_RUNS (1),
#   CORES (all: nproc), ONE_CORE (the core of the one-core runs, 0; on a shared machine one
#   that others leave idle), WORK (the folder of the tables and documents; on disk by default)
set -euo pipefail

build=${1:-build}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
rows=${ROWS:-1000000}
big_rows=${BIG_ROWS:-10000000}
runs=${RUNS:-5}
big_runs=${BIG_RUNS:-1}
all=${CORES:-$(nproc)}
one=${ONE_CORE:-0}
cli="$build/bin/corvane-cli"
bench="$build/bin/corvane-bench"
[[ -x "$cli" ]] || { echo "import-vs-peers: build $cli first" >&2; exit 1; }
[[ -x /usr/bin/time ]] || { echo "import-vs-peers: needs GNU time: scripts/install-deps --bench" >&2; exit 1; }
command -v node > /dev/null || { echo "import-vs-peers: needs node and npm" >&2; exit 1; }
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
# Factory preferences, whatever the user's are; the command-line tool never writes them.
export XDG_CONFIG_HOME=$(mktemp -d)

peers="$build/bench-peers"
if ! cmp -s "$here/peers/package-lock.json" "$peers/package-lock.json" ||
    [[ ! -d "$peers/node_modules/nodejs-polars-linux-x64-gnu" ]]; then
    mkdir -p "$peers"
    cp "$here/peers/package.json" "$here/peers/package-lock.json" "$peers/"
    echo "import-vs-peers: installing the peers into $peers" >&2
    # The lockfile's versions, each package checked against its checksum there; no package's
    # install scripts run (npm ci refuses this lockfile for the other platforms' native parts).
    (cd "$peers" && npm install --no-audit --no-fund --ignore-scripts --loglevel=error > /dev/null)
    cp "$here/peers/package-lock.json" "$peers/"
fi
export NODE_PATH="$(cd "$peers" && pwd)/node_modules"

work=$(mktemp -d "${WORK:-${TMPDIR:-/tmp}}/corvane-peers.XXXXXX")
trap 'rm -rf "$work" "$XDG_CONFIG_HOME"' EXIT
# .tsv: polars takes a string without it for the table's text rather than its path.
make_table() {
    /usr/bin/python3 - "$1" "$2" <<'PY'
import random, sys
random.seed(7)
rows, path = int(sys.argv[1]), sys.argv[2]
with open(path, "w", newline="") as f:
    f.write("Sample\tAge (Ma)\tSiO2\tMgO\tFeO\n")
    for start in range(0, rows, 100000):
        f.writelines("BH-%07d\t%.3f\t%.3f\t%.3f\t%.3f\n" % (i, random.uniform(0, 4000),
                     random.uniform(0.001, 80), random.uniform(0.001, 50),
                     random.uniform(0.001, 30)) for i in range(start, min(rows, start + 100000)))
PY
}
table="$work/table.tsv"
make_table "$rows" "$table"
echo "table: $rows rows, $(($(stat -c %s "$table") / 1000000)) MB, in $work; one core: $one; all cores: $all"

# Each command's wall time in ms and peak resident kB, pinned to the cores of $cpus.
declare -A ms_of kb_of
run() { # key, command...
    local key=$1
    shift
    /usr/bin/time -f '%e %M' -o "$work/time" taskset -c "$cpus" "$@" > /dev/null 2> "$work/err" ||
        { echo "import-vs-peers: $* failed:" >&2; cat "$work/err" >&2; exit 1; }
    read -r seconds kb < "$work/time"
    ms_of[$key]+=" $(awk -v s="$seconds" 'BEGIN { printf "%d", s * 1000 }')"
    kb_of[$key]+=" $kb"
}
median() { printf '%s\n' $@ | sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }

measure() { # cores, table, runs, tag
    local n=$1 file=$2 count=$3 tag=$4
    cpus=$([[ $n == 1 ]] && echo "$one" || echo "0-$((n - 1))")
    for ((i = 1; i <= count; ++i)); do
        run "cli$tag$n" "$cli" import "$file"
        POLARS_MAX_THREADS=$n run "polars$tag$n" node "$here/peers/read-polars.js" "$file"
        run "duckdb$tag$n" node "$here/peers/read-duckdb.js" "$file" "$n"
        if [[ -z $tag ]]; then
            run "new$n" "$cli" new -o "$work/table.corvane" "$file"
            run "inspect$n" "$cli" inspect "$work/table.corvane"
        fi
    done
}
for n in 1 "$all"; do
    measure "$n" "$table" "$runs" ""
done
if ((big_rows > 0)); then
    big="$work/big.tsv"
    make_table "$big_rows" "$big"
    for n in 1 "$all"; do
        measure "$n" "$big" "$big_runs" big
    done
    rm -f "$big"
fi

subset=()
if [[ -x "$bench" ]]; then
    for n in 1 "$all"; do
        cpus=$([[ $n == 1 ]] && echo "$one" || echo "0-$((n - 1))")
        subset+=("$(taskset -c "$cpus" "$bench" --benchmark_filter="BM_SelectAllThenMakeSubset/$rows/" \
            --benchmark_format=json 2> /dev/null | /usr/bin/python3 -c '
import json, sys
try:
    runs = [b for b in json.load(sys.stdin)["benchmarks"] if b.get("run_type") == "iteration"]
except ValueError:
    runs = []
print(round(runs[0]["real_time"]) if runs else "-")')")
    done
else
    subset=(- -)
fi

echo
for key in "${!ms_of[@]}"; do
    echo "$key: ms${ms_of[$key]}; peak kB${kb_of[$key]}"
done | sort
echo
ms() { median ${ms_of[$1]:-0}; }
mb() { echo $(($(median ${kb_of[$1]:-0}) / 1024)); }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else printf "-" }'; }
row() { printf '| %-44s | %-22s | %-24s | %-24s |\n' "$@"; }
row "work" "goal" "1 core" "$all cores"
row "---" "---" "---" "---"
# per_core CELL ARGS...: cells=(the cell at one core, the cell at all), CELL called with ARGS
# and then the cores.
per_core() {
    cells=()
    local n
    for n in 1 "$all"; do cells+=("$("$@" "$n")"); done
}
against_peer() { echo "$(ms cli$2) / $(ms $1$2) ms = $(ratio "$(ms cli$2)" "$(ms $1$2)")"; }
against_import() { echo "$(ms $1$2) ms = x$(ratio "$(ms $1$2)" "$(ms cli$2)")"; }
peak() { echo "$(mb $1$3) MB (polars $(mb $2$3))"; }
per_core against_peer polars
row "import $rows rows / polars readCSV" "<= 1.00" "${cells[@]}"
per_core against_peer duckdb
row "import $rows rows / duckdb read_csv" "(for comparison)" "${cells[@]}"
if ((big_rows > 0)); then
    time_a_row() {
        awk -v b="$(ms clibig$1)" -v s="$(ms cli$1)" -v r="$rows" -v R="$big_rows" \
            'BEGIN { printf "%d ms: x%.2f a row", b, (b / R) / (s / r) }'
    }
    per_core time_a_row
    row "import $big_rows rows, time a row / at $rows" "<= 1.2 (1 core)" "${cells[@]}"
    per_core peak clibig polarsbig
    row "peak memory, import of $big_rows rows" "<= 1536 MB" "${cells[@]}"
fi
per_core peak cli polars
row "peak memory, import of $rows rows" "<= 150 MB" "${cells[@]}"
row "select all + Make Subset, $rows points" "<= 300 ms (1 core)" "${subset[0]} ms" "${subset[1]} ms"
per_core against_import new
row "new of $rows rows (synced) / import" "<= 2.5" "${cells[@]}"
per_core against_import inspect
row "inspect of that document / import" "<= 1.2" "${cells[@]}"
echo
echo "Linked points to PDF: bench/render-memory.sh; CI: taskset -c 0,1 bash .ci/run."
