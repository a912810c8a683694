#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Corvane as a user meets it: a real X server (Xvfb) with a real window manager (openbox), driven
# by real input (xdotool's XTEST clicks and keys). Each step is checked by what the user sees (the
# window list, screenshots, window frames) and by the saved document, and the screenshots are
# kept in ARTEFACT_DIR. Corvane and the window manager must be idle at rest, every window must lie
# on the screen (also at a scale factor of 1.5), and nothing but Corvane's own log lines may
# reach standard error.
# usage: desktop-session.sh BUILD_DIR [ARTEFACT_DIR]
# Exits 77 (skipped) where no X server or window manager can be started.
# No grep -q after a pipe: with pipefail, the writer it cuts off would fail the test.
set -euo pipefail
build=$(cd "$1" && pwd)
shots=${2:-$build/desktop-session}
rm -rf "$shots"
mkdir -p "$shots"

skip() { echo "desktop-session: skipped: $*"; exit 77; }
for tool in Xvfb openbox xdotool xprop xwininfo import convert; do
    command -v "$tool" >/dev/null 2>&1 || skip "$tool is not installed (scripts/install-deps)"
done

tmp=$(mktemp -d)
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    wait 2>/dev/null || true
    cp "$tmp"/*.log "$shots/" 2>/dev/null || true
    rm -rf "$tmp"
}
trap cleanup EXIT

export HOME="$tmp/home" XDG_CONFIG_HOME="$tmp/config" XDG_STATE_HOME="$tmp/state"
export XDG_DATA_HOME="$tmp/data" XDG_CACHE_HOME="$tmp/cache" XDG_RUNTIME_DIR="$tmp/runtime"
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset QT_QPA_PLATFORM QT_SCALE_FACTOR SESSION_MANAGER
screen_w=1280
screen_h=1000

# A display of its own and a window manager on it. A number another server holds, or a start
# that does not come up in time on a loaded machine, moves on to the next number. -noreset: the
# server would otherwise reset as the first probe disconnects and refuse the window manager.
start_desktop() { # start_desktop NUMBER: true once Xvfb and openbox run on :NUMBER
    [[ -e "/tmp/.X$1-lock" || -e "/tmp/.X11-unix/X$1" ]] && return 1
    Xvfb ":$1" -screen 0 "${screen_w}x${screen_h}x24" -nolisten tcp -noreset >"$tmp/xvfb.log" 2>&1 &
    xvfb=$!
    export DISPLAY=":$1"
    local up=""
    for _ in $(seq 1 100); do
        kill -0 "$xvfb" 2>/dev/null || break
        if xprop -root >/dev/null 2>&1; then up=1; break; fi
        sleep 0.1
    done
    if [[ -z "$up" ]]; then kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null; return 1; fi
    openbox >"$tmp/openbox.log" 2>&1 &
    wm=$!
    for _ in $(seq 1 150); do
        kill -0 "$wm" 2>/dev/null || break
        # "window id # 0x…" once a manager runs; "no such atom on any window" before.
        [[ "$(xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null)" == *"window id #"* ]] && return 0
        sleep 0.1
    done
    kill "$wm" "$xvfb" 2>/dev/null
    wait "$wm" "$xvfb" 2>/dev/null
    return 1
}
number=$((200 + $$ % 500))
started=""
for attempt in $(seq 1 6); do
    if start_desktop "$number"; then started=1; break; fi
    number=$((number + 1))
done
[[ -n "$started" ]] || skip "no X server with a window manager came up: $(tail -n 3 "$tmp/xvfb.log" "$tmp/openbox.log")"
pids+=("$wm" "$xvfb")

failures=0
fail() { echo "desktop-session: FAIL: $*" >&2; failures=$((failures + 1)); }
step() { echo "desktop-session: $*"; }

wait_window() { # wait_window REGEX: the id of the visible window whose name matches
    for _ in $(seq 1 150); do
        local id
        id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n1 || true)
        if [[ -n "$id" ]]; then echo "$id"; return 0; fi
        sleep 0.1
    done
    echo "desktop-session: no window named /$1/ among: $(window_names)" >&2
    return 1
}
wait_gone() { # wait_gone REGEX: true once no visible window matches
    for _ in $(seq 1 100); do
        xdotool search --onlyvisible --name "$1" >/dev/null 2>&1 || return 0
        sleep 0.1
    done
    return 1
}
window_names() {
    for w in $(xdotool search --onlyvisible --name '.' 2>/dev/null); do
        printf '"%s" ' "$(xdotool getwindowname "$w" 2>/dev/null)"
    done
}
frame_of() { # frame_of WINDOW: "x y width height" of its frame, decorations included
    local info ax ay rx ry w h extents l r t b
    info=$(xwininfo -id "$1")
    ax=$(sed -n 's/.*Absolute upper-left X: *//p' <<<"$info")
    ay=$(sed -n 's/.*Absolute upper-left Y: *//p' <<<"$info")
    w=$(sed -n 's/.*Width: *//p' <<<"$info")
    h=$(sed -n 's/.*Height: *//p' <<<"$info")
    extents=$(xprop -id "$1" _NET_FRAME_EXTENTS 2>/dev/null | sed -n 's/.*= *//p' | tr -d ' ')
    IFS=, read -r l r t b <<<"${extents:-0,0,0,0}"
    echo "$((ax - l)) $((ay - t)) $((w + l + r)) $((h + t + b))"
}
check_on_screen() { # check_on_screen WINDOW WHAT [WIDTH HEIGHT]
    local x y w h sw=${3:-$screen_w} sh=${4:-$screen_h}
    read -r x y w h <<<"$(frame_of "$1")"
    if ((x < 0 || y < 0 || x + w > sw || y + h > sh)); then
        fail "$2 lies off the ${sw}x${sh} screen: frame $w x $h at $x,$y"
    fi
}
client_size() { # client_size WINDOW: "width height" without decorations
    xwininfo -id "$1" | sed -n 's/.*Width: *//p;s/.*Height: *//p' | tr '\n' ' '
}
shot() { import -window "$1" "$shots/$2.png"; }
red_pixels() { # red_pixels PNG: how many pixels are near pure red (the first series' symbols)
    convert "$1" -fuzz 25% -fill white +opaque '#ff0000' -fill black -opaque '#ff0000' \
        -colorspace gray -format '%[fx:int(w*h*(1-mean)+0.5)]' info:
}
eventually() { # eventually CMD...: true once CMD succeeds, tried for up to 8 s (a busy machine)
    for _ in $(seq 1 40); do "$@" && return 0; sleep 0.2; done
    return 1
}
red_in() { # red_in WINDOW NAME MIN MAX: a screenshot NAME of WINDOW has MIN to MAX red pixels
    shot "$1" "$2"
    local n
    n=$(red_pixels "$shots/$2.png")
    ((n >= $3 && n <= $4))
}
ticks_of() { awk '{print $14 + $15}' "/proc/$1/stat" 2>/dev/null || echo 0; }
click() { # click WINDOW X Y: a real click at a point of the window's client area
    xdotool mousemove --sync --window "$1" "$2" "$3" click 1
}
activate() { xdotool windowactivate --sync "$1" >/dev/null 2>&1 || true; sleep 0.3; }
inspect() { "$build/bin/corvane-cli" inspect "$@"; }
rubber_band() { # rubber_band PLOT: drags over the whole canvas, from its empty upper right
    local cw ch
    read -r cw ch <<<"$(client_size "$1")"
    activate "$1"
    xdotool mousemove --sync --window "$1" $((cw - 12)) 80 mousedown 1
    for f in 1 2 3 4 5 6 7 8; do
        xdotool mousemove --sync --window "$1" $((cw - 12 - (cw - 24) * f / 8)) \
            $((80 + (ch - 150) * f / 8))
        sleep 0.05
    done
    xdotool mouseup 1
    sleep 0.5
}

