// SPDX-License-Identifier: GPL-3.0-or-later
#include "TXTParser.h"

#include "DataSetReceiver.h"
#include "TXTReader.h"
#include "platform/Alert.h"
#include "platform/InputFile.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "points/DataPoint.h"
#include "series/Controller.h"

#include <QFileInfo>

#include <algorithm>
#include <memory>
#include <new>

// Takes one import from raw text to a data set. The bytes are decoded into m_captionString, the
// header's fields fill five pop-ups, and the import button has the choice checked before the rows
// are read and handed to the receiver. Preview, notices and import all read that same text with an
// assignment taken afresh from the pop-ups. The sheet has to be up before prepareData runs,
// because its failure paths end the sheet.
const QString TXTParser::kImportedFileFromDrag = QStringLiteral("importedFileFromDrag");
const QString TXTParser::kZerosKey = QStringLiteral("zeros");
// Serves as the title of the last pop-up entry and as the mark of an empty slot, which is
// recognised by this title and not by its index.
const QString TXTParser::kNone = QStringLiteral("None");

namespace {

// The values index the array in pop(), the rows of defaults in offerColumns, Assignment::columns
// and the column names of the data set, so the order must agree in all of them and the numbers
// must run on from 0 without a gap.
enum Slot
{
    SampleSlot,
    HeightSlot,
    TopSlot,
    LeftSlot,
    RightSlot
};

Alert badDataFileAlert()
{
    Alert alert;
    alert.title = QStringLiteral("Bad data file!");
    alert.message = QStringLiteral(
        "You need at least three numeric columns in your text file, seperated by tab");
    alert.defaultButton = QStringLiteral("Ok");
    return alert;
}

Alert rowsBeyondRangeAlert(std::size_t rows)
{
    Alert alert;
    alert.title = QStringLiteral("Some rows were left out");
    alert.message =
        (rows == 1 ? QStringLiteral("1 row has") : QStringLiteral("%1 rows have").arg(rows)) +
        QStringLiteral(" a component beyond the single-precision range (about 3.4e38), which no "
                       "composition can hold; such rows are left out, as rows with a negative "
                       "component are.");
    alert.defaultButton = QStringLiteral("Ok");
    return alert;
}

Alert badSelectionAlert()
{
    Alert alert;
    alert.style = Alert::Style::Critical;
    alert.title = QStringLiteral("Bad selection");
    alert.message = QStringLiteral("You must select values for each component of the triangle");
    alert.defaultButton = QStringLiteral("Ok");
    return alert;
}

// The buttons pair with independantSheetDidEnd: the default one goes on with the import, the other
// one ends it, and the alternate one just closes the alert and leaves the sheet open for a new
// choice.
Alert independenceAlert()
{
    Alert alert;
    alert.style = Alert::Style::Critical;
    alert.title = QStringLiteral("Warning");
    alert.message = QStringLiteral("You selected non-independant parameters for your components. "
                                   "Do you really want to continue?");
    alert.defaultButton = QStringLiteral("Yes");
    alert.alternateButton = QStringLiteral("Change selection");
    alert.otherButton = QStringLiteral("Cancel import");
    return alert;
}

// A table too large for the memory left: the document keeps what it had.
Alert outOfMemoryAlert(const QString &title)
{
    Alert alert;
    alert.style = Alert::Style::Critical;
    alert.title = QStringLiteral("Not enough memory");
    alert.message = QStringLiteral("There is not enough memory to import \"%1\". Nothing was "
                                   "imported; close other documents or programs, or import a "
                                   "smaller table.")
                        .arg(title);
    alert.defaultButton = QStringLiteral("Ok");
    return alert;
}

} // namespace

TXTSheet::TXTSheet()
{
    txtPanel.title = QStringLiteral("Import");
    firstRowMatrix.setCellTags({0, 1});
    removeZeroMatrix.setCellTags({0, 1, 2});
    importButton.setTitle(QStringLiteral("Import"));
    cancelButton.setTitle(QStringLiteral("Cancel"));
}

