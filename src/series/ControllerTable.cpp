// SPDX-License-Identifier: GPL-3.0-or-later
#include "Controller.h"

#include "platform/DecimalNumber.h"
#include "platform/Document.h"
#include "points/DataPoint.h"

#include <QLocale>

namespace {

// Serves a series' points to a table view, one point per row, and writes edited cells back.
// Columns are told apart by identifier, and both reading and writing go through numericValue,
// whose null means the column holds no number. A write turns the cell's value into a decimal,
// stores it in the point, sorts the series and then marks the document changed. Header titles are
// stored first and reach the table only when setColumnNames runs.
const DecimalNumber *numericValue(const DataPoint &point, const QString &identifier)
{
    if (identifier == QLatin1String("height"))
        return &point.height();
    if (identifier == QLatin1String("top"))
        return &point.top();
    if (identifier == QLatin1String("left"))
        return &point.left();
    if (identifier == QLatin1String("right"))
        return &point.right();
    return nullptr;
}

std::optional<DecimalNumber> decimalFrom(const QVariant &value)
{
    // The exact type is compared as well, so a value that could merely be converted to a decimal
    // goes on to the branches below.
    if (value.canConvert<DecimalNumber>() &&
        value.metaType() == QMetaType::fromType<DecimalNumber>())
        return value.value<DecimalNumber>();
    if (value.typeId() == QMetaType::QString)
        return DecimalNumber::fromString(value.toString());
    // Float has its own branch ahead of double: 0.1f widened to double is 0.10000000149011612, and
    // the shortest digits of that double would spell out the error.
    if (value.typeId() == QMetaType::Float)
        return DecimalNumber::fromFloat(value.toFloat());
    if (value.canConvert<double>()) {
        bool ok = false;
        const double d = value.toDouble(&ok);
        // The shortest digits of the double, so that 0.1 stays 0.1.
        if (ok)
            return DecimalNumber::fromString(
                QString::number(d, 'g', QLocale::FloatingPointShortest));
    }
    return std::nullopt;
}

} // namespace

int Controller::numberOfRowsInTableView(TableView &)
{
    return int(m_tableArray.size());
}

QVariant Controller::tableViewObjectValue(TableView &, const TableColumn &column, int row)
{
    if (row < 0 || row >= int(m_tableArray.size()))
        return QVariant();
    const DataPoint &point = *m_tableArray[std::size_t(row)];
    if (column.identifier == QLatin1String("sample"))
        return point.sample();
    if (const DecimalNumber *number = numericValue(point, column.identifier))
        return QVariant::fromValue(*number);
    return QVariant();
}

void Controller::tableViewSetObjectValue(TableView &, const QVariant &value,
                                         const TableColumn &column, int row)
{
    if (row < 0 || row >= int(m_tableArray.size()))
        return;
    // The document records the edit between these two calls, whichever way it ends.
    struct Told
    {
        Controller &serie;
        int row;
        Told(Controller &s, int r) : serie(s), row(r)
        {
            if (serie.m_editObserver)
                serie.m_editObserver->serieWillEditValue(serie, row);
        }
        // Runs at each return below, so a rejected edit is closed too; after an accepted one it
        // runs last, once the sort and the change count are done. The row is still the index from
        // before the sort.
        ~Told()
        {
            if (serie.m_editObserver)
                serie.m_editObserver->serieDidEditValue(serie, row);
        }
    } told(*this, row);
    DataPoint &point = *m_tableArray[std::size_t(row)];
    const QString &id = column.identifier;
    if (id == QLatin1String("sample")) {
        point.setSample(value.toString());
    } else if (numericValue(point, id)) {
        // Text that reads as no number changes nothing, so it neither sorts nor counts as an
        // edit.
        const auto number = decimalFrom(value);
        if (!number)
            return;
        // The last branch takes whatever numericValue accepts and the first three do not name,
        // which now is just "right". A name added there needs its own branch here.
        if (id == QLatin1String("height"))
            point.setHeight(*number);
        else if (id == QLatin1String("top"))
            point.setTop(*number);
        else if (id == QLatin1String("left"))
            point.setLeft(*number);
        else
            point.setRight(*number);
        if (id != QLatin1String("height"))
            noteCompositionEdit();
    } else {
        return;
    }
    // Sorting comes after the last use of point and of its row index.
    sortData();
    if (m_documentController)
        m_documentController->updateChangeCount(ChangeKind::Done);
}

void Controller::changeColumnNames(const QStringList &names)
{
    m_columnsTitles = names;
}

void Controller::setColumnNames()
{
    if (!m_tableView)
        return;
    const QStringList &ids = columnIdentifiers();
    // Stops at the shorter list, so with three titles the remaining columns keep their headers.
    for (int i = 0; i < ids.size() && i < m_columnsTitles.size(); ++i)
        m_tableView->setHeaderTitle(ids[i], m_columnsTitles[i]);
    m_tableView->reloadData();
}
