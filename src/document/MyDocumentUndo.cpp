// SPDX-License-Identifier: GPL-3.0-or-later
// The document's undo history: recording each edit as a step, and putting a step's state back.
#include "MyDocument.h"

#include "Preferences.h"
#include "UndoHistory.h"
#include "platform/Controls.h"
#include "platform/NotificationCenter.h"
#include "platform/Parallel.h"
#include "platform/Prefetch.h"
#include "platform/UserDefaults.h"
#include "plotview/PDFImageRep.h"
#include "plotview/PDFView.h"
#include "points/DataPoint.h"
#include "series/Controller.h"

#include <algorithm>
#include <atomic>
#include <new>
#include <utility>

namespace {

// Gives null both for a missing state and for a series the state does not list. captureState then
// has nothing to share with, and restoreState takes the series as one to restyle.
const SerieState *stateOf(const DocumentState *state, const Controller *serie)
{
    if (!state)
        return nullptr;
    for (const SerieState &s : state->series)
        if (s.serie == serie)
            return &s;
    return nullptr;
}

// The initialiser follows the order of the PointValues fields, so a reordered struct needs this
// list reordered with it.
PointValues valuesOf(DataPoint *point)
{
    return PointValues{point,         point->sample(), point->height(), point->top(),
                       point->left(), point->right(),  point->frame()};
}

// Leaves the saved frame out: restoreState sets it later, once restorePoints has run.
void applyValues(const PointValues &v)
{
    v.point->setSample(v.sample);
    v.point->setHeight(v.height);
    v.point->setTop(v.top);
    v.point->setLeft(v.left);
    v.point->setRight(v.right);
}

// Points handled per parallel part. It must stay a multiple of 64, because captureState divides it
// into whole selection words: 65536 / 64 = 1024 words a part.
constexpr std::size_t kPart = 65536;

} // namespace

// A scope guard: the step opens here and closes in the destructor, so an early return or an
// exception still balances m_undoDepth. It keeps a reference, so the document must outlive it.
MyDocument::UndoStep::UndoStep(MyDocument &document, const QString &actionName, bool withTemplate)
    : m_document(document)
{
    m_document.beginUndoStep(actionName, withTemplate);
}

MyDocument::UndoStep::~UndoStep()
{
    m_document.endUndoStep();
}

// Opens the outer step without a name, which lets the first named step inside the group supply
// one.
void MyDocument::beginUndoGrouping()
{
    beginUndoStep(QString(), false);
}

void MyDocument::endUndoGrouping()
{
    endUndoStep();
}

// True from the start of the outermost step until its end takes m_undoBefore, provided the state
// could be captured. discardSerie and discardPoints rely on it to know whether a saved state still
// names what they are given.
bool MyDocument::recordingUndoStep() const
{
    return m_undoDepth > 0 && m_undoBefore != nullptr;
}

// Leaves m_undoDepth alone, so the matching endUndoStep is still due; it finds no earlier state
// and returns without adding a step.
void MyDocument::abandonUndoStep()
{
    // What the edit removed so far stays allocated: releasing what a state still names is worse.
    m_undoBefore.reset();
    forgetUndoHistory();
}

// Steps nest by counting. The outermost call captures the state and settles withTemplate; inner
// calls raise the depth and may fill in a name that is still empty.
void MyDocument::beginUndoStep(const QString &actionName, bool withTemplate)
{
    ++m_archiveRevision;
    if (m_undoDepth++ > 0) {
        if (m_undoActionName.isEmpty())
            m_undoActionName = actionName;
        return;
    }
    m_undoActionName = actionName;
    m_undoWithTemplate = withTemplate;
    m_undoBefore.reset();
    // The depth is already raised here, so begin and end stay balanced while recording is off.
    if (!m_recordsUndo)
        return;
    try {
        m_undoBefore = std::make_unique<DocumentState>(captureState(withTemplate, true));
        // Read together with the state, so that endUndoStep can tell how many changes the edit
        // counted.
        m_undoChangesBefore = changeCount();
    } catch (const std::bad_alloc &) {
        // Without room for the state the edit goes ahead unrecorded, and the history, which
        // could not undo past it, is forgotten.
        m_undoBefore.reset();
    }
}