// The importer keeps pointers to the sheet's controls, so the sheet must stay alive while the
// importer is used. The actions capture this, so none may fire once the importer is gone.
TXTParser::TXTParser(TXTSheet &sheet)
    : m_txtPanel(&sheet.txtPanel), m_samplePop(&sheet.samplePop), m_heightPop(&sheet.heightPop),
      m_topPop(&sheet.topPop), m_leftPop(&sheet.leftPop), m_rightPop(&sheet.rightPop),
      m_removeZeroMatrix(&sheet.removeZeroMatrix), m_firstRowMatrix(&sheet.firstRowMatrix)
{
    sheet.firstRowMatrix.setAction([this](Control &sender) { toggleFirstRawIsName(sender); });
    sheet.removeZeroMatrix.setAction([this](Control &sender) { toggleRemoveZeros(sender); });
    sheet.importButton.setAction([this](Control &sender) { parseTXT(&sender); });
    sheet.cancelButton.setAction([this](Control &sender) { cancelInclude(&sender); });
}

TXTParser::~TXTParser() = default;

AlertPresenter &TXTParser::alerts() const
{
    return m_alertPresenter ? *m_alertPresenter : AlertPresenter::shared();
}

// The slot indexes the array directly and must lie in 0 to 4.
PopUpButton *TXTParser::pop(int slot) const
{
    PopUpButton *const pops[] = {m_samplePop, m_heightPop, m_topPop, m_leftPop, m_rightPop};
    return pops[slot];
}

void TXTParser::awakeFromNib()
{
    m_captionString.clear();
    m_titleString.clear();
    UserDefaults &defaults = UserDefaults::standardUserDefaults();
    // The default is written only when the key is missing, so a mode chosen earlier survives.
    if (!defaults.hasKey(kZerosKey))
        defaults.setObject(0, kZerosKey);
    m_removeZeros = storedRemoveZeros(defaults);
    m_removeZeroMatrix->selectCellWithTag(m_removeZeros);
    m_rowName = true;
}

int TXTParser::storedRemoveZeros(const UserDefaults &defaults)
{
    // The store hands integers back as text once written to disk.
    bool ok = false;
    const int mode = defaults.objectForKey(kZerosKey).toString().toInt(&ok);
    // A stored "2" gives 2, while "7" is out of range and "abc" fails to convert, so both give 0.
    return ok && mode >= 0 && mode <= 2 ? mode : 0;
}

QString TXTParser::seriesNameForPath(const QString &path)
{
    const QString name = QFileInfo(path).fileName();
    // The first dot counts, so "a.b.txt" gives "a". Without a dot indexOf returns -1, and left(-1)
    // returns the whole name.
    return name.left(name.indexOf(QLatin1Char('.')));
}

std::optional<QByteArray> TXTParser::readFile(const QString &path, QString *error)
{
    return InputFile::read(path, InputFile::kTableLimit, QStringLiteral("table"), error);
}

// True means that the file was read. A failed allocation while decoding or offering the columns
// still returns true and is told by its own alert.
bool TXTParser::getDataFromFile(const QString &path)
{
    QString error;
    const std::optional<QByteArray> bytes = readFile(path, &error);
    if (!bytes) {
        Alert alert;
        alert.style = Alert::Style::Critical;
        alert.title = QStringLiteral("Unreadable file");
        // The message starts in lower case, so its first letter is raised to make a sentence; the
        // rest, with the path in it, stays as it is.
        alert.message = error.left(1).toUpper() + error.mid(1);
        alert.defaultButton = QStringLiteral("Ok");
        alerts().runModalAlert(alert, nullptr);
        return false;
    }
    getDataFromBytes(*bytes, seriesNameForPath(path));
    return true;
}

void TXTParser::getDataFromPboard(const QString &text)
{
    const QString title = QStringLiteral("New imported data");
    QByteArray bytes;
    try {
        bytes = text.toUtf8();
    } catch (const std::bad_alloc &) {
        // The alert quotes m_titleString, which getDataFromBytes would otherwise set and which is
        // not reached here.
        m_titleString = title;
        abandonForMemory(MemoryFailure::BeforeSheet);
        return;
    }
    getDataFromBytes(bytes, title);
}

