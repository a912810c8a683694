#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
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

for f in bin/corvane-cli libexec/corvane/corvane-template-helper share/corvane/Corvane/Contents/Resources/credits.rtf \
         share/corvane/Corvane/Contents/Resources/1square.pdf \
         share/corvane/Corvane/Contents/Resources/8time.pdf \
         "share/corvane/Earth Sciences/Blank/Blank.pdf" share/corvane/examples/basalts.txt \
         share/corvane/doc/file-format.md share/doc/corvane/copyright \
         share/doc/corvane/changelog.gz; do
    [[ -e "$prefix/$f" ]] || fail "$f is missing"
done

# The desktop files name each other and the programs by what is installed.
if [[ -e "$prefix/bin/corvane" ]]; then
    entry=$prefix/share/applications/org.corvane.Corvane.desktop
    metainfo=$prefix/share/metainfo/org.corvane.Corvane.metainfo.xml
    key() { sed -n "s/^$1=//p" "$entry"; }
    [[ -e "$prefix/bin/$(key Exec | cut -d' ' -f1)" ]] || fail "Exec names no installed program"
    [[ "$(key Exec)" == *' %F' ]] || fail "Exec does not take files (%F)"
    [[ -e "$prefix/share/icons/hicolor/scalable/apps/$(key Icon).svg" ]] ||
        fail "Icon $(key Icon) is not installed"
    for type in $(sed -n 's/.*<mime-type type="\([^"]*\)".*/\1/p' \
                  "$prefix/share/mime/packages/corvane.xml"); do
        [[ ";$(key MimeType)" == *";$type;"* ]] || fail "the entry does not open $type"
        [[ -e "$prefix/share/icons/hicolor/scalable/mimetypes/${type/\//-}.svg" ]] ||
            fail "no icon for $type"
        grep -q "<mediatype>$type</mediatype>" "$metainfo" || fail "the metainfo lacks $type"
    done
    grep -q '<launchable type="desktop-id">org.corvane.Corvane.desktop</launchable>' \
        "$metainfo" || fail "the metainfo does not launch the entry"
    [[ -e "$prefix/share/man/man1/corvane.1.gz" ]] || fail "no page for corvane"
fi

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