// Closes one level. At the outermost level it captures the state after the edit and either pushes
// a step or, if nothing was counted as a change, releases what the edit dropped.
void MyDocument::endUndoStep()
{
    ++m_archiveRevision;
    // Known only right after the edit that made it: an enclosing step's end comes later.
    const Controller *cleared = std::exchange(m_undoClearedSerie, nullptr);
    // A call without an open step is ignored, and inner levels stop here. After begin, begin, end
    // the depth is 1 and the step remains open.
    if (m_undoDepth == 0 || --m_undoDepth > 0)
        return;
    // Moving the state out makes recordingUndoStep false for the remainder of this method.
    std::unique_ptr<DocumentState> before = std::move(m_undoBefore);
    if (!before)
        return;
    // If the count was 5 at the start and is 7 now, the step holds 2, and undo reports two undone
    // changes for it.
    const int changes = changeCount() - m_undoChangesBefore;
    try {
        DocumentState after = captureState(m_undoWithTemplate, false, cleared);
        // Kept as the earlier template state of the next template step, whose pop-ups will already
        // have changed when it begins.
        if (after.plotTemplate)
            m_shownTemplate = std::make_unique<TemplateState>(*after.plotTemplate);
        if (changes == 0) {
            // Nothing counted as a change: no step, and whatever the edit let go goes now.
            std::vector<Controller *> series;
            std::vector<DataPoint *> points;
            // Collects the series and points that the earlier state names and the later one does
            // not; without a step to bring them back, they can be deleted.
            UndoHistory::objectsOnlyIn(*before, after, series, points);
            releaseRemoved(std::move(series), std::move(points));
            m_undoHistory->setCurrentState(std::move(after));
            return;
        }
        // The step takes over both states. Series and points removed by the edit stay allocated,
        // as the earlier state still points to them.
        UndoHistory::Step step;
        step.actionName = m_undoActionName;
        step.before = std::move(*before);
        step.after = std::move(after);
        step.changes = changes;
        m_undoHistory->push(std::move(step));
        if (m_changeHandler)
            m_changeHandler();
    } catch (const std::bad_alloc &) {
        // The edit itself stands; what is lost is the ability to undo it and the steps before it.
        forgetUndoHistory();
    }
}

void MyDocument::forgetUndoHistory()
{
    m_undoHistory->clear();
}

