# SPDX-License-Identifier: GPL-3.0-or-later
# `make package`: the Debian package build/corvane_<version>_amd64.deb of what `cmake --install`
# installs, under /usr. Its libraries come from dpkg-shlibdeps; the desktop, MIME and icon caches
# are refreshed by those packages' own file triggers, so it carries no maintainer scripts.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME corvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${CORVANE_CONTACT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "ternary diagrams of geological samples")
# In lines of at most 79 columns, as Debian shows them.
set(CPACK_PACKAGE_DESCRIPTION
    "Corvane plots sample data of the Earth Sciences on ternary (triangle)
diagrams: each sample of a tab-separated table is placed on the triangle by the
proportions of its three components, as a coloured symbol over a PDF diagram
template. Series are styled by colour, gradient, shape and size, linked in
order, and the plot is exported as PDF.

corvane-cli plots and imports the same tables from the command line.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The legend's text is set in Nimbus Sans; the windows need Qt's X11 and Wayland platforms.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-urw-base35")
if(TARGET corvane)
    string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", qt6-qpa-plugins")
    set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland")
endif()
set(CPACK_STRIP_FILES ON)
set(CPACK_SOURCE_GENERATOR "")
include(CPack)
