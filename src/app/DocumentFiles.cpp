#include "DocumentFiles.h"

#include "document/MyDocument.h"

#include <QFile>

namespace DocumentFiles {

bool isDocumentFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    return file.read(8) == QByteArrayLiteral("bplist00");
}

std::unique_ptr<MyDocument> readDocument(const QString &path, QString *error)
{
    // Document files are read by the core's archive, which this build does not have yet.
    if (error)
        *error = QStringLiteral("\"%1\" is a Corvane document, which this version cannot open yet.")
                     .arg(path);
    return nullptr;
}

bool writeDocument(MyDocument &, const QString &path, QString *error)
{
    if (error)
        *error = QStringLiteral("This version cannot save documents yet; \"%1\" was not written.")
                     .arg(path);
    return false;
}

} // namespace DocumentFiles