// Builds a full picture of the document, but shares the point lists and selections that equal
// those of the history's current state. freshBytes adds up the lists that had to be made anew, so
// a small edit on a large document counts for little.
DocumentState MyDocument::captureState(bool withTemplate, bool before,
                                       const Controller *cleared) const
{
    DocumentState state;
    const DocumentState *last = m_undoHistory->currentState();
    state.series.reserve(m_fileArray.size());
    for (Controller *serie : m_fileArray) {
        SerieState s;
        s.serie = serie;
        const SerieState *previous = stateOf(last, serie);
        const std::vector<DataPoint *> &points = serie->dataArray();
        const std::size_t n = points.size();
        // For the series named as cleared the points are not visited: its selection is written as
        // zeros and the first point's styling list is taken for the whole series. The caller must
        // name a series for which both hold.
        if (serie == cleared && n > 0) {
            // The styling list is the points' list itself: one list serves both.
            s.stylingList = points[0]->dataSerie();
            // Equal lists are stored once, under two shared pointers, and the second list is
            // counted below only when it is separate.
            if (*s.stylingList == points)
                s.points = s.stylingList;
            else
                s.points = std::make_shared<const std::vector<DataPoint *>>(points);
            s.selection = std::make_shared<const std::vector<std::uint64_t>>((n + 63) / 64, 0);
            state.freshBytes +=
                n * sizeof(DataPoint *) + s.selection->size() * sizeof(std::uint64_t);
            if (s.points != s.stylingList)
                state.freshBytes += n * sizeof(DataPoint *);
            s.style = serie->snapshot();
            s.title = serie->title();
            s.columnNames = serie->columnNames();
            s.curves = serie->curveRequest();
            state.series.push_back(std::move(s));
            continue;
        }
        // Compares contents and not just sizes, since a reordered list has to be stored again.
        if (previous && previous->points && *previous->points == points) {
            s.points = previous->points;
        } else {
            s.points = std::make_shared<const std::vector<DataPoint *>>(points);
            state.freshBytes += n * sizeof(DataPoint *);
        }
        // Selection and the styling list in one pass over the points, on every core.
        std::vector<std::uint64_t> bits((n + 63) / 64, 0);
        // The first point's styling list is the one the others are compared with. It is null for
        // an empty series, which then stores no styling list.
        const std::vector<DataPoint *> *styling = n ? points[0]->dataSerie().get() : nullptr;
        // Parts running at the same time may clear this flag, hence the atomic. It goes from true
        // to false and not back, so the order in which parts finish does not matter.
        std::atomic<bool> shared = true;
        Parallel::forParts(bits.size(), kPart / 64,
                           [&](std::size_t, std::size_t first, std::size_t end) {
                               // Whole words a part: no two threads write one.
                               bool same = true;
                               for (std::size_t w = first; w < end; ++w) {
                                   std::uint64_t word = 0;
                                   // The last word may be partly filled. With 70 points there are
                                   // two words, and the second covers points 64 to 69.
                                   const std::size_t last = std::min(n, (w + 1) * 64);
                                   for (std::size_t i = w * 64; i < last; ++i) {
                                       if (i + kPrefetchAhead < n)
                                           prefetchWhole(points[i + kPrefetchAhead]);
                                       const DataPoint *p = points[i];
                                       // Point 69 lands in word 1 at bit 5, because 69 & 63 is 5.
                                       word |= std::uint64_t(p->checkSelected()) << (i & 63);
                                       same = same && p->dataSerie().get() == styling;
                                   }
                                   bits[w] = word;
                               }
                               // Each part gathers its answer in a local first, so the shared flag
                               // is touched at most once a part.
                               if (!same)
                                   shared = false;
                           });
        if (previous && previous->selection && *previous->selection == bits) {
            s.selection = previous->selection;
        } else {
            // Counted before the move below, which takes the words out of bits.
            state.freshBytes += bits.size() * sizeof(std::uint64_t);
            s.selection = std::make_shared<const std::vector<std::uint64_t>>(std::move(bits));
        }
        // When points of one series have different styling lists, stylingList stays null.
        if (shared && styling) {
            s.stylingList = points[0]->dataSerie();
            if (!previous || previous->stylingList.get() != styling)
                state.freshBytes += styling->size() * sizeof(DataPoint *);
        }
        s.style = serie->snapshot();
        s.title = serie->title();
        s.columnNames = serie->columnNames();
        s.curves = serie->curveRequest();
        state.series.push_back(std::move(s));
    }
    // Must follow the loop above: it compares the canvas with the point lists just stored in the
    // state.
    captureCanvasOrder(state, last);
    state.selectedRow = m_fileBrowser->selectedRowInColumn(0);
    state.currentColor = m_currentColor;
    state.currentShape = m_currentShape;
    ControlsState &c = state.controls;
    c.color = m_colorWell->color();
    c.gradientColor = m_gradientColorWell->color();
    c.size = m_sizeSlider->doubleValue();
    c.sizeText = m_sizeField->stringValue();
    c.visible = m_isVisibleButton->state();
    c.linked = m_isLinkedButton->state();
    c.gradient = m_gradientButton->state();
    c.gradientType = m_gradientTypeButton->state();
    c.shape = m_pointShape->indexOfSelectedItem();
    c.sorting = m_sortButton->indexOfSelectedItem();
    c.removeEnabled = m_removeButton->isEnabled();
    if (withTemplate && before && m_shownTemplate) {
        // The lists changed before their action came: what was shown is what the last
        // template step, or the set-up, left.
        state.plotTemplate = *m_shownTemplate;
    } else if (withTemplate) {
        TemplateState t;
        t.folders = m_folderPopUp->itemArray();
        t.folder = m_folderPopUp->indexOfSelectedItem();
        t.plots = m_plotPopUp->itemArray();
        t.plot = m_plotPopUp->indexOfSelectedItem();
        // The state owns a copy, so it does not depend on how long the view keeps its image.
        if (const PDFImageRep *shown = m_plotView->PDFRepImage())
            t.image = shown->copy();
        // Stored as a yes or no, not as a pointer: restoring shows another copy, and the pointer
        // is then taken anew from the view.
        t.storedTemplateShown =
            m_storedTemplateShown && m_storedTemplateShown == m_plotView->PDFRepImage();
        t.folderTitle = m_plotWindowArray.folderTitle;
        t.templateTitle = m_plotWindowArray.templateTitle;
        t.templatePDF = m_plotWindowArray.templatePDF;
        state.plotTemplate = std::move(t);
    }
    // Set during a value edit. Both the earlier and the later state pick up the point's numbers,
    // since it is cleared after the step has ended.
    if (m_editedPoint)
        state.values.push_back(valuesOf(m_editedPoint));
    return state;
}

