// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "PDFImageRep.h"
#include "platform/Geometry.h"

#include <QByteArray>
#include <QImage>
#include <QPicture>
#include <QString>

#include <chrono>
#include <memory>
#include <mutex>

/// A template's first page as the template helper hands it back: a recording of its drawing
/// (paths, text as outlines, images), or a raster where poppler could not draw it so.
class TemplateDrawing
{
public:
    TemplateDrawing(Size pageSize, QPicture picture);
    TemplateDrawing(Size pageSize, QImage raster);

    /// In points.
    Size pageSize() const { return m_pageSize; }
    bool isVectors() const { return m_vectors; }
    /// The page as pixels, for a drawing that is no recording.
    const QImage &raster() const { return m_raster; }
    /// Plays the recording on painter, whose coordinates are page points, y down from the page's
    /// top-left corner. Does nothing for a raster.
    void play(QPainter &painter) const;

private:
    Size m_pageSize;
    bool m_vectors;
    // Playing a picture moves its read position: one player at a time.
    mutable std::mutex m_mutex;
    mutable QPicture m_picture;
    QImage m_raster;
};

/// The template helper, corvane-template-helper: a process beside the program, started on the
/// first template and used for every later one, that reads templates under limits of time and
/// memory, so that no PDF can crash, hang or exhaust the program itself.
namespace TemplateHelper {

struct Result
{
    std::shared_ptr<const TemplateDrawing> drawing;
    /// Why there is no drawing.
    PDFImageRep::Problem problem = PDFImageRep::Problem::None;
};

/// The first page of pdf, from the helper. The last few templates are remembered, refusals too.
Result read(const QByteArray &pdf);
/// The drawing in a reply's payload; Problem::Fails for a payload that holds none.
Result drawingOfReply(const QByteArray &payload);
/// Where the helper is looked for: libexec/corvane beside the program's bin folder.
QString executablePath();
/// The running helper's process id, 0 when none runs.
qint64 processId();
/// How long one template may take, in the helper and on the way; 8 s unless set. The tests of
/// the limit itself set a shorter one, which stops a template the same way.
std::chrono::milliseconds timeLimit();
void setTimeLimit(std::chrono::milliseconds limit);

} // namespace TemplateHelper
