// SPDX-License-Identifier: GPL-3.0-or-later
#include "DocumentFiles.h"

#include "document/MyDocument.h"

#include <QFile>
#include <QFileInfo>

#include <new>

namespace DocumentFiles {

// Loads a document in two steps, contents first and then its window controllers, so a caller gets
// either both or nullptr; saving passes straight through to the document.
std::unique_ptr<MyDocument> readDocument(const QString &path, QString *error)
{
    auto document = std::make_unique<MyDocument>();
    if (!document->readFromFile(path, error))
        return nullptr;
    // Only running out of memory becomes an error message here; any other exception passes on to
    // the caller.
    try {
        document->makeWindowControllers();
    } catch (const std::bad_alloc &) {
        // Placing and drawing every point needs more than reading them did.
        if (error)
            *error =
                QStringLiteral("cannot open \"%1\": there is not enough memory for it").arg(path);
        return nullptr;
    }
    return document;
}

bool writeDocument(MyDocument &document, const QString &path, QString *error)
{
    return document.writeToFile(path, error);
}

} // namespace DocumentFiles
