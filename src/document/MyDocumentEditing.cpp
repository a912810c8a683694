// SPDX-License-Identifier: GPL-3.0-or-later
#include "MyDocument.h"

#include "platform/Alert.h"
#include "platform/Controls.h"
#include "platform/Document.h"
#include "platform/Event.h"
#include "platform/Parallel.h"
#include "plotview/PDFView.h"
#include "points/DataPoint.h"
#include "series/Controller.h"

#include <algorithm>

void MyDocument::removeFile(Control *)
{
    Controller *serie = selectedSerie();
    // The sheet is window-modal: while one is up the data window takes no second one.
    if (!serie || m_removalSheetUp)
        return;
    m_dataWindow->makeFirstResponder(QStringLiteral("tableView"));
    Alert alert;
    alert.title = QStringLiteral("Warning");
    alert.message =
        QStringLiteral("Do you really want to remove ") + serie->title() + QStringLiteral("?");
    alert.defaultButton = QStringLiteral("Ok");
    alert.alternateButton = QStringLiteral("Cancel");
    m_removalSheetUp = true;
    m_removalAsked = serie;
    AlertPresenter::shared().beginAlertSheet(alert, *m_dataWindow, [this, serie](int returnCode) {
        deleteFileSheetDidEnd(returnCode, serie);
    });
}

void MyDocument::deleteFileSheetDidEnd(int returnCode, Controller *contextInfo)
{
    // The plot window stays live under the sheet: its Delete key may have removed the series
    // asked about (which clears m_removalAsked), and then the selection names another one,
    // which must stay.
    const bool stillThere = m_removalAsked && m_removalAsked == contextInfo;
    m_removalSheetUp = false;
    m_removalAsked = nullptr;
    if (returnCode == AlertDefaultReturn) {
        const auto it = std::find(m_fileArray.begin(), m_fileArray.end(), contextInfo);
        if (stillThere && it != m_fileArray.end()) {
            m_fileBrowser->selectRow(int(it - m_fileArray.begin()), 0);
            performRemoveFile();
        }
        m_plotView->displayNow();
    } else if (returnCode == AlertAlternateReturn) {
        m_dataWindow->makeFirstResponder(QStringLiteral("fileBrowser"));
    }
}

void MyDocument::performRemoveFile()
{
    if (!selectedSerie())
        return;
    const UndoStep step(*this, QStringLiteral("Remove Series"));
    std::vector<char> flagged(m_fileArray.size(), 0);
    flagged[std::size_t(m_fileBrowser->selectedRowInColumn(0))] = 1;
    removeSeries(flagged);
}

int MyDocument::removeSeries(const std::vector<char> &flagged)
{
    // Removing series r selects row r - 1 (row 0 for the first): after a run of removals the
    // last one decides, and its r - 1 is the series kept just before it.
    int removed = 0;
    int row = 0;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < m_fileArray.size(); ++i) {
        Controller *serie = m_fileArray[i];
        if (!flagged[i]) {
            m_fileArray[kept++] = serie;
            continue;
        }
        row = kept == 0 ? 0 : int(kept) - 1;
        ++removed;
        if (m_removalAsked == serie)
            m_removalAsked = nullptr;
        serie->removeAllPoints();
        discardSerie(serie);
    }
    m_fileArray.resize(kept);
    if (removed == 0)
        return 0;

    // The column is read again before a row is chosen: it must not keep the removed rows.
    m_fileBrowser->displayAllColumns();
    m_fileBrowser->loadColumnZero();
    if (m_fileArray.empty()) {
        m_removeButton->setEnabled(false);
        m_tableView->setDataSource(nullptr);
    } else {
        m_fileBrowser->selectRow(row, 0);
    }
    chooseFiles();
    m_tableView->reloadData();
    drawFiles();
    m_plotWindow->orderFront();
    for (int i = 0; i < removed; ++i)
        updateChangeCount(ChangeKind::Done);
    return removed;
}

std::vector<DataPoint *> MyDocument::takeSelectedPoints(Controller &serie)
{
    std::vector<DataPoint *> taken;
    takeSelectedPoints(serie, [&taken](DataPoint *point) { taken.push_back(point); });
    return taken;
}

void MyDocument::takeSelectedPoints(Controller &serie, const std::function<void(DataPoint *)> &take)
{
    auto &points = serie.dataArray();
    const std::size_t n = points.size();
    // One pass: erasing points one at a time is quadratic at 10^6 points. The points lie far
    // apart in memory: asking for the next ones ahead keeps the pass from waiting on each.
    constexpr std::size_t kAhead = 8;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (i + kAhead < n)
            __builtin_prefetch(points[i + kAhead]);
        DataPoint *point = points[i];
        if (point->isSelected())
            take(point);
        else
            points[kept++] = point;
    }
    points.resize(kept);
}