// Saves an explicit drawing order only if the canvas departs from series order. With series
// holding A, B and C, the subviews A, legend, B, C need no list, while B, A, C are stored as such.
// A null canvasOrder therefore means series order.
void MyDocument::captureCanvasOrder(DocumentState &state, const DocumentState *last) const
{
    // Sorted by address for the binary search; the view's own legend list keeps its order.
    std::vector<const View *> legend(m_plotView->legendSubviewArray().begin(),
                                     m_plotView->legendSubviewArray().end());
    std::sort(legend.begin(), legend.end());
    const auto isLegend = [&legend](const View *v) {
        return !legend.empty() && std::binary_search(legend.begin(), legend.end(), v);
    };
    const std::vector<View *> &subviews = m_plotView->subviews();
    std::size_t at = 0;
    bool inOrder = true;
    for (std::size_t s = 0; inOrder && s < state.series.size(); ++s)
        for (DataPoint *point : *state.series[s].points) {
            // Legend views may stand between points without spoiling the order.
            while (at < subviews.size() && isLegend(subviews[at]))
                ++at;
            if (at == subviews.size() || subviews[at] != point) {
                inOrder = false;
                break;
            }
            ++at;
        }
    // After the last point only legend views may follow. Any other leftover view means the canvas
    // is not simply the series in order.
    while (inOrder && at < subviews.size())
        inOrder = isLegend(subviews[at++]);
    if (inOrder)
        return;
    std::vector<DataPoint *> order;
    order.reserve(subviews.size());
    for (View *v : subviews)
        if (!isLegend(v))
            if (auto *point = dynamic_cast<DataPoint *>(v))
                order.push_back(point);
    if (last && last->canvasOrder && *last->canvasOrder == order) {
        state.canvasOrder = last->canvasOrder;
    } else {
        state.freshBytes += order.size() * sizeof(DataPoint *);
        state.canvasOrder = std::make_shared<const std::vector<DataPoint *>>(std::move(order));
    }
}

