#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian package from the build tree into a scratch folder, as `make package` does,
# and runs lintian on it: no error and no warning may remain (overrides are in the package, each
# with its reason). Skipped (77) where lintian or the Debian tools are not installed.
set -euo pipefail
build=$1 version=$2
for tool in lintian dpkg-deb dpkg-shlibdeps; do
    command -v "$tool" >/dev/null || { echo "lintian: no $tool, skipped"; exit 77; }
done
source "$(dirname "$0")/package.sh"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "lintian: $*" >&2; exit 1; }

build_package "$build" "$version" "$tmp"
# --fail-on takes errors and warnings; the tags are printed for the log either way.
lintian --fail-on error,warning --display-level '>=warning' "$deb" >"$tmp/report" 2>&1 ||
    fail "complaints about $(basename "$deb"):"$'\n'"$(cat "$tmp/report")"
echo "lintian: ok ($(basename "$deb"))"
