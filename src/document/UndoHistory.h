// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "analysis/SeriesCurves.h"
#include "platform/Color.h"
#include "platform/Controls.h"
#include "platform/DecimalNumber.h"
#include "platform/Geometry.h"
#include "series/Controller.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class DataPoint;
class PDFImageRep;

/// A point's own values, as an edit of a cell changes them.
struct PointValues
{
    DataPoint *point = nullptr;
    QString sample;
    DecimalNumber height, top, left, right;
    /// Its frame: an edit of a value leaves the point where it was drawn.
    Rect frame;
};

/// One series as an edit left it. The lists are immutable and shared between the states that
/// hold the same contents: a step that changes one series of a million points costs that
/// series' lists, not a copy of the document.
struct SerieState
{
    Controller *serie = nullptr;
    std::shared_ptr<const std::vector<DataPoint *>> points;
    /// One bit a point, in list order.
    std::shared_ptr<const std::vector<std::uint64_t>> selection;
    /// The list the points were last styled with, when they all share one.
    DataSerie stylingList;
    Controller::Snapshot style;
    QString title;
    QStringList columnNames;
    CurveRequest curves;
};

/// The series controls and what the browser's row shows.
struct ControlsState
{
    Color color, gradientColor;
    double size = 0.0;
    QString sizeText;
    int visible = 0, linked = 0, gradient = 0, gradientType = 0;
    int shape = -1, sorting = -1;
    bool removeEnabled = false;
};

/// The folder and template lists and the canvas's template.
struct TemplateState
{
    std::vector<MenuItem> folders, plots;
    int folder = -1, plot = -1;
    std::shared_ptr<const PDFImageRep> image;
    bool storedTemplateShown = false;
    QString folderTitle, templateTitle;
    QByteArray templatePDF;
};

/// What undo or redo puts back: the series list and every series, the selected row, the
/// controls, the colour counter, and for the edits that change them the template and a point's
/// values.
struct DocumentState
{
    std::vector<SerieState> series;
    int selectedRow = -1;
    int currentColor = 0;
    int currentShape = 0;
    ControlsState controls;
    std::optional<TemplateState> plotTemplate;
    std::vector<PointValues> values;
    /// The canvas's points in drawing order, kept only when that is not the series' order (an
    /// edited height sorts the table but leaves the canvas).
    std::shared_ptr<const std::vector<DataPoint *>> canvasOrder;
    /// The bytes of lists this state holds that no earlier state shares.
    std::size_t freshBytes = 0;
};

/// The undo and redo history of one document: its steps in order, those before the current
/// place done, those after it undone, bounded in count and in memory (oldest dropped first).
/// Series and points that left the document stay alive while a step can bring them back; the
/// history hands them to its releaser once no kept state names them.
class UndoHistory
{
public:
    struct Step
    {
        QString actionName;
        DocumentState before, after;
        /// How many changes the edit counted on its document, undone by undo.
        int changes = 0;
        std::size_t bytes = 0;
    };
    using Releaser =
        std::function<void(std::vector<Controller *> series, std::vector<DataPoint *> points)>;

    static constexpr std::size_t kDefaultStepLimit = 100;
    static constexpr std::size_t kDefaultMemoryLimit = std::size_t(1) << 30;

    UndoHistory() = default;
    UndoHistory(const UndoHistory &) = delete;
    UndoHistory &operator=(const UndoHistory &) = delete;

    void setReleaser(Releaser releaser) { m_release = std::move(releaser); }
    /// At most steps steps and about bytes of memory; oldest steps go first. Zero steps keeps
    /// no history.
    void setLimits(std::size_t steps, std::size_t bytes);
    std::size_t stepLimit() const { return m_stepLimit; }
    std::size_t memoryLimit() const { return m_memoryLimit; }

    /// Records a step done; the steps undone before it can no longer be redone.
    void push(Step step);
    bool canUndo() const { return m_done > 0; }
    bool canRedo() const { return m_done < m_steps.size(); }
    QString undoActionName() const;
    QString redoActionName() const;
    /// The step undo undoes, now counted as undone; nullptr when there is none.
    const Step *undo();
    /// The step redo redoes, now counted as done; nullptr when there is none.
    const Step *redo();
    std::size_t count() const { return m_steps.size(); }
    std::size_t memoryUsed() const { return m_bytes; }
    /// The state the document is in as far as the history knows: the last state recorded or
    /// put back. Captures share lists with it.
    const DocumentState *currentState() const { return m_current.get(); }
    void setCurrentState(DocumentState state);

    /// Forgets every step, releasing what only they held.
    void clear();
    /// The series and points in from that to does not hold, in no particular order.
    static void objectsOnlyIn(const DocumentState &from, const DocumentState &to,
                              std::vector<Controller *> &series, std::vector<DataPoint *> &points);

private:
    void dropOldest();
    void dropUndone();
    void trim();
    void release(const DocumentState &from, const DocumentState &to);

    std::vector<Step> m_steps;
    std::size_t m_done = 0;
    std::size_t m_bytes = 0;
    std::size_t m_stepLimit = kDefaultStepLimit;
    std::size_t m_memoryLimit = kDefaultMemoryLimit;
    std::shared_ptr<DocumentState> m_current;
    Releaser m_release;
};
