#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian package from the build tree into a scratch folder, as `make package` does,
# and checks what it would install: the name and version, the dependencies, no maintainer
# scripts, and nothing outside the layout. Skipped (77) without the Debian tools.
set -euo pipefail
build=$1 version=$2
for tool in dpkg-deb dpkg-shlibdeps; do
    command -v "$tool" >/dev/null || { echo "debian-package: no $tool, skipped"; exit 77; }
done
source "$(dirname "$0")/layout.sh"
source "$(dirname "$0")/package.sh"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "debian-package: $*" >&2; exit 1; }

build_package "$build" "$version" "$tmp"

[[ "$(dpkg-deb -f "$deb" Package)" == corvane ]] || fail "the package is not named corvane"
[[ "$(dpkg-deb -f "$deb" Version)" == "$version" ]] || fail "the version is not $version"
cli_version=$(QT_QPA_PLATFORM=offscreen "$build/bin/corvane-cli" --version 2>/dev/null)
[[ "$cli_version" == "corvane-cli $version" ]] || fail "corvane-cli --version says $cli_version"
if [[ -x "$build/bin/corvane" ]]; then
    app_version=$(QT_QPA_PLATFORM=offscreen "$build/bin/corvane" --version 2>/dev/null)
    [[ "$app_version" == "corvane $version" ]] || fail "corvane --version says $app_version"
fi

depends=$(dpkg-deb -f "$deb" Depends)
for needed in fonts-urw-base35 libqt6core6 libqt6gui6 libpoppler-qt6-3 libc6; do
    [[ ", $depends," == *", $needed"[\ ,]* ]] || fail "Depends lacks $needed: $depends"
done

mkdir "$tmp/control"
dpkg-deb -e "$deb" "$tmp/control"
scripts=$(cd "$tmp/control" && ls | grep -Evx 'control|md5sums' || true)
[[ -z "$scripts" ]] || fail "the package carries maintainer files: $scripts"

files=$(dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | sed 's|^\./||')
outside=$(grep -v '^usr/' <<<"$files" || true)
[[ -z "$outside" ]] || fail "files outside /usr: $outside"
outside=$(sed 's|^usr/||' <<<"$files" | grep -Ev "$layout" || true)
[[ -z "$outside" ]] || fail "files outside the layout:"$'\n'"$outside"
grep -qx 'usr/bin/corvane-cli' <<<"$files" || fail "no /usr/bin/corvane-cli"
grep -qx 'usr/libexec/corvane/corvane-template-helper' <<<"$files" ||
    fail "no /usr/libexec/corvane/corvane-template-helper"
echo "debian-package: ok ($(basename "$deb"))"
