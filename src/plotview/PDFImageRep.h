// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/Geometry.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <memory>
#include <mutex>

class QPainter;
class TemplateDrawing;

/// A plot template: the bytes of a PDF file and its first page, which is what gets drawn. The
/// page is read by the template helper, in a process of its own, which hands back its drawing.
/// On the screen the page is drawn from a raster kept for the last size asked for; in every
/// other output it is drawn as vectors, so its paths stay paths.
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
        NoPages,
        /// An image of more than 10^8 pixels.
        TooManyPixels,
        /// Forms drawing forms more than 16 deep, or in a circle.
        NestsTooDeep,
        /// A stream that inflates beyond 64 MiB.
        InflatesTooMuch,
        /// Reading and drawing the page took longer than the helper allows.
        TooSlow,
        /// It needed more memory than the helper allows.
        TooLarge,
        /// The PDF library failed on it.
        Fails,
        /// The template helper could not be started.
        NoHelper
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
    /// A template of data whose page the helper drew as drawing.
    static std::unique_ptr<PDFImageRep>
    imageRepWithDrawing(QByteArray data, std::shared_ptr<const TemplateDrawing> drawing);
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
    /// Whether vector output gets the page's paths, or a picture where poppler could not draw
    /// them.
    bool drawsAsVectors() const;

private:
    PDFImageRep(QByteArray data, std::shared_ptr<const TemplateDrawing> drawing);

    QByteArray m_data;
    // Shared by copies; never changed.
    std::shared_ptr<const TemplateDrawing> m_drawing;
    Size m_pageSize;
    mutable std::mutex m_mutex;
    mutable QImage m_raster;
};