void TXTParser::getDataFromBytes(const QByteArray &bytes, const QString &title)
{
    // Set before decoding, so that an alert about memory names this import and not the one before.
    m_titleString = title;
    try {
        m_captionString = TXTReader::decodeText(bytes);
    } catch (const std::bad_alloc &) {
        abandonForMemory(MemoryFailure::BeforeSheet);
        return;
    }
    // The panel goes up before the columns are offered: with too few columns or too little memory,
    // prepareData leads to cancelInclude, which ends the sheet.
    if (m_documentWindow) {
        alerts().beginSheet(*m_txtPanel, *m_documentWindow);
    } else {
        m_txtPanel->isVisible = true;
    }
    prepareData();
}

// Also runs when the first-row switch is toggled, which fills the pop-ups anew and puts their
// selections back to the defaults.
void TXTParser::prepareData()
{
    try {
        offerColumns();
    } catch (const std::bad_alloc &) {
        abandonForMemory(MemoryFailure::InSheet);
    }
}

void TXTParser::abandonForMemory(MemoryFailure when)
{
    // The text is what fills the memory: let it go, so that the application can go on.
    QByteArray().swap(m_captionString);
    // The alert's callback below holds a copy of this lambda, so it still works if it runs after
    // this function has returned.
    const auto forgetColumns = [this]() {
        for (int slot = SampleSlot; slot <= RightSlot; ++slot)
            pop(slot)->removeAllItems();
    };
    // Built after the text is let go, since making the alert needs memory as well.
    const Alert alert = outOfMemoryAlert(m_titleString);
    switch (when) {
    case MemoryFailure::BeforeSheet:
        forgetColumns();
        alerts().runModalAlert(alert, nullptr);
        break;
    case MemoryFailure::InSheet:
        // Shown while the sheet is still up: an alert over a sheet just ended finds no window.
        alerts().runModalAlert(alert, [this, forgetColumns](int) {
            forgetColumns();
            cancelInclude(nullptr);
        });
        break;
    case MemoryFailure::AfterSheet:
        // The sheet has ended: the alert goes on the window it was on.
        forgetColumns();
        if (m_documentWindow)
            alerts().beginAlertSheet(alert, *m_documentWindow, nullptr);
        else
            alerts().runModalAlert(alert, nullptr);
        break;
    }
}

void TXTParser::offerColumns()
{
    QStringList choices = TXTReader::headerFields(
        std::string_view(m_captionString.constData(), std::size_t(m_captionString.size())));
    const int count = int(choices.size());
    // When the first row is data, its fields serve only to count the columns, and numbered titles
    // starting at 1 take their place.
    if (!m_rowName)
        for (int i = 0; i < count; ++i)
            choices[i] = QStringLiteral("Column %1").arg(i + 1);
    // Three columns are the least that can fill top, left and right. The test comes before the
    // pop-ups are touched, so they keep their earlier items.
    if (count <= 2) {
        alerts().runModalAlert(badDataFileAlert(), [this](int) { cancelInclude(nullptr); });
        return;
    }
    // Selects the row of defaults below: 0 for five or more columns, 1 for four, 2 for three.
    m_columnControl = count >= 5 ? 0 : count == 4 ? 1 : 2;
    // Appended last, so that the index of every other entry is also its column number, which
    // assignment() relies on.
    choices.append(kNone);
    // parseTXT compares titles to find a column chosen twice, so two columns with the same header
    // name have to differ here.
    TXTReader::makeUnique(choices);

    const int none = count;
    // With four columns none is 4 and the second row reads 0, 4, 1, 2, 3: the first column is the
    // sample, height stays "None" and the other three are the components. Columns after the fifth
    // are offered but not preselected.
    const int defaults[3][5] = {{0, 1, 2, 3, 4}, {0, none, 1, 2, 3}, {none, none, 0, 1, 2}};
    for (int slot = SampleSlot; slot <= RightSlot; ++slot) {
        PopUpButton *popUp = pop(slot);
        popUp->removeAllItems();
        for (const QString &choice : choices)
            popUp->addItem(MenuItem{choice, QString(), 0});
    }
    for (int slot = SampleSlot; slot <= RightSlot; ++slot)
        pop(slot)->selectItemAtIndex(defaults[m_columnControl][slot]);
}

