// SPDX-License-Identifier: GPL-3.0-or-later
#include "Exchange.h"

#include "DocumentWindowController.h"
#include "document/MyDocument.h"
#include "document/MyDocumentWindows.h"
#include "platform/Event.h"
#include "platform/OutputFile.h"
#include "plotview/PDFImageRep.h"
#include "plotview/PDFView.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMainWindow>
#include <QMimeData>
#include <QPainter>
#include <QPixmap>
#include <QPrintDialog>
#include <QPrinter>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace {

// Carries a document's contents in and out: through the clipboard, by drag and drop, to the
// printer and through the menu. QtPasteboard turns its stored types into one QMimeData for the
// system, and turns foreign MIME data back into the same pasteboard types. DropTarget and the drag
// presenter go through those same conversions, so a type added to one must be added to the others.
// Whether the clipboard still holds the object published last decides if reads come from the
// stored bytes or from the system. install() ties a document's menu actions and its data window to
// all this.
const QString kPNGType = QStringLiteral("image/png");

/// The plot PDF's picture, twice its size in points (at most 4096 pixels a side).
QByteArray pngOfPDF(const QByteArray &pdf)
{
    const std::unique_ptr<PDFImageRep> page = PDFImageRep::imageRepWithData(pdf);
    if (!page)
        return {};
    const Size size = page->pageSize();
    // The inner max keeps an empty page from dividing by zero. A page of 612 x 792 points gets the
    // full factor 2 and becomes 1224 x 1584 pixels; one of 8192 x 1000 gets 0.5 and becomes 4096 x
    // 500.
    const double scale = std::min(2.0, 4096.0 / std::max(1.0f, std::max(size.width, size.height)));
    const QImage image =
        page->rasterOfSize(QSize(std::max(1, int(std::lround(size.width * scale))),
                                 std::max(1, int(std::lround(size.height * scale)))));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    // A null image writes nothing, so the result is then empty, just as for data that can't be
    // read as a PDF.
    image.save(&buffer, "PNG");
    return png;
}

QList<QUrl> localURLs(const QMimeData *mime)
{
    QList<QUrl> urls;
    if (mime && mime->hasUrls())
        for (const QUrl &url : mime->urls())
            if (url.isLocalFile())
                urls.append(url);
    return urls;
}

/// A file name made of a window title: no folder separators, never empty or hidden.
QString fileNameOf(const QString &title)
{
    QString name = title;
    name.replace(QLatin1Char('/'), QLatin1Char('-'));
    name.remove(QChar(0));
    // Runs after the slashes are replaced, so "../a" becomes "..-a" and then "-a". A title of dots
    // alone ends up empty and takes the fallback name.
    while (name.startsWith(QLatin1Char('.')))
        name.remove(0, 1);
    return name.isEmpty() ? QStringLiteral("Plot") : name;
}

/// Takes the drops on a document's data window to the document.
class DropTarget : public QObject
{
public:
    // The controller is the parent, so the filter goes away with it and the reference it keeps
    // needs no check while events arrive.
    DropTarget(DocumentWindowController &document) : QObject(&document), m_document(document) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            // QDragEnterEvent derives from QDragMoveEvent, so one cast serves both events.
            auto *drag = static_cast<QDragMoveEvent *>(event);
            // Only files can be dropped: anything else is refused before it is released.
            const Pasteboard pboard = pasteboardOf(drag->mimeData());
            if (m_document.document().draggingEntered(pboard) == DragOperationCopy &&
                pboard.types().contains(Pasteboard::FilenamesType)) {
                drag->setDropAction(Qt::CopyAction);
                drag->accept();
            } else {
                drag->ignore();
            }
            // True ends the handling here: the window's own drag code never sees the event and
            // can't overturn the answer just given.
            return true;
        }
        case QEvent::Drop: {
            auto *drop = static_cast<QDropEvent *>(event);
            MyDocument &doc = m_document.document();
            const Pasteboard pboard = pasteboardOf(drop->mimeData());
            // The document may refuse at either step, and the second isn't tried once the first
            // has said no. Ignoring the drop tells the source that nothing was taken.
            if (!doc.prepareForDragOperation(pboard) || !doc.performDragOperation(pboard)) {
                drop->ignore();
                return true;
            }
            drop->setDropAction(Qt::CopyAction);
            drop->accept();
            // The import sheets open once the drop has returned to the program it came from.
            QTimer::singleShot(0, &m_document,
                               [guard = QPointer<DocumentWindowController>(&m_document), pboard] {
                                   if (!guard)
                                       return;
                                   guard->document().concludeDragOperation(pboard);
                                   guard->syncWindows();
                               });
            return true;
        }
        default:
            break;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    // Copies the bytes of each type out at once. The event's MIME data is gone once the drop is
    // over, while the delayed conclusion of the drop still reads this pasteboard.
    static Pasteboard pasteboardOf(const QMimeData *mime)
    {
        Pasteboard pboard;
        const QStringList types = QtPasteboard::typesOf(mime);
        pboard.declareTypes(types, nullptr);
        for (const QString &type : types)
            pboard.setData(QtPasteboard::dataOf(mime, type), type);
        return pboard;
    }

    DocumentWindowController &m_document;
};

} // namespace

