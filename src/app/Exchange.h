// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/Drag.h"
#include "platform/Pasteboard.h"
#include "platform/PrintPanel.h"

#include <QObject>
#include <QPointer>
#include <QTemporaryDir>

#include <functional>
#include <memory>

class DocumentWindowController;
class QDrag;
class QMimeData;
class QPrintDialog;
class QPrinter;

/// The system clipboard behind the general pasteboard. What Corvane puts on it is published as
/// MIME data, with a PNG picture beside PDF data for programs that take no PDF; what another
/// program put there is read through the same types (text, PDF, file lists).
class QtPasteboard : public Pasteboard
{
public:
    void declareTypes(const QStringList &types, const void *owner) override;
    bool setData(const QByteArray &data, const QString &type) override;
    QStringList types() const override;
    const void *owner() const override;
    QByteArray dataForType(const QString &type) const override;

    /// MIME data holding every declared type of pasteboard, and image/png drawn from its PDF.
    static QMimeData *mimeDataFor(const Pasteboard &pasteboard);
    /// The pasteboard types that mime offers.
    static QStringList typesOf(const QMimeData *mime);
    static QByteArray dataOf(const QMimeData *mime, const QString &type);

private:
    bool holdsOurs() const;

    QPointer<QMimeData> m_published;
};

/// Drags as QDrag: the pasteboard's data (the plot PDF), a PNG of it, and for file managers a
/// temporary file named after the promised name ("<name> (Plot).pdf") as a file URL. The files
/// stay until the application ends, as a file manager may copy them after the drop.
class QtDragPresenter : public DragPresenter
{
public:
    int dragImage(const Image &image, Point at, Size offset, const Event &event,
                  Pasteboard &pasteboard, DraggingSource &source, bool slideBack) override;

    /// Runs the drag and answers the action a destination took; QDrag::exec by default. Tests
    /// look at the drag instead of running it.
    using Runner = std::function<Qt::DropAction(QDrag &drag)>;
    void setRunner(Runner runner) { m_runner = std::move(runner); }

private:
    QTemporaryDir m_files;
    int m_drags = 0;
    Runner m_runner;
};

/// Printing through the print dialog: the content is drawn into the printer's painter, scaled
/// to fit the page and centred.
class QtPrintPanel : public PrintPanel
{
public:
    bool runPrint(const QString &jobName, Size contentSize, const RenderContent &render) override;

    /// Shows the dialog and answers whether the user chose to print; QPrintDialog::exec by
    /// default. Tests fill the printer in instead.
    using DialogRunner = std::function<bool(QPrintDialog &dialog, QPrinter &printer)>;
    void setDialogRunner(DialogRunner runner) { m_runner = std::move(runner); }

private:
    DialogRunner m_runner;
};

namespace Exchange {
/// The exchange commands of one document's windows: export, copy, cut, paste, print; and files
/// dropped on its data window.
void install(DocumentWindowController &document);
} // namespace Exchange
