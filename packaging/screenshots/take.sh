#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Takes corvane-windows.png, the software centre's screenshot, of the real windows: Corvane with
# the example tables under Xvfb and openbox, the whole 1280x800 screen.
# usage: packaging/screenshots/take.sh BUILD_DIR DISPLAY_NUMBER
set -euo pipefail
build=$(cd "$1" && pwd)
display=:$2
out=$(cd "$(dirname "$0")" && pwd)/corvane-windows.png
tmp=$(mktemp -d)
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$tmp"
}
trap cleanup EXIT
export HOME="$tmp/home" XDG_CONFIG_HOME="$tmp/config" XDG_RUNTIME_DIR="$tmp/runtime"
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset QT_QPA_PLATFORM QT_SCALE_FACTOR SESSION_MANAGER

Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >"$tmp/xvfb.log" 2>&1 &
pids+=($!)
export DISPLAY=$display
for _ in $(seq 1 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
openbox >"$tmp/openbox.log" 2>&1 &
pids+=($!)
for _ in $(seq 1 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q window && break
    sleep 0.1
done
examples=$build/share/corvane/examples
"$build/bin/corvane" --import "$examples/basalts.txt" "$examples/sediments.txt" \
    >"$tmp/corvane.log" 2>&1 &
pids+=($!)
for _ in $(seq 1 100); do
    [[ $(xdotool search --name ' \((Plot|Data)\)$' 2>/dev/null | wc -l) -ge 2 ]] && break
    sleep 0.1
done
# The first-run panel is left out of the picture.
for _ in $(seq 1 30); do
    panel=$(xdotool search --name '^About Corvane$' 2>/dev/null | head -n1 || true)
    [[ -n "$panel" ]] && break
    sleep 0.1
done
[[ -n "$panel" ]] && { xdotool windowactivate --sync "$panel" key Escape || true; }
sleep 2
import -window root "$out"
echo "take: $out"