document="$tmp/rocks.corvane"
"$build/bin/corvane-cli" new -o "$document" "$build/share/corvane/examples/basalts.txt" \
    "$build/share/corvane/examples/sediments.txt" >/dev/null
cp "$document" "$tmp/second.corvane"

# --- A document opens with its windows on the screen; the first-run panel closes. -----------------
step "open a document"
"$build/bin/corvane" "$document" 2>"$tmp/stderr.log" &
app=$!
pids+=("$app")
info=$(wait_window '^About Corvane$')
plot=$(wait_window '^rocks\.corvane \(Plot\)$')
data=$(wait_window '^rocks\.corvane \(Data\)$')
sleep 1
import -window root "$shots/opened.png"
check_on_screen "$plot" "the plot window"
check_on_screen "$data" "the data window"
check_on_screen "$info" "the first-run panel"
activate "$info"
xdotool key Escape
wait_gone '^About Corvane$' || fail "Escape did not close the first-run panel"

# --- At rest: no work, and no window property written. ------------------------------------------
step "rest for 5 s"
sleep 1
timeout 5 xprop -id "$plot" -spy WM_NAME _NET_WM_NAME >"$tmp/plot-titles" 2>/dev/null || true &
spy1=$!
timeout 5 xprop -id "$data" -spy WM_NAME _NET_WM_NAME >"$tmp/data-titles" 2>/dev/null || true &
spy2=$!
app0=$(ticks_of "$app")
wm0=$(ticks_of "$wm")
sleep 5
app1=$(ticks_of "$app")
wm1=$(ticks_of "$wm")
kill -0 "$app" 2>/dev/null || fail "Corvane ended while at rest"
kill -0 "$wm" 2>/dev/null || fail "the window manager ended: $(tail -n 3 "$tmp/openbox.log")"
wait "$spy1" "$spy2" || true
hz=$(getconf CLK_TCK)
# Under 3 % of one core over 5 s.
limit=$((hz * 5 * 3 / 100))
(((app1 - app0) <= limit)) || fail "Corvane used $((app1 - app0)) ticks of $hz a second at rest"
(((wm1 - wm0) <= limit)) || fail "the window manager used $((wm1 - wm0)) ticks of $hz a second at rest"
for f in plot-titles data-titles; do
    # xprop prints each property once as it starts, then once for every change.
    lines=$(wc -l <"$tmp/$f")
    ((lines <= 2)) || fail "a window title was written $((lines - 2)) times at rest ($f)"
