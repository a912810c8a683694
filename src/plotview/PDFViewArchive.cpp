// SPDX-License-Identifier: GPL-3.0-or-later
#include "PDFViewArchive.h"

#include "PDFImageRep.h"
#include "PDFView.h"

namespace PDFViewArchive {

// Stores the plot canvas's template in a keyed archive as raw PDF bytes and rebuilds it from them.
// The canvas record refers to a separate image record, which encode adds first because it needs
// that record's identifier. Reading follows the same reference back, and both directions treat an
// absent template as empty bytes. The canvas is changed only once its data has been accepted.
KeyedArchiver::Uid encodeImageRep(KeyedArchiver &archiver, const QByteArray &pdf)
{
    if (pdf.isEmpty())
        return KeyedArchiver::kNull;
    const KeyedArchiver::Uid cls =
        archiver.classUid({QStringLiteral("NSPDFImageRep"), QStringLiteral("NSImageRep"),
                           QStringLiteral("NSObject")});
    const KeyedArchiver::Constant key = archiver.key("NSPDFData");
    const KeyedArchiver::Uid data = archiver.addData(pdf);
    // The writer captures the identifiers and the key by value, so it does not depend on this
    // function's locals.
    return archiver.add(1, 0, [=](std::size_t, KeyedArchiver::ObjectWriter &out) {
        out.beginRecord(cls);
        out.uid(key, data);
        out.endRecord();
    });
}

QByteArray decodeImageRep(const KeyedUnarchiver &archive, KeyedUnarchiver::Uid uid,
                          const char *what)
{
    if (uid == KeyedUnarchiver::kNull)
        return QByteArray();
    const KeyedUnarchiver::Record record = archive.record(uid, {"NSPDFImageRep"}, what);
    // An empty value passes and later counts as no template. Otherwise the five-byte marker must
    // lie wholly within the first 1024 bytes: starting at offset 1019 it is found, at 1020 it is
    // refused.
    QByteArray pdf = archive.data(archive.uidValue(record.find("NSPDFData"), "NSPDFData"), what);
    // As a template file is taken: its header somewhere in the first kilobyte.
    if (!pdf.isEmpty() && !pdf.left(1024).contains("%PDF-"))
        KeyedUnarchiver::fail(QStringLiteral("%1 (archived object %2) holds no PDF file")
                                  .arg(QLatin1String(what))
                                  .arg(uid));
    return pdf;
}

KeyedArchiver::Uid encode(KeyedArchiver &archiver, const PDFView &canvas)
{
    const KeyedArchiver::Uid cls =
        archiver.classUid({QStringLiteral("PDFView"), QStringLiteral("NSView"),
                           QStringLiteral("NSResponder"), QStringLiteral("NSObject")});
    const KeyedArchiver::Constant key = archiver.key("image");
    const PDFImageRep *image = canvas.PDFRepImage();
    // Without a template the "image" key is still written, as a null reference, since decode looks
    // it up.
    const KeyedArchiver::Uid imageUid =
        encodeImageRep(archiver, image ? image->PDFRepresentation() : QByteArray());
    return archiver.add(1, 0, [=](std::size_t, KeyedArchiver::ObjectWriter &out) {
        out.beginRecord(cls);
        out.uid(key, imageUid);
        out.endRecord();
    });
}

void decode(const KeyedUnarchiver &archive, KeyedUnarchiver::Uid uid, PDFView &canvas)
{
    const KeyedUnarchiver::Record record = archive.record(uid, {"PDFView"}, "a plot canvas");
    const QByteArray pdf = decodeImageRep(archive, archive.uidValue(record.find("image"), "image"),
                                          "the canvas's template");
    // Clears any template the canvas already had, instead of keeping it.
    if (pdf.isEmpty()) {
        canvas.setPDFRepImage(nullptr);
        return;
    }
    PDFImageRep::Problem problem = PDFImageRep::Problem::None;
    const std::unique_ptr<PDFImageRep> image = PDFImageRep::imageRepWithData(pdf, &problem);
    if (!image)
        KeyedUnarchiver::fail(QStringLiteral("the canvas's template cannot be used: ") +
                              PDFImageRep::reasonFor(problem));
    // The canvas takes a copy, so the local image may be destroyed on return. No redraw is
    // requested here.
    canvas.setPDFRepImage(image.get());
}

} // namespace PDFViewArchive
