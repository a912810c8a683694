#pragma once

#include "platform/Geometry.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <memory>
#include <mutex>

class QPainter;
namespace Poppler {
class Document;
}

/// A plot template: the bytes of a PDF file and its first page, which is what gets drawn. On the
/// screen the page is drawn from a raster kept for the last size asked for; in every other output
/// it is drawn as vectors, so its paths stay paths and its text stays text.
class PDFImageRep
{
public:
    /// Why bytes are no template.
    enum class Problem
    {
        None,
        Empty,
        NotPDF,
        Damaged,
        Encrypted,
        NoPages
    };
    /// Nothing when data is not a PDF with at least one page; problem then tells why.
    static std::unique_ptr<PDFImageRep> imageRepWithData(const QByteArray &data,
                                                         Problem *problem = nullptr);
    /// Nothing when the file cannot be read (up to InputFile::kTemplateLimit) or is not such a
    /// PDF; error then says why, naming the file.
    static std::unique_ptr<PDFImageRep> imageRepWithContentsOfFile(const QString &path,
                                                                   QString *error = nullptr);
    /// The problem in words: "the PDF is encrypted".
    static QString reasonFor(Problem problem);
    ~PDFImageRep();
    PDFImageRep(const PDFImageRep &) = delete;
    PDFImageRep &operator=(const PDFImageRep &) = delete;

    std::unique_ptr<PDFImageRep> copy() const;
    /// The PDF file's bytes, as read.
    const QByteArray &PDFRepresentation() const { return m_data; }
    /// The first page's size in points.
    Size pageSize() const { return m_pageSize; }

    /// Draws the first page stretched over rect, given in the painter's coordinates with y up.
    /// toScreen draws the cached raster when the painter paints an image, vectors otherwise.
    void drawInRect(QPainter &painter, const Rect &rect, bool toScreen) const;

    /// The page as a raster of pixelSize (transparent where the page has no ink).
    QImage rasterOfSize(QSize pixelSize) const;

private:
    PDFImageRep(QByteArray data, std::unique_ptr<Poppler::Document> document, Size pageSize);

    QByteArray m_data;
    // Poppler documents are not thread-safe: every use goes through m_mutex.
    std::unique_ptr<Poppler::Document> m_document;
    Size m_pageSize;
    // Poppler's painter output cannot draw every font that its raster output can.
    bool m_drawsAsVectors = true;
    mutable std::mutex m_mutex;
    mutable QImage m_raster;
};