done

# --- Rename through the Data menu, clicked. --------------------------------------------------------
step "rename the first series"
activate "$data"
click "$data" 96 10
sleep 0.5
import -window root "$shots/data-menu.png"
xdotool key n
rename=$(wait_window '^Rename Series$') || fail "Data > Rename Series did not open the panel"
if [[ -n "${rename:-}" ]]; then
    shot "$rename" rename-panel
    xdotool key ctrl+a
    xdotool type --delay 20 lavas
    xdotool key Return
    wait_gone '^Rename Series$' || fail "Return did not close the rename panel"
fi
sleep 0.5
shot "$data" renamed
activate "$data"
xdotool key ctrl+s
saved_as() { inspect "$document" | grep "$1" >/dev/null; }
eventually saved_as '^series 0: lavas$' || fail "the saved document does not have the new name"

# --- A rubber band over every point and Delete; then revert with one document open. -------------
step "rubber band, Delete, revert"
shot "$plot" before-delete
before=$(red_pixels "$shots/before-delete.png")
((before > 50)) || fail "the plot shows no red symbols before the delete ($before pixels)"
rubber_band "$plot"
shot "$plot" rubber-band
xdotool key Delete
eventually red_in "$plot" deleted 0 4 ||
    fail "red symbols are still shown after the delete ($(red_pixels "$shots/deleted.png") pixels)"
[[ "$(xdotool getwindowname "$plot")" == *'*' ]] || fail "the plot window's title has no changed mark"

