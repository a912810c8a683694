// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

class QIODevice;
class QPainter;

/// A real as page content writes it: fixed, at most decimals places, no trailing zeros, no "-0".
void appendPdfNumber(std::string &out, double value, int decimals);
void appendPdfNumber(QByteArray &out, double value, int decimals);

/// A one-page PDF whose page content is written by its caller and goes to the output as it is
/// made, deflated in parts on every core, never whole in memory. What needs Qt's PDF writer
/// (text, the template's drawing, curves) is drawn first, by Qt, on layers: each layer is a page
/// of a small document Qt writes into memory, and becomes a form XObject that the content
/// shows at its turn. Qt's objects (fonts, graphics states, images) are copied as Qt wrote them.
///
/// Use: painter() for the first layer, nextLayer() for each further one, endLayers(); then the
/// content (showLayer, write, writeParts, form, alphaState) and finish().
class PdfPage
{
public:
    PdfPage(QIODevice &output, QSizeF size, const QString &creator);
    ~PdfPage();
    PdfPage(const PdfPage &) = delete;
    PdfPage &operator=(const PdfPage &) = delete;

    /// The painter of the current layer: one unit a point, y down from the top-left corner, as
    /// QPdfWriter at 72 dpi; nullptr when Qt's writer cannot start.
    QPainter *painter();
    /// Ends the current layer and starts the next; returns its number (the first is 0). The
    /// painter keeps its state but for its transform and clip, which start over.
    int nextLayer();
    /// Qt's document ends, and its objects go to the output; false when that failed.
    bool endLayers();

    /// Shows layer index at this place of the content, as Qt drew it.
    void showLayer(int index);
    /// Appends operators to the content.
    void write(std::string_view operators);
    /// Content made in parts on every core: part(k, out) appends part k's operators (of count)
    /// to out; the parts follow each other in order. part may call form and alphaState.
    void writeParts(std::size_t count,
                    const std::function<void(std::size_t part, std::string &out)> &part);
    /// The resource name (such as "/F3") of a form XObject made once for key: its bounding box
    /// in the content's units and its operators, made by content the first time. Its resources
    /// are the graphics states of alphaState.
    QByteArray form(const QByteArray &key, const QRectF &box,
                    const std::function<std::string()> &content);
    /// The name of a graphics state of these fill and stroke opacities.
    QByteArray alphaState(double fill, double stroke);
    /// The name of Qt's own initial graphics state (its stroke adjustment and smoothness), or
    /// empty when Qt's document has none.
    QByteArray qtInitialState() const;
    /// The page's height as Qt's writer made it (its page sizes are whole points), after
    /// endLayers: Qt's layers flip their y about it, and content that lies with them must too.
    double pageHeight() const;

    /// The page, its resources, the cross-reference table; false when anything failed to be
    /// written or the document could not be read.
    bool finish();
    /// Why the page failed, for messages and tests; empty while it has not.
    QString errorString() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};
