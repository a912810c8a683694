// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/KeyedArchiver.h"
#include "platform/KeyedUnarchiver.h"

#include <QByteArray>

class PDFView;

/// The keyed records of the plot canvas and of its template image.
namespace PDFViewArchive {

/// An NSPDFImageRep record whose "NSPDFData" holds the PDF file's bytes; $null for no bytes.
KeyedArchiver::Uid encodeImageRep(KeyedArchiver &archiver, const QByteArray &pdf);
/// The PDF bytes of an NSPDFImageRep record, empty for $null. Bytes that are no PDF file are
/// refused. Throws KeyedUnarchiver::Error.
QByteArray decodeImageRep(const KeyedUnarchiver &archive, KeyedUnarchiver::Uid uid,
                          const char *what);

/// The canvas's own record: "image", its template or $null, and nothing else of the canvas.
KeyedArchiver::Uid encode(KeyedArchiver &archiver, const PDFView &canvas);
/// Sets the canvas's template from the record's "image" (none for $null); reads nothing else.
void decode(const KeyedUnarchiver &archive, KeyedUnarchiver::Uid uid, PDFView &canvas);

} // namespace PDFViewArchive