// ---------------------------------------------------------------------------------------------

QMimeData *QtPasteboard::mimeDataFor(const Pasteboard &pasteboard)
{
    // The object has no parent: the caller must hand it to the clipboard or to a QDrag, both of
    // which take ownership.
    auto *mime = new QMimeData();
    for (const QString &type : pasteboard.types()) {
        const QByteArray data = pasteboard.dataForType(type);
        if (type == Pasteboard::StringType) {
            mime->setText(QString::fromUtf8(data));
        } else if (type == Pasteboard::FilenamesType) {
            QList<QUrl> urls;
            for (const QString &path : pasteboard.propertyListForType(type))
                urls.append(QUrl::fromLocalFile(path));
            mime->setUrls(urls);
        } else {
            mime->setData(type, data);
            // A picture beside the PDF serves programs that can't paste PDF. typesOf() doesn't
            // report it, so it isn't read back here as a type of its own.
            if (type == Pasteboard::PDFType && !data.isEmpty())
                mime->setData(kPNGType, pngOfPDF(data));
        }
    }
    return mime;
}

QStringList QtPasteboard::typesOf(const QMimeData *mime)
{
    QStringList types;
    if (!mime)
        return types;
    // Qt's hasText() is also true for data that has just URLs, so dragged files report the string
    // type along with the file names.
    if (mime->hasText())
        types.append(Pasteboard::StringType);
    if (mime->hasFormat(Pasteboard::PDFType))
        types.append(Pasteboard::PDFType);
    if (!localURLs(mime).isEmpty())
        types.append(Pasteboard::FilenamesType);
    return types;
}

QByteArray QtPasteboard::dataOf(const QMimeData *mime, const QString &type)
{
    if (!mime)
        return {};
    if (type == Pasteboard::StringType)
        return mime->text().toUtf8();
    if (type == Pasteboard::FilenamesType) {
        QByteArray list;
        for (const QUrl &url : localURLs(mime))
            list += url.toEncoded() + "\r\n";
        return list;
    }
    return mime->data(type);
}

bool QtPasteboard::holdsOurs() const
{
    // Compares the objects, not their contents: once another copy replaces the clipboard's data,
    // even with equal bytes, this turns false.
    return m_published && QApplication::clipboard()->mimeData() == m_published.data();
}

void QtPasteboard::declareTypes(const QStringList &types, const void *owner)
{
    Pasteboard::declareTypes(types, owner);
    m_published = mimeDataFor(*this);
    QApplication::clipboard()->setMimeData(m_published);
}

bool QtPasteboard::setData(const QByteArray &data, const QString &type)
{
    // Data the base refuses leaves the clipboard as it was. Each accepted type rebuilds the whole
    // MIME object, rendering the PNG again if a PDF is already set.
    if (!Pasteboard::setData(data, type))
        return false;
    // The clipboard takes the MIME data over: publish a new one with every type set so far.
    m_published = mimeDataFor(*this);
    QApplication::clipboard()->setMimeData(m_published);
    return true;
}

QStringList QtPasteboard::types() const
{
    return holdsOurs() ? Pasteboard::types() : typesOf(QApplication::clipboard()->mimeData());
}

const void *QtPasteboard::owner() const
{
    return holdsOurs() ? Pasteboard::owner() : nullptr;
}

QByteArray QtPasteboard::dataForType(const QString &type) const
{
    if (holdsOurs())
        return Pasteboard::dataForType(type);
    const QMimeData *mime = QApplication::clipboard()->mimeData();
    // For foreign data, a type that typesOf() doesn't list gives empty bytes, even if the
    // clipboard has a format of that name.
    return typesOf(mime).contains(type) ? dataOf(mime, type) : QByteArray();
}

// ---------------------------------------------------------------------------------------------