// Ignored while a step is open, since restoring then would change the document under a
// half-recorded edit.
void MyDocument::undo(Control *)
{
    ++m_archiveRevision;
    if (m_undoDepth > 0)
        return;
    const DocumentState *now = m_undoHistory->currentState();
    const UndoHistory::Step *step = m_undoHistory->undo();
    if (!step)
        return;
    // The state last set as current is the best account of what is on screen; the step's later
    // state serves when there is none.
    restoreState(now ? *now : step->after, step->before);
    // Later captures compare with this state, so they can share its lists.
    m_undoHistory->setCurrentState(step->before);
    // Repeated as many times as the edit counted changes, to take the document's change count back
    // by the same number.
    for (int i = 0; i < step->changes; ++i)
        updateChangeCount(ChangeKind::Undone);
    if (m_changeHandler)
        m_changeHandler();
}

// The mirror of undo: it restores the step's later state, falls back on the earlier one as the
// starting point, and counts the changes as done again.
void MyDocument::redo(Control *)
{
    ++m_archiveRevision;
    if (m_undoDepth > 0)
        return;
    const DocumentState *now = m_undoHistory->currentState();
    const UndoHistory::Step *step = m_undoHistory->redo();
    if (!step)
        return;
    restoreState(now ? *now : step->before, step->after);
    m_undoHistory->setCurrentState(step->after);
    for (int i = 0; i < step->changes; ++i)
        updateChangeCount(ChangeKind::Done);
    if (m_changeHandler)
        m_changeHandler();
}

// A step named "Edit Value" gives "Undo Edit Value"; an empty name gives plain "Undo".
QString MyDocument::undoMenuItemTitle() const
{
    const QString name = m_undoHistory->undoActionName();
    return name.isEmpty() ? QStringLiteral("Undo") : QStringLiteral("Undo ") + name;
}

QString MyDocument::redoMenuItemTitle() const
{
    const QString name = m_undoHistory->redoActionName();
    return name.isEmpty() ? QStringLiteral("Redo") : QStringLiteral("Redo ") + name;
}

