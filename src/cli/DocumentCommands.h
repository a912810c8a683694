// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QStringList>
#include <QTextStream>

struct DocumentContents;
struct DocumentReadResult;
class CliProcess;
class QString;

/// `corvane-cli new`, `inspect` and `export`: documents made from tables, and what a document
/// file holds. None of them writes the preferences or the plot library.
namespace DocumentCommands {

/// Reads and checks the document file at path, read whole into memory.
DocumentReadResult readDocumentFile(const QString &path);

int newDocument(const QStringList &args, QTextStream &out, QTextStream &err,
                CliProcess *process = nullptr);
int inspect(const QStringList &args, QTextStream &out, QTextStream &err,
            CliProcess *process = nullptr);
int exportSerie(const QStringList &args, QTextStream &out, QTextStream &err,
                CliProcess *process = nullptr);

/// inspect's report of contents: text, or JSON with the keys docs/file-format.md gives.
QByteArray report(const DocumentContents &contents, bool json, bool points);

} // namespace DocumentCommands