TXTReader::Assignment TXTParser::assignment() const
{
    TXTReader::Assignment assignment;
    for (int slot = SampleSlot; slot <= RightSlot; ++slot) {
        const PopUpButton *popUp = pop(slot);
        const int index = popUp->indexOfSelectedItem();
        // The index can be used as the column number because the entries stand in column order.
        assignment.columns[std::size_t(slot)] =
            index < 0 || popUp->titleOfSelectedItem() == kNone ? -1 : index;
    }
    assignment.skipFirstRow = m_rowName;
    assignment.removeZeros = m_removeZeros;
    return assignment;
}

TXTReader::Notices TXTParser::importNotices() const
{
    return TXTReader::notices(
        std::string_view(m_captionString.constData(), std::size_t(m_captionString.size())),
        assignment());
}

std::vector<std::array<QString, 5>> TXTParser::previewRows(int n) const
{
    const std::string_view all(m_captionString.constData(), std::size_t(m_captionString.size()));
    // The first rows only: the rest of a large table is never read for the preview.
    const std::size_t limit = 1 << 16;
    std::vector<std::string_view> rows = TXTReader::rows(all.substr(0, limit));
    // The cut may fall inside a row or even inside a UTF-8 character, so the last row goes without
    // asking whether it was whole. A first row longer than the limit therefore leaves an empty
    // preview.
    if (all.size() > limit && !rows.empty())
        rows.pop_back();
    // A names row is skipped later by readPoints, so it needs one row more: n of 10 keeps 11. A
    // negative n counts as 0. Rows that readPoints leaves out are not replaced, so fewer than n
    // can come back.
    const int keep = std::min<int>(int(rows.size()), std::max(n, 0) + (m_rowName ? 1 : 0));
    // The kept rows are joined into a small text of their own, so that readPoints applies the same
    // rules to them as in the import.
    std::string head;
    for (int r = 0; r < keep; ++r) {
        head.append(rows[std::size_t(r)]);
        head.push_back('\n');
    }
    // readPoints hands over raw pointers; the unique_ptrs free the points once their texts are
    // copied out.
    std::vector<std::unique_ptr<DataPoint>> points;
    for (DataPoint *point : TXTReader::readPoints(head, assignment()))
        points.emplace_back(point);
    std::vector<std::array<QString, 5>> result;
    result.reserve(points.size());
    for (const auto &p : points)
        result.push_back({p->sample(), p->height().stringValue(), p->top().stringValue(),
                          p->left().stringValue(), p->right().stringValue()});
    return result;
}

DataSet TXTParser::dataFile(TXTReader::Notices *notices) const
{
    // Taken once, so that the names and the points below follow the same choice.
    const TXTReader::Assignment assignment = this->assignment();
    QStringList selected;
    for (int slot = SampleSlot; slot <= RightSlot; ++slot) {
        const QString title = pop(slot)->titleOfSelectedItem();
        // A text of its own: the choices of one stem share theirs (TXTReader::makeUnique).
        selected.append(QString(title.constData(), title.size()));
    }

    DataSet dataSet;
    dataSet.title = m_titleString;
    // The pop-up titles are real names only when the first row holds names; otherwise they read
    // "Column 1" and so on, and the default titles are used. An empty sample or height slot gets a
    // text in place of "None"; the components need none, as parseTXT turns back an import without
    // them.
    if (m_rowName) {
        dataSet.columnNames = selected;
        if (assignment.columns[SampleSlot] < 0)
            dataSet.columnNames[SampleSlot] = QStringLiteral("No Name");
        if (assignment.columns[HeightSlot] < 0)
            dataSet.columnNames[HeightSlot] = QStringLiteral("No Height/Age");
    } else {
        dataSet.columnNames = Controller::defaultColumnTitles();
    }
    dataSet.points = TXTReader::readPoints(
        std::string_view(m_captionString.constData(), std::size_t(m_captionString.size())),
        assignment, &dataSet.rowsBeyondRange, notices);
    return dataSet;
}

void TXTParser::toggleFirstRawIsName(Control &sender)
{
    const auto *matrix = dynamic_cast<const Matrix *>(&sender);
    // Tag 0 means that the first row holds names. A sender that is not a Matrix counts as no
    // names.
    m_rowName = matrix && matrix->selectedTag() == 0;
    prepareData();
}

