// SPDX-License-Identifier: GPL-3.0-or-later
#include "PlotLibrary.h"

#include <QDir>

#include <algorithm>

namespace PlotLibrary {

// Lists the library afresh from disk on each call, keeping no state between calls. Both folder and
// template listings go through the same filter for dot names, and a folder name is checked before
// it is joined to the root.
QStringList visibleEntries(const QString &folder)
{
    QDir dir(folder);
    // QDir takes an empty path as the current directory, which exists, so without the first test
    // its entries would be listed.
    if (folder.isEmpty() || !dir.exists())
        return {};
    // Sorted, so that the lists read the same on every file system.
    QStringList names =
        dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                      QDir::Name | QDir::IgnoreCase);
    names.erase(std::remove_if(names.begin(), names.end(),
                               [](const QString &name) { return name.startsWith('.'); }),
                names.end());
    return names;
}

QStringList folders(const QString &root)
{
    return visibleEntries(root);
}

QStringList templates(const QString &root, const QString &folder)
{
    QStringList titles;
    if (!isLibraryName(folder))
        return titles;
    for (const QString &name : visibleEntries(root + QLatin1Char('/') + folder)) {
        // A title that comes again moves to the later place, as in the template pop-up.
        const QString title = withoutPathExtension(name);
        // For a.eps, a.p.pdf, a.pdf the list goes from a, a.p to a.p, a.
        titles.removeAll(title);
        titles.append(title);
    }
    return titles;
}

QString withoutPathExtension(const QString &name)
{
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    // A dot at index 0 starts no extension, so .pdf stays whole instead of becoming an empty
    // title.
    return dot > 0 ? name.left(dot) : name;
}

QString templatePath(const QString &root, const QString &folder, const QString &title)
{
    return root + QLatin1Char('/') + folder + QLatin1Char('/') + title + QStringLiteral(".pdf");
}

bool isLibraryName(const QString &title)
{
    return !title.isEmpty() && title != QLatin1String(".") && title != QLatin1String("..") &&
           !title.contains(QLatin1Char('/')) && !title.contains(QLatin1Char('\\')) &&
           !title.contains(QChar(0));
}

} // namespace PlotLibrary
