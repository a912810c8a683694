// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "plotview/CursorReadout.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>

#include <memory>
#include <optional>
#include <vector>

class CanvasWidget;
class DocumentWindowController;
class FieldLocator;
class PointsTableModel;
class QAction;
class QLabel;
class QMenu;
class Controller;

/// How the plot and its data are looked at, apart from the document: the status line below
/// the canvas (what lies under the pointer), the View menu's zoom, the points table's Field
/// column and File ▸ Export Series with Fields…. Nothing here changes the document.
class PlotViewing : public QObject
{
    Q_OBJECT
public:
    explicit PlotViewing(DocumentWindowController &window);
    ~PlotViewing() override;

    /// The status line's text now.
    QString statusText() const;
    const CursorReadout &readout() const { return m_readout; }
    /// How many times the points under the status line were indexed: again only after their
    /// places, their showing or the canvas's size changed.
    unsigned indexBuilds() const { return m_indexBuilds; }
    /// Whether the points of a large canvas are being indexed (meanwhile the status line names
    /// the composition only).
    bool isIndexing() const { return m_indexingKey.has_value(); }

    QAction *zoomInAction() const { return m_zoomIn; }
    QAction *zoomOutAction() const { return m_zoomOut; }
    QAction *actualSizeAction() const { return m_actualSize; }
    /// File ▸ Export Series with Fields… of the data window.
    QAction *exportWithFieldsAction() const { return m_exportWithFields; }

    /// The template's fields, when it has a fields file.
    const std::optional<Diagram> &diagram() const { return m_readout.diagram(); }
    /// Whether the Field column is still being worked out on a worker thread.
    bool isClassifying() const { return m_pending > 0; }
    /// The Field column's text at a row of the points table.
    QString fieldOfRow(int row) const;

    /// The classify output of the selected series (its text with a Field column) into path.
    bool writeSeriesWithFields(const QString &path, QString *error = nullptr) const;

private:
    void buildViewMenu();
    void buildExportItem();
    void hover(QPointF canvasPoint);
    void leave();
    /// Brings the index, the titles and the template's fields up to date.
    void refresh();
    /// What an index answers for: the canvas's subviews at one layout, at one size.
    struct IndexKey
    {
        std::uint64_t generation = 0;
        Rect bounds;
        std::size_t views = 0;
        bool operator==(const IndexKey &) const = default;
    };
    IndexKey canvasKey() const;
    /// Drops an index that no longer answers for the canvas and makes a new one: at once on a
    /// small canvas; on a large one the frames are taken a part per turn of the event loop and
    /// indexed on a worker.
    void indexCanvas();
    struct Collecting;
    void collectFrames(std::shared_ptr<Collecting> collecting);
    /// collectFrames at a later turn of the event loop.
    void collectFramesLater(std::shared_ptr<Collecting> collecting, int milliseconds);
    QString currentTemplatePath() const;
    void templateMayHaveChanged();
    void classifySelectedSerie();
    struct Copying;
    /// Copies the next part of the values, then hands them to a worker once all are there.
    void copyValues(std::shared_ptr<Copying> copying);
    void exportSeriesWithFields();
    QStringList titlesOf(const DataPoint &point) const;

    DocumentWindowController &m_window;
    CanvasWidget *m_canvas = nullptr;
    QLabel *m_statusLine = nullptr;
    QPointer<PointsTableModel> m_table;
    CursorReadout m_readout;
    QString m_templatePath;
    std::shared_ptr<const FieldLocator> m_locator;
    unsigned m_seenPicture = ~0u;
    std::optional<QPointF> m_lastHover;
    // The readout's index answers for m_indexed; m_indexingKey is being indexed by m_indexJob.
    std::optional<IndexKey> m_indexed;
    std::optional<IndexKey> m_indexingKey;
    unsigned m_indexJob = 0;
    unsigned m_indexBuilds = 0;

    QAction *m_zoomIn = nullptr;
    QAction *m_zoomOut = nullptr;
    QAction *m_actualSize = nullptr;
    QAction *m_exportWithFields = nullptr;

    // The Field column: the fields of the shown series, for the job that made them.
    const Controller *m_classified = nullptr;
    std::vector<int> m_fields;
    unsigned m_job = 0;
    int m_pending = 0;
};
