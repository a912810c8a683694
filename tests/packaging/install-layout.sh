#!/usr/bin/env bash
# Installs the build into a prefix, moves the prefix elsewhere and uses the moved programs: the
# installed files keep to the layout, and the programs find their data beside themselves.
set -euo pipefail
build=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

cmake --install "$build" --prefix "$tmp/first" >/dev/null
mv "$tmp/first" "$tmp/moved"
prefix=$tmp/moved
fail() { echo "install-layout: $*" >&2; exit 1; }

source "$(dirname "$0")/layout.sh"
outside=$(cd "$prefix" && find . ! -type d | sed 's|^\./||' | grep -Ev "$layout" || true)
[[ -z "$outside" ]] || fail "installed outside the layout:"$'\n'"$outside"

for f in bin/corvane-cli share/corvane/Corvane/Contents/Resources/credits.rtf \
         share/corvane/Corvane/Contents/Resources/1square.pdf \
         share/corvane/Corvane/Contents/Resources/8time.pdf \
         "share/corvane/Earth Sciences/Blank/Blank.pdf" share/corvane/examples/basalts.txt; do
    [[ -e "$prefix/$f" ]] || fail "$f is missing"
done

# A user without preferences, in a folder of their own, far from the build tree.
mkdir -p "$tmp/home/work"
cp "$prefix/share/corvane/examples/basalts.txt" "$tmp/home/work/table.txt"
cd "$tmp/home/work"
export HOME=$tmp/home XDG_CONFIG_HOME=$tmp/home/.config QT_QPA_PLATFORM=offscreen
"$prefix/bin/corvane-cli" templates >templates.txt
grep -qx 'Blank/Blank' templates.txt || fail "templates does not list Blank/Blank: $(cat templates.txt)"
"$prefix/bin/corvane-cli" render -o plot.pdf table.txt >/dev/null
[[ "$(head -c 5 plot.pdf)" == "%PDF-" ]] || fail "render wrote no PDF"
# The template came from the moved library: the plot is more than the plain triangle.
"$prefix/bin/corvane-cli" render --no-template -o plain.pdf table.txt >/dev/null
cmp -s plot.pdf plain.pdf && fail "render drew no template"
[[ ! -e "$tmp/home/.config/Corvane" ]] || fail "corvane-cli wrote preferences"
echo "install-layout: ok"
