// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

/// User text bound for XML (SVG, metadata, any XML file we write).
namespace XmlText {

/// text with every character XML 1.0 cannot hold replaced by U+FFFD: the C0 controls other
/// than tab, line feed and carriage return, unpaired surrogates, U+FFFE and U+FFFF.
QString safe(QStringView text);

/// The UTF-8 of safe(text) with &, <, >, " and ' written as entities, for element content and
/// attribute values alike. Tab, line feed and carriage return are written as character
/// references, so that attribute values keep them too.
QByteArray escaped(QStringView text);

} // namespace XmlText
