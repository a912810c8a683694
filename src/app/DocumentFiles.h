// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <memory>

class MyDocument;

/// Reading and writing document files for the desktop: a document read from path (set up as an
/// opened document is), or nothing with a message in error.
namespace DocumentFiles {
std::unique_ptr<MyDocument> readDocument(const QString &path, QString *error);
/// Writes document to path and makes path its file; false with a message in error, leaving an
/// existing file as it was.
bool writeDocument(MyDocument &document, const QString &path, QString *error);
} // namespace DocumentFiles