activate "$data"
click "$data" 20 10
sleep 0.5
xdotool key v
question=$(wait_window '^Do you want to revert') || fail "File > Revert to Saved asked nothing"
xdotool key Return
sleep 2
kill -0 "$app" 2>/dev/null || fail "Corvane quit on Revert to Saved"
plot=$(wait_window '^rocks\.corvane \(Plot\)$') || fail "no plot window after the revert"
data=$(wait_window '^rocks\.corvane \(Data\)$') || true
eventually red_in "$plot" reverted 50 1000000 ||
    fail "the reverted plot shows no red symbols ($(red_pixels "$shots/reverted.png") pixels)"
check_on_screen "$plot" "the reverted plot window"

# --- Rubber band, Delete, Ctrl+S: a saved document without points. ------------------------------
step "rubber band, Delete, Ctrl+S"
rubber_band "$plot"
xdotool key Delete
sleep 0.5
xdotool key ctrl+s
eventually saved_as '^series: 0$' ||
    fail "the saved document still has series: $(inspect "$document" | head -n 3)"
shot "$plot" saved-empty
[[ "$(xdotool getwindowname "$plot")" != *'*' ]] || fail "the title keeps its changed mark after Ctrl+S"

# --- A plot window made as large as the screen keeps its controls on it. ------------------------
step "resize the plot window to 1000 x 900"
xdotool windowsize "$plot" 1000 900
sleep 1.5
shot "$plot" resized
check_on_screen "$plot" "the resized plot window"

# --- Quit: at once for a saved document; with the question for a changed one. -------------------
step "quit"
activate "$data"
xdotool key ctrl+q
for _ in $(seq 1 50); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$app" 2>/dev/null; then
    fail "Corvane did not quit with its one document saved (windows: $(window_names))"
    kill "$app"
fi
wait "$app" || fail "Corvane ended with status $?"

step "quit with unsaved changes"
"$build/bin/corvane" "$tmp/second.corvane" 2>>"$tmp/stderr.log" &
app=$!
pids+=("$app")
plot=$(wait_window '^second\.corvane \(Plot\)$')
sleep 1
rubber_band "$plot"
xdotool key Delete
sleep 0.5
xdotool key ctrl+q
question='^Do you want to save the changes you made in the document "second\.corvane"'
wait_window "$question" >/dev/null || fail "Quit did not ask about the unsaved changes"
import -window root "$shots/quit-question.png"
xdotool key Escape
wait_gone "$question" || fail "Escape did not cancel the question"
sleep 0.3
kill -0 "$app" 2>/dev/null || fail "Cancel on the quit question quit all the same"
activate "$plot"
xdotool key ctrl+q
wait_window "$question" >/dev/null || fail "Quit did not ask again"
xdotool key Return
for _ in $(seq 1 50); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$app" 2>/dev/null; then
    fail "Corvane did not quit after Save"
    kill "$app"
fi
wait "$app" || fail "Corvane ended with status $?"
inspect "$tmp/second.corvane" | grep '^series: 0$' >/dev/null || fail "Save on quit did not save the change"

# --- At a scale factor of 1.5 every window lies on the screen. ------------------------------------
step "scale factor 1.5"
QT_SCALE_FACTOR=1.5 "$build/bin/corvane" "$document" 2>>"$tmp/stderr.log" &
app=$!
pids+=("$app")
plot=$(wait_window '^rocks\.corvane \(Plot\)$')
data=$(wait_window '^rocks\.corvane \(Data\)$')
sleep 1.5
import -window root "$shots/scaled.png"
check_on_screen "$plot" "the plot window at scale 1.5"
check_on_screen "$data" "the data window at scale 1.5"
kill "$app"
wait "$app" 2>/dev/null || true

# --- Nothing on standard error but Corvane's own lines. -------------------------------------------
cp "$tmp/stderr.log" "$shots/stderr.log"
if grep -v -E '^corvane: ' "$tmp/stderr.log" | grep . >/dev/null; then
    fail "standard error has lines that are not Corvane's own:"
    grep -v -E '^corvane: ' "$tmp/stderr.log" | sort | uniq -c | sort -rn | head -n 10 >&2
fi

if ((failures > 0)); then
    echo "desktop-session: $failures failures; screenshots in $shots" >&2
    exit 1
fi
echo "desktop-session: passed; screenshots in $shots"
