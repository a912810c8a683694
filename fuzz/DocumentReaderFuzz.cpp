// SPDX-License-Identifier: GPL-3.0-or-later
// The document reader: bytes as a document file, checked in full; what it accepts is saved
// again and must read back.

#include "document/DocumentFile.h"
#include "document/MyDocument.h"

#include <QGuiApplication>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static QGuiApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    DocumentReadResult read =
        DocumentFile::read(QByteArrayView(reinterpret_cast<const char *>(data), qsizetype(size)));
    if (!read)
        return 0;
    MyDocument document;
    document.takeContents(*read.contents);
    const QByteArray saved = document.dataRepresentationOfType(DocumentFile::kTypeName);
    if (!DocumentFile::read(saved))
        std::abort(); // what was read must be written readably
    return 0;
}
