# SPDX-License-Identifier: GPL-3.0-or-later
# Sourced by the tests that look at the Debian package: build_package BUILD VERSION DIR builds it
# from the build tree into DIR as `make package` does and sets deb to its path, or calls fail.
build_package() {
    cpack --config "$1/CPackConfig.cmake" -B "$3" >"$3/cpack.log" 2>&1 ||
        fail "cpack failed: $(cat "$3/cpack.log")"
    deb=$3/corvane_$2_amd64.deb
    [[ -f "$deb" ]] || fail "no $(basename "$deb"): $(ls "$3")"
}
