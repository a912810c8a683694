// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

/// The plot library on disk: a root folder of folders of template files. Names beginning with
/// "." are hidden; a template's title is its file name without the last extension.
namespace PlotLibrary {
/// The visible entries of folder, files and folders alike, sorted by name; empty when the folder
/// cannot be listed.
QStringList visibleEntries(const QString &folder);
/// The folder list of the library at root.
QStringList folders(const QString &root);
/// The template titles of folder, each once, in the order of the listing.
QStringList templates(const QString &root, const QString &folder);
/// Alpha.pdf is Alpha, a.b.pdf is a.b, a name without extension stays as it is.
QString withoutPathExtension(const QString &name);
/// Root, folder and title as path components, then ".pdf".
QString templatePath(const QString &root, const QString &folder, const QString &title);
/// Whether title can name one entry of one folder: not empty, no separator, not "." or "..".
/// Titles read from a document must pass before they form a path.
bool isLibraryName(const QString &title);
} // namespace PlotLibrary
