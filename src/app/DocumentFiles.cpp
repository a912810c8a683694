#include "DocumentFiles.h"

#include "document/MyDocument.h"

#include <QFile>
#include <QFileDialog>

namespace DocumentFiles {

void installLibraryChooser(MyDocument &document)
{
    document.setLibraryChooser([]() -> std::optional<QString> {
        QFileDialog dialog(nullptr, QStringLiteral("Cannot find Corvane library"));
        dialog.setWindowModality(Qt::ApplicationModal);
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setLabelText(QFileDialog::Accept, QStringLiteral("Use as library"));
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return std::nullopt;
        return dialog.selectedFiles().first();
    });
}

bool isDocumentFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    return file.read(8) == QByteArrayLiteral("bplist00");
}

std::unique_ptr<MyDocument> readDocument(const QString &path, QString *error)
{
    auto document = std::make_unique<MyDocument>();
    if (!document->readFromFile(path, error))
        return nullptr;
    installLibraryChooser(*document);
    document->makeWindowControllers();
    return document;
}

bool writeDocument(MyDocument &document, const QString &path, QString *error)
{
    return document.writeToFile(path, error);
}

} // namespace DocumentFiles