void TXTParser::toggleRemoveZeros(Control &sender)
{
    const auto *matrix = dynamic_cast<const Matrix *>(&sender);
    // A sender that is not a Matrix gives -1 and is ignored like any mode outside 0 to 2. The
    // columns are not offered again, since the mode matters only when rows are read.
    const int mode = matrix ? matrix->selectedTag() : -1;
    if (mode < 0 || mode > 2)
        return;
    m_removeZeros = mode;
    UserDefaults::standardUserDefaults().setObject(mode, kZerosKey);
}

// The pop-ups keep their present titles until prepareData runs.
void TXTParser::setRowName(bool rowName)
{
    m_rowName = rowName;
    m_firstRowMatrix->selectCellWithTag(rowName ? 0 : 1);
}

void TXTParser::setRemoveZeros(int mode)
{
    m_removeZeros = mode >= 0 && mode <= 2 ? mode : 0;
    m_removeZeroMatrix->selectCellWithTag(m_removeZeros);
}

void TXTParser::parseTXT(Control *)
{
    const auto unassigned = [](const PopUpButton *popUp) {
        return popUp->indexOfSelectedItem() < 0 || popUp->titleOfSelectedItem() == kNone;
    };
    // Sample and height are not tested, as a data set can do without them.
    if (unassigned(m_topPop) || unassigned(m_leftPop) || unassigned(m_rightPop)) {
        const Alert alert = badSelectionAlert();
        // The callback keeps its own copy of the alert, because the local one is gone if the
        // answer comes after this function returns.
        alerts().beginAlertSheet(alert, *m_txtPanel, [this, alert](int returnCode) {
            voidSheetDidEnd(alert, returnCode, nullptr);
        });
        return;
    }
    const QString top = m_topPop->titleOfSelectedItem();
    const QString left = m_leftPop->titleOfSelectedItem();
    const QString right = m_rightPop->titleOfSelectedItem();
    // Only the components are compared with each other; sample or height may use the same column
    // as one of them. Equal columns are a matter for the user, who can still go on.
    if (top == left || top == right || right == left) {
        const Alert alert = independenceAlert();
        alerts().beginAlertSheet(alert, *m_txtPanel, [this, alert](int returnCode) {
            independantSheetDidEnd(alert, returnCode, nullptr);
        });
        return;
    }
    performParseTXT();
}

// Any other return code changes nothing, so the sheet stays up with its selections.
void TXTParser::independantSheetDidEnd(const Alert &, int returnCode, void *)
{
    if (returnCode == AlertDefaultReturn)
        performParseTXT();
    else if (returnCode == AlertOtherReturn)
        cancelInclude(nullptr);
}

// Nothing to do: the sheet is still open and the user can complete the selection.
void TXTParser::voidSheetDidEnd(const Alert &, int, void *) {}

// Ends only the sheet; the text and the pop-up items stay until the next import replaces them.
void TXTParser::cancelInclude(Control *)
{
    alerts().endSheet(*m_txtPanel);
}

void TXTParser::performParseTXT()
{
    DataSet dataSet;
    // Cleared first, because dataFile counts into it and an earlier import must not add to this
    // one.
    m_lastNotices = TXTReader::Notices();
    try {
        // The rows are read while the sheet is still up, so a failure here is an InSheet one;
        // after endSheet below it has to be AfterSheet, whose alert goes on the document window.
        dataSet = dataFile(&m_lastNotices);
    } catch (const std::bad_alloc &) {
        abandonForMemory(MemoryFailure::InSheet);
        return;
    }
    alerts().endSheet(*m_txtPanel);
    if (m_document) {
        // Copied before the data set is moved away, since the alert below still needs the count.
        const std::size_t beyondRange = dataSet.rowsBeyondRange;
        try {
            m_document->performAddFiles(std::move(dataSet));
        } catch (const std::bad_alloc &) {
            // The document is as it was.
            abandonForMemory(MemoryFailure::AfterSheet);
            return;
        }
        if (beyondRange > 0 && m_reportsRowsBeyondRange)
            alerts().runModalAlert(rowsBeyondRangeAlert(beyondRange), nullptr);
    } else {
        // The caller of dataFile owns the points, and with no receiver to take them over they are
        // freed here.
        for (DataPoint *point : dataSet.points)
            delete point;
    }
    // Posted with or without a receiver, but not after a failed allocation, since those paths
    // return earlier.
    NotificationCenter::defaultCenter().postNotificationName(kImportedFileFromDrag, this);
}