// Works in a fixed order: clear the canvas if needed, put back lists and styles, then values, then
// selection and drawing, and finally the browser, table and controls. The state being left is used
// to find out what really differs.
void MyDocument::restoreState(const DocumentState &from, const DocumentState &to)
{
    // The series list or a series' points change: every point leaves the canvas and the points
    // of to come back in series order, as drawing the series after an edit leaves them.
    bool rebuild = m_fileArray.size() != to.series.size() || to.canvasOrder ||
                   from.canvasOrder != to.canvasOrder;
    // The sizes are equal whenever this loop runs, so one index suits both lists.
    for (std::size_t i = 0; !rebuild && i < to.series.size(); ++i)
        rebuild = m_fileArray[i] != to.series[i].serie ||
                  m_fileArray[i]->dataArray() != *to.series[i].points;
    if (rebuild)
        m_plotView->removeAllSubviews();

    // Filled in the first pass over the series and used in the second, after the saved values are
    // in place.
    std::vector<char> restyle(to.series.size(), 0);
    std::vector<Controller *> series;
    series.reserve(to.series.size());
    for (std::size_t i = 0; i < to.series.size(); ++i) {
        const SerieState &s = to.series[i];
        Controller *serie = s.serie;
        const SerieState *was = stateOf(&from, serie);
        const bool listed =
            std::find(m_fileArray.begin(), m_fileArray.end(), serie) != m_fileArray.end();
        const bool changedList = serie->dataArray() != *s.points;
        // A series that was not listed counts as changed, since edits made while it was away did
        // not reach its points.
        restyle[i] = !listed || !was || changedList || !(serie->snapshot() == s.style) ||
                     was->stylingList.get() != s.stylingList.get();
        bool valuesChange = false;
        // Looks in both states, so a series is also caught when just one of them holds values for
        // its points.
        for (const DocumentState *state : {&from, &to})
            for (const PointValues &v : state->values)
                if (std::find(s.points->begin(), s.points->end(), v.point) != s.points->end())
                    valuesChange = true;
        if (valuesChange) {
            restyle[i] = 1;
            // Its curves are made again from the values put back.
            serie->noteCompositionEdit();
        }
        if (changedList)
            serie->dataArray() = *s.points;
        serie->setSnapshot(s.style);
        serie->setTitle(s.title);
        serie->changeColumnNames(s.columnNames);
        serie->setCurveRequest(s.curves);
        series.push_back(serie);
    }
    // Replaced after the loop, because the search for listed series above needs the old list.
    m_fileArray = std::move(series);
    for (const PointValues &v : to.values)
        applyValues(v);

    for (std::size_t i = 0; i < to.series.size(); ++i) {
        const SerieState &s = to.series[i];
        // Runs after the values are applied, so points are restyled with their restored numbers.
        s.serie->restorePoints(*s.selection, restyle[i], s.stylingList);
        // Without a stored order, the points return series by series. With one, they wait for the
        // single call further down.
        if (rebuild && !to.canvasOrder)
            m_plotView->addSubviews(s.serie->dataArray());
    }
    // Put back where it was drawn, which its values alone do not say.
    for (const PointValues &v : to.values)
        v.point->setFrame(v.frame);
    if (rebuild && to.canvasOrder)
        m_plotView->addSubviews(*to.canvasOrder);
    // The legend views were taken off with the rest; added last, they come after the points in the
    // subview list.
    if (rebuild)
        m_plotView->addSubviews(m_plotView->legendSubviewArray());

    // Drops a pending removal whose series is no longer in the document.
    if (m_removalAsked &&
        std::find(m_fileArray.begin(), m_fileArray.end(), m_removalAsked) == m_fileArray.end())
        m_removalAsked = nullptr;
    m_fileBrowser->loadColumnZero();
    m_fileBrowser->selectRow(to.selectedRow, 0);
    m_fileBrowser->displayAllColumns();
    Controller *shown = selectedSerie();
    m_tableView->setDataSource(shown);
    if (shown)
        shown->setColumnNames();
    m_tableView->reloadData();

    const ControlsState &c = to.controls;
    m_colorWell->setColor(c.color);
    m_gradientColorWell->setColor(c.gradientColor);
    m_sizeSlider->setDoubleValue(c.size);
    m_sizeField->setStringValue(c.sizeText);
    m_isVisibleButton->setState(c.visible);
    m_isLinkedButton->setState(c.linked);
    m_gradientButton->setState(c.gradient);
    m_gradientTypeButton->setState(c.gradientType);
    m_pointShape->selectItemAtIndex(c.shape);
    m_sortButton->selectItemAtIndex(c.sorting);
    m_removeButton->setEnabled(c.removeEnabled);
    // A control changes before it sends its action, so the state before a style edit holds the
    // new value: the controls show the selected series' own style, as choosing its row does.
    chooseFiles();
    // Set after chooseFiles, so that the saved colour and shape are the values that remain.
    m_currentColor = to.currentColor;
    m_currentShape = to.currentShape;

    // States of steps that did not concern the template hold none, and the pop-ups and the plot
    // image are then left as they are.
    if (to.plotTemplate) {
        const TemplateState &t = *to.plotTemplate;
        m_shownTemplate = std::make_unique<TemplateState>(t);
        m_folderPopUp->removeAllItems();
        for (const MenuItem &item : t.folders)
            m_folderPopUp->addItem(item);
        m_folderPopUp->selectItemAtIndex(t.folder);
        m_plotPopUp->removeAllItems();
        for (const MenuItem &item : t.plots)
            m_plotPopUp->addItem(item);
        m_plotPopUp->selectItemAtIndex(t.plot);
        m_plotView->setPDFRepImage(t.image.get());
        // Read back after setPDFRepImage, so the pointer matches the image the view now holds.
        m_storedTemplateShown = t.storedTemplateShown ? m_plotView->PDFRepImage() : nullptr;
        m_plotWindowArray.folderTitle = t.folderTitle;
        m_plotWindowArray.templateTitle = t.templateTitle;
        m_plotWindowArray.templatePDF = t.templatePDF;
    }
    m_plotView->setNeedsDisplay(true);
}

