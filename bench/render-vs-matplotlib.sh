#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Whole-process time and file size of `corvane-cli render` against a matplotlib ternary scatter
# of the same data, in alternating runs: 100,000 points to PDF and 1,000,000 points to PNG.
# Usage: bench/render-vs-matplotlib.sh [BUILD] [RUNS]   (scripts/install-deps --bench first)
set -euo pipefail
# Debian's python3-matplotlib, whatever python3 comes first on PATH.
build=${1:-build}
runs=${2:-3}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} MPLBACKEND=Agg

/usr/bin/python3 - "$work" <<'PY'
import random, sys
for n in (100_000, 1_000_000):
    rnd = random.Random(42)
    with open(f"{sys.argv[1]}/points-{n}.txt", "w") as f:
        f.write("Sample\tHeight\tTop\tLeft\tRight\n")
        for i in range(n):
            f.write(f"s{i}\t{rnd.uniform(0, 1000):.2f}\t{rnd.uniform(1, 100):.2f}\t"
                    f"{rnd.uniform(1, 100):.2f}\t{rnd.uniform(1, 100):.2f}\n")
PY

cat > "$work/scatter.py" <<'PY'
import sys
import numpy as np
import matplotlib.pyplot as plt
data, out = sys.argv[1], sys.argv[2]
_, t, l, r = np.loadtxt(data, delimiter="\t", skiprows=1, usecols=(1, 2, 3, 4), unpack=True)
s = t + l + r
x, y = 0.5 * (2 * r + t) / s, (np.sqrt(3) / 2) * t / s
fig = plt.figure(figsize=(340 / 72, 340 / 72), dpi=72)
ax = fig.add_axes([0, 0, 1, 1])
ax.plot([0, 1, 0.5, 0], [0, 0, np.sqrt(3) / 2, 0], "k-", lw=1)
ax.scatter(x, y, s=64, marker="s", c="red", edgecolors="black", linewidths=1)
ax.set_axis_off()
fig.savefig(out, dpi=72 if out.endswith(".pdf") else 144)
PY

seconds() { local start end; start=$(date +%s.%N); "$@" >/dev/null 2>&1; end=$(date +%s.%N)
            awk -v a="$start" -v b="$end" 'BEGIN { printf "%.2f", b - a }'; }
compare() {
    local n=$1 ext=$2 c=() m=()
    for ((i = 0; i < runs; i++)); do
        c+=("$(seconds "$build/bin/corvane-cli" render -o "$work/corvane.$ext" "$work/points-$n.txt")")
        m+=("$(seconds /usr/bin/python3 "$work/scatter.py" "$work/points-$n.txt" "$work/matplotlib.$ext")")
    done
    printf '%s points to %s (%d alternating runs)\n' "$n" "$ext" "$runs"
    printf '  corvane-cli render: %s s, %s bytes\n' "${c[*]}" "$(stat -c %s "$work/corvane.$ext")"
    printf '  matplotlib:         %s s, %s bytes\n' "${m[*]}" "$(stat -c %s "$work/matplotlib.$ext")"
    if [[ $ext == pdf ]]; then
        printf '  poppler draws them: corvane %s s, matplotlib %s s\n' \
            "$(seconds pdftoppm -r 72 -png "$work/corvane.pdf" "$work/c")" \
            "$(seconds pdftoppm -r 72 -png "$work/matplotlib.pdf" "$work/m")"
    fi
}
compare 100000 pdf
compare 1000000 png
