# SPDX-License-Identifier: GPL-3.0-or-later
# The files an installation may hold, relative to its prefix: the programs, the template helper,
# Corvane's own folder under share/corvane, its licence and changelog under share/doc/corvane,
# and the desktop's shared folders. Sourced by the tests.
layout='^(bin/corvane|bin/corvane-cli|libexec/corvane/corvane-template-helper|share/corvane/(Corvane|Earth Sciences|examples|doc)/.+'
layout+='|share/applications/org\.corvane\.Corvane\.desktop|share/mime/packages/corvane\.xml'
layout+='|share/icons/hicolor/[0-9]+x[0-9]+/(apps|mimetypes)/[A-Za-z.-]+\.png'
layout+='|share/icons/hicolor/scalable/(apps|mimetypes)/[A-Za-z.-]+\.svg'
layout+='|share/doc/corvane/(copyright|changelog\.gz)'
layout+='|share/metainfo/org\.corvane\.Corvane\.metainfo\.xml|share/man/man1/corvane(-cli)?\.1\.gz)$'