void MyDocument::keyDown(const Event &event)
{
    if (event.characters == Event::deleteKeyCharacters())
        removeFile();
}

void MyDocument::deleteSelectedFiles()
{
    const UndoStep step(*this, QStringLiteral("Delete Points"));
    std::vector<DataPoint *> deleted;
    std::vector<char> emptied(m_fileArray.size(), 0);
    bool shortened = false;
    for (std::size_t i = 0; i < m_fileArray.size(); ++i) {
        Controller &serie = *m_fileArray[i];
        std::vector<DataPoint *> taken = takeSelectedPoints(serie);
        if (serie.dataArray().empty()) {
            emptied[i] = 1;
        } else if (!taken.empty()) {
            // The series keeps its order and places; only its list, gradient and icon follow.
            serie.applyStoredStyle();
            shortened = true;
        }
        deleted.insert(deleted.end(), taken.begin(), taken.end());
    }
    discardPoints(deleted);
    removeSeries(emptied);
    m_tableView->reloadData();
    if (shortened)
        updateChangeCount(ChangeKind::Done);
}

void MyDocument::drawFiles(Control *)
{
    for (Controller *serie : m_fileArray)
        serie->drawData();
    m_plotView->setNeedsDisplay(true);
}

void MyDocument::chooseFiles()
{
    Controller *s = selectedSerie();
    if (!s)
        return;
    m_tableView->setDataSource(s);
    s->setColumnNames();
    m_sizeSlider->setFloatValue(s->factor());
    m_isVisibleButton->setState(s->isDrawned());
    m_isLinkedButton->setState(s->isLinked() ? Button::OnState : Button::OffState);
    m_gradientButton->setState(s->hasGradient() ? Button::OnState : Button::OffState);
    m_gradientTypeButton->setState(s->usesIncreasingColumn() ? Button::OnState : Button::OffState);
    m_pointShape->selectItemAtIndex(s->shape());
    m_sortButton->selectItemAtIndex(s->sorting());
    m_colorWell->setColor(s->color());
    m_gradientColorWell->setColor(s->gradientColor());
    m_sizeField->setFloatValue(m_sizeSlider->floatValue());
}

void MyDocument::changeFileName()
{
    Controller *s = selectedSerie();
    if (!s)
        return;
    m_serieNameField->setStringValue(s->title());
    m_namePanel->makeKeyAndOrderFront();
}

void MyDocument::changeName(Control *)
{
    Controller *s = selectedSerie();
    if (!s)
        return;
    const UndoStep step(*this, QStringLiteral("Rename Series"));
    s->setTitle(m_serieNameField->stringValue());
    // The series list shows the new name at once, not when a row is next chosen.
    m_fileBrowser->displayAllColumns();
    m_namePanel->orderOut();
    m_dataWindow->makeKeyAndOrderFront();
    m_plotView->setNeedsDisplay(true);
    updateChangeCount(ChangeKind::Done);
}

void MyDocument::sortData(Control *)
{
    Controller *s = selectedSerie();
    if (!s)
        return;
    const UndoStep step(*this, QStringLiteral("Change Sort Order"));
    s->sortData();
    updateGraphic();
}

QString MyDocument::styleActionName(const Control *sender) const
{
    const std::pair<const Control *, const char *> names[] = {
        {m_colorWell, "Change Color"},         {m_gradientColorWell, "Change Gradient Color"},
        {m_gradientButton, "Change Gradient"}, {m_gradientTypeButton, "Change Gradient Type"},
        {m_pointShape, "Change Shape"},        {m_sizeSlider, "Change Size"},
        {m_sizeField, "Change Size"},          {m_isVisibleButton, "Change Visibility"},
        {m_isLinkedButton, "Change Links"},    {m_sortButton, "Change Sort Order"},
    };
    for (const auto &[control, name] : names)
        if (sender && sender == control)
            return QString::fromLatin1(name);
    return QStringLiteral("Change Style");
}

void MyDocument::updateGraphic(Control *sender)
{
    Controller *s = selectedSerie();
    if (!s)
        return;
    const UndoStep step(*this, styleActionName(sender));
    m_sizeField->setFloatValue(m_sizeSlider->floatValue());
    s->updateGraphicState();
    drawFiles();
    m_plotWindow->orderFront();
    m_fileBrowser->displayAllColumns();
    updateChangeCount(ChangeKind::Done);
    m_plotView->setNeedsDisplay(true);
}

void MyDocument::updateSize(Control *)
{
    const UndoStep step(*this, QStringLiteral("Change Size"));
    m_sizeSlider->setFloatValue(m_sizeField->floatValue());
    updateGraphic();
}