int QtDragPresenter::dragImage(const Image &image, Point at, Size offset, const Event &event,
                               Pasteboard &pasteboard, DraggingSource &source, bool)
{
    QMimeData *mime = QtPasteboard::mimeDataFor(pasteboard);
    const QByteArray pdf = pasteboard.dataForType(Pasteboard::PDFType);
    if (!pdf.isEmpty() && m_files.isValid()) {
        // Each drag in its own folder: a file manager may still be copying an earlier one.
        const QString folder = m_files.filePath(QString::number(++m_drags));
        const QStringList names = source.namesOfPromisedFilesDroppedAtDestination(folder);
        if (QDir().mkpath(folder)) {
            const QString path =
                folder + QLatin1Char('/') + fileNameOf(names.value(0)) + QStringLiteral(".pdf");
            OutputFile file(path);
            // The file's URL joins the drag only after a full write and a commit. If any step
            // fails, the drag still goes ahead with the data set above.
            if (file.open() && file.write(pdf) == pdf.size() && file.commit())
                mime->setUrls({QUrl::fromLocalFile(path)});
        }
    }

    // QDrag needs a source object, so the application itself stands in when no widget has the
    // focus and no window is active.
    QObject *origin = QApplication::focusWidget();
    if (!origin)
        origin = QApplication::activeWindow();
    if (!origin)
        origin = qApp;
    auto drag = std::make_unique<QDrag>(origin);
    drag->setMimeData(mime);
    const QImage &raster = image.raster();
    if (!raster.isNull()) {
        // The picture at most 256 pixels a side, held where the pointer took it.
        const QImage shown = raster.scaled(QSize(256, 256).boundedTo(raster.size()),
                                           Qt::KeepAspectRatio, Qt::SmoothTransformation);
        // Converts the image's own units to pixels of the reduced picture: an image 500 wide shown
        // 256 pixels wide gives 0.512.
        const double scale = image.size().width > 0 ? shown.width() / image.size().width : 1.0;
        drag->setPixmap(QPixmap::fromImage(shown));
        const double x = (event.locationInCanvas.x - at.x - offset.width) * scale;
        const double y = (event.locationInCanvas.y - at.y - offset.height) * scale;
        // Canvas y grows upwards from the picture's lower edge, the hot spot's y downwards from
        // its top. In a picture 128 pixels high, a pointer 50 pixels above the lower edge gives
        // 78.
        drag->setHotSpot(QPoint(int(x), shown.height() - int(y)));
    }
    Qt::DropAction action;
    if (m_runner) {
        // The runner merely borrows the drag, which is deleted with its MIME data when this method
        // returns.
        action = m_runner(*drag);
    } else {
        // exec() hands the drag to Qt, which deletes it once it has ended.
        QDrag *running = drag.release();
        action = running->exec(Qt::CopyAction, Qt::CopyAction);
    }
    // Anything but a copy, a cancelled drag included, reports 0 without asking the source.
    return action == Qt::CopyAction ? source.draggingSourceOperationMaskForLocal(false) : 0;
}

// ---------------------------------------------------------------------------------------------

bool QtPrintPanel::runPrint(const QString &jobName, Size contentSize, const RenderContent &render)
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(jobName);
    QPrintDialog dialog(&printer, QApplication::activeWindow());
    dialog.setWindowTitle(QStringLiteral("Print"));
    const bool accepted = m_runner ? m_runner(dialog, printer) : dialog.exec() == QDialog::Accepted;
    // Rejects empty content before the sizes are used as divisors below.
    if (!accepted || contentSize.width <= 0 || contentSize.height <= 0)
        return false;
    QPainter painter;
    if (!painter.begin(&printer))
        return false;
    const QSizeF page = printer.pageRect(QPrinter::DevicePixel).size();
    // The smaller ratio makes the content fit both ways with its proportions kept. Content of 400
    // x 300 on a page of 4800 x 6600 pixels gets 12, fills 4800 x 3600 and is centred with 1500
    // above and below.
    const double scale =
        std::min(page.width() / contentSize.width, page.height() / contentSize.height);
    const QSizeF shown(contentSize.width * scale, contentSize.height * scale);
    const QRectF target(
        QPointF((page.width() - shown.width()) / 2.0, (page.height() - shown.height()) / 2.0),
        shown);
    render(painter, target);
    return painter.end();
}

// ---------------------------------------------------------------------------------------------

namespace Exchange {

void install(DocumentWindowController &document)
{
    MyDocument &doc = document.document();
    PDFView &canvas = doc.windows()->plotView;
    // The plot window's copy and cut are the canvas's: its plot as PDF.
    const auto plotIsActive = [&document] {
        // Asked when the item is triggered, not at installation, because both windows share one
        // handler for each action.
        return QApplication::activeWindow() == document.plotWindow();
    };
    // The handlers keep references to the document, which stays valid because the controller owns
    // both the document and the handlers.
    document.setMenuHandler(QStringLiteral("exportPDF:"), [&doc] { doc.exportPDF(nullptr); });
    document.setMenuHandler(QStringLiteral("extractData:"), [&doc] { doc.extractData(nullptr); });
    document.setMenuHandler(QStringLiteral("copy:"), [&doc, &canvas, plotIsActive] {
        plotIsActive() ? canvas.copy(nullptr) : doc.copy(nullptr);
    });
    document.setMenuHandler(QStringLiteral("cut:"), [&canvas, plotIsActive] {
        if (plotIsActive())
            canvas.cut(nullptr);
        else
            QApplication::beep();
    });
    document.setMenuHandler(QStringLiteral("paste:"), [&doc] { doc.paste(nullptr); });
    document.setMenuHandler(QStringLiteral("printDocument:"),
                            [&doc] { doc.printDocument(nullptr); });
    // The data window must exist by now, so install() has to follow the building of the windows. A
    // second call would add a second filter.
    document.dataWindow()->installEventFilter(new DropTarget(document));
}

} // namespace Exchange
