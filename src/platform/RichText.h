// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

/// A small reader of rich text (RTF) that keeps its text and drops its formatting.
namespace RichText {

/// The text of an RTF document: paragraph and line breaks as "\n", tabs, escaped, code-page
/// (Windows-1252) and Unicode characters; control words and the groups that hold no text (font,
/// colour and style tables, document information, pictures, field instructions, and every
/// "\*" group) are left out. Malformed input gives what could be read; it never fails.
QString plainTextFromRTF(const QByteArray &rtf);

/// The text of the RTF file at path, or nothing when it cannot be read or is larger than
/// maxBytes.
std::optional<QString> readRTFFile(const QString &path, qint64 maxBytes = 16 * 1024 * 1024);

} // namespace RichText