// The point is noted before the step begins, because beginUndoStep captures its old values at
// once. Inside an open step the earlier state already exists, so no point is noted; a row out of
// range notes none either.
void MyDocument::serieWillEditValue(Controller &serie, int row)
{
    if (m_undoDepth == 0 && row >= 0 && row < int(serie.dataArray().size()))
        m_editedPoint = serie.dataArray()[std::size_t(row)];
    beginUndoStep(QStringLiteral("Edit Value"), false);
}

// Ends the step first, as the later state still needs the edited point, and forgets the point once
// no step is open.
void MyDocument::serieDidEditValue(Controller &, int)
{
    endUndoStep();
    if (m_undoDepth == 0)
        m_editedPoint = nullptr;
}

// The caller must pass objects that no kept state names any more, as they are deleted here for
// good.
void MyDocument::releaseRemoved(std::vector<Controller *> series, std::vector<DataPoint *> points)
{
    for (Controller *serie : series) {
        // Its list may name points that another series holds now: those are not its own.
        serie->dataArray().clear();
        // Detached before the delete, or the table would keep a pointer to a freed series.
        if (m_tableView && m_tableView->dataSource() == serie)
            m_tableView->setDataSource(nullptr);
        delete serie;
    }
    deletePoints(points);
}

// During a recorded step this does nothing: the earlier state still names the series, and the
// history decides later when it goes.
void MyDocument::discardSerie(Controller *serie)
{
    if (recordingUndoStep())
        return;
    serie->removeAllPoints();
    delete serie;
}

// During a recorded step the caller's vector is left as it was; otherwise it comes back empty.
void MyDocument::discardPoints(std::vector<DataPoint *> &points)
{
    if (!recordingUndoStep())
        deletePoints(points);
}

void MyDocument::deletePoints(std::vector<DataPoint *> &points)
{
    // Done one after another, before the parallel part, because taking a view off changes the list
    // of its shared parent.
    for (DataPoint *point : points)
        point->removeFromSuperview();
    // Off every canvas and out of every list, they touch nothing shared: release on all cores.
    Parallel::forParts(points.size(), 65536,
                       [&points](std::size_t, std::size_t first, std::size_t last) {
                           for (std::size_t i = first; i < last; ++i)
                               delete points[i];
                       });
    // The pointers are dangling by now, so the caller gets an empty list.
    points.clear();
}

// Call once the set-up is complete: the template shown at that moment becomes the earlier state
// for the first template step. Calling it again does not add a second observer.
void MyDocument::startRecordingUndo()
{
    readUndoLimits();
    // Bounds changed in the preferences reach the open documents too.
    if (!m_undoLimitsObserver)
        m_undoLimitsObserver = NotificationCenter::defaultCenter().addObserver(
            Preferences::kUndoLimitsNotification, nullptr,
            [this](const Notification &) { readUndoLimits(); });
    m_shownTemplate = std::make_unique<TemplateState>(*captureState(true, false).plotTemplate);
    // Set last, so a failed capture above leaves recording off.
    m_recordsUndo = true;
}

void MyDocument::stopRecordingUndo()
{
    m_recordsUndo = false;
    forgetUndoHistory();
}

void MyDocument::readUndoLimits()
{
    const UserDefaults &defaults = UserDefaults::standardUserDefaults();
    const std::size_t steps =
        std::size_t(Preferences::wholeNumber(defaults, Preferences::kUndoSteps));
    // Capped at 2^40 MiB so that the shift below gives at most 2^60 bytes and cannot overflow 64
    // bits. A setting of 512 becomes 536870912 bytes.
    const std::size_t mib = std::size_t(std::min<qint64>(
        Preferences::wholeNumber(defaults, Preferences::kUndoMemoryMiB), qint64(1) << 40));
    m_undoHistory->setLimits(steps, mib << 20);
}
