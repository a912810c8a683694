#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Whole-process time and peak memory of `corvane-cli render` on 1,000,000 points: linked with a
# gradient to PNG, PDF and SVG (PDF and SVG should peak within 1.5x of PNG), and to PNG and PDF
# linked and unlinked with the same gradient (linked should take at most twice as long), in
# alternating runs.
# Usage: bench/render-memory.sh [BUILD] [RUNS]   (needs GNU time: scripts/install-deps --bench)
set -euo pipefail
build=${1:-build}
runs=${2:-3}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}

/usr/bin/python3 - "$work" <<'PY'
import random, sys
rnd = random.Random(42)
with open(f"{sys.argv[1]}/points.txt", "w") as f:
    f.write("Sample\tHeight\tTop\tLeft\tRight\n")
    for i in range(1_000_000):
        f.write(f"s{i}\t{rnd.uniform(0, 1000):.2f}\t{rnd.uniform(1, 100):.2f}\t"
                f"{rnd.uniform(1, 100):.2f}\t{rnd.uniform(1, 100):.2f}\n")
PY

# Seconds and peak resident kilobytes of one render, into $work/time; a failed render ends the
# run with its message.
measure() {
    if ! /usr/bin/time -f '%e %M' -o "$work/time" "$build/bin/corvane-cli" render "$@" \
        "$work/points.txt" >/dev/null 2>"$work/errors"; then
        echo "corvane-cli render $* failed:" >&2
        cat "$work/errors" >&2
        exit 1
    fi
}
declare -A seconds memory
cases=("png:--link --gradient height -o $work/out.png"
       "pdf:--link --gradient height -o $work/out.pdf"
       "svg:--link --gradient height -o $work/out.svg"
       "unlinked-png:--gradient height -o $work/plain.png"
       "unlinked-pdf:--gradient height -o $work/plain.pdf")
for ((i = 0; i < runs; i++)); do
    for c in "${cases[@]}"; do
        name=${c%%:*}
        # shellcheck disable=SC2086
        measure ${c#*:}
        read -r s m <"$work/time"
        seconds[$name]+="$s "
        memory[$name]+="$((m / 1024)) "
    done
done
printf '1,000,000 points (%d alternating runs)\n' "$runs"
for c in "${cases[@]}"; do
    name=${c%%:*}
    printf '  %-13s %s s, peak %s MB\n' "$name" "${seconds[$name]}" "${memory[$name]}"
done
# The goals as ratios of the medians.
median() { tr ' ' '\n' <<<"$1" | grep . | sort -n | awk '{v[NR] = $1} END { print v[int((NR + 1) / 2)] }'; }
png=$(median "${memory[png]}")
printf '  peak against png: pdf %s, svg %s (at most 1.5)\n' \
    "$(awk -v a="$(median "${memory[pdf]}")" -v b="$png" 'BEGIN { printf "%.2fx", a / b }')" \
    "$(awk -v a="$(median "${memory[svg]}")" -v b="$png" 'BEGIN { printf "%.2fx", a / b }')"
printf '  linked against unlinked: png %s, pdf %s (at most 2)\n' \
    "$(awk -v a="$(median "${seconds[png]}")" -v b="$(median "${seconds[unlinked-png]}")" \
        'BEGIN { printf "%.2fx", a / b }')" \
    "$(awk -v a="$(median "${seconds[pdf]}")" -v b="$(median "${seconds[unlinked-pdf]}")" \
        'BEGIN { printf "%.2fx", a / b }')"
