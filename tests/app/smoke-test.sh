#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Starts the desktop application under a virtual X display with a table, imports it through the
# column assignment sheet with the keyboard, finds the plot and data windows by their titles and
# checks that a screenshot of the plot shows more than the empty template.
# usage: smoke-test.sh BUILD_DIR [SCREENSHOT_DIR]
set -euo pipefail
build=$(cd "$1" && pwd)
shots=${2:-$(mktemp -d)}
mkdir -p "$shots"
if [[ -z "${SMOKE_INSIDE_X:-}" ]]; then
    export SMOKE_INSIDE_X=1
    exec xvfb-run -a -s "-screen 0 1400x900x24" "$0" "$build" "$shots"
fi
unset QT_QPA_PLATFORM
config=$(mktemp -d)
export XDG_CONFIG_HOME="$config"
export XDG_STATE_HOME="$config/state"
trap 'kill "$pid" 2>/dev/null || true; rm -rf "$config"' EXIT

table="$build/share/corvane/examples/basalts.txt"
"$build/bin/corvane" "$table" &
pid=$!

wait_for() { # wait_for TITLE: prints the id of the first window whose name matches TITLE
    for _ in $(seq 1 100); do
        id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n1 || true)
        if [[ -n "$id" ]]; then echo "$id"; return 0; fi
        sleep 0.1
    done
    echo "smoke-test: no window named \"$1\"" >&2
    return 1
}

sheet=$(wait_for '^Import$')
sleep 0.5
import -window "$sheet" "$shots/sheet.png"
# Import is the sheet's default button.
xdotool key --window "$sheet" Return
plot=$(wait_for '^Untitled \(Plot\)')
data=$(wait_for '^Untitled \(Data\)')
sleep 1
import -window "$plot" "$shots/plot.png"
import -window "$data" "$shots/data.png"

# The first series is drawn in red (the first "colors and Shapes" entry); the empty template
# is black on white and the controls are grey and blue.
coloured=$(convert "$shots/plot.png" -fx '(r>0.7 && g<0.35 && b<0.35) ? 1 : 0' \
    -format '%[fx:int(mean*w*h)]' info:)
echo "smoke-test: $coloured red pixels in the plot window; screenshots in $shots"
if (( coloured < 50 )); then
    echo "smoke-test: the plot window shows no points" >&2
    exit 1
fi
kill -0 "$pid"
