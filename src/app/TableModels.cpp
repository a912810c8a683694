// SPDX-License-Identifier: GPL-3.0-or-later
#include "TableModels.h"

#include "CanvasWidget.h"

#include "platform/Controls.h"
#include "platform/DecimalNumber.h"

#include <QIcon>
#include <QPixmap>
#include <QTimer>

// Feeds Qt views from a Browser and a TableView, which stay the owners of the data; the models
// remember the row and column counts last announced to the view. PointsTableModel reads cells
// through the table's data source on demand and writes edits back through it. The data can change
// before a model reloads, so cell access also checks the index against the current data. After a
// change a reload must follow, or the view keeps the old counts.
BrowserModel::BrowserModel(Browser &browser, QObject *parent)
    : QAbstractListModel(parent), m_browser(browser), m_rows(int(browser.cells().size()))
{
}

int BrowserModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_rows;
}

QVariant BrowserModel::data(const QModelIndex &index, int role) const
{
    const auto &cells = m_browser.cells();
    // Until reload() runs, m_rows can be larger than the number of cells, so the row is checked
    // against the cells themselves.
    if (!index.isValid() || index.row() >= int(cells.size()))
        return {};
    const BrowserCell *cell = cells[std::size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
        return cell->title();
    case Qt::ToolTipRole:
        return plainTextToolTip(cell->title());
    case Qt::DecorationRole:
        if (cell->image().raster().isNull())
            return {};
        {
            // An icon, not a pixmap: the view scales it to its icon size, and a selected row
            // shows the series colour as it is, untinted.
            const QPixmap pixmap = QPixmap::fromImage(cell->image().raster());
            QIcon icon;
            icon.addPixmap(pixmap, QIcon::Normal);
            icon.addPixmap(pixmap, QIcon::Selected);
            return icon;
        }
    default:
        return {};
    }
}

void BrowserModel::reload()
{
    // The count changes only between begin and end, so the view learns of new or lost rows through
    // the reset.
    beginResetModel();
    m_rows = int(m_browser.cells().size());
    endResetModel();
}

PointsTableModel::PointsTableModel(TableView &table, QObject *parent)
    : QAbstractTableModel(parent), m_table(table)
{
    reload();
}

int PointsTableModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_rows;
}

int PointsTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_columns;
}

QVariant PointsTableModel::data(const QModelIndex &index, int role) const
{
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return {};
    TableDataSource *source = m_table.dataSource();
    const auto &columns = m_table.tableColumns();
    // The extra column sits right after the table's own: with two of those it is column 2. It is
    // answered before the source is checked, so it works without one; for EditRole it falls
    // through to the empty result below.
    if (hasExtraColumn() && index.isValid() && index.column() == int(columns.size()) &&
        role == Qt::DisplayRole)
        return m_extraValue ? m_extraValue(index.row()) : QString();
    if (!source || !index.isValid() || index.column() >= int(columns.size()))
        return {};
    // Between a change and the reload that follows it the data source may have fewer rows.
    if (index.row() >= source->numberOfRowsInTableView(m_table))
        return {};
    const QVariant value =
        source->tableViewObjectValue(m_table, columns[std::size_t(index.column())], index.row());
    if (value.metaType() == QMetaType::fromType<DecimalNumber>())
        return value.value<DecimalNumber>().stringValue();
    return value.toString();
}

bool PointsTableModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    TableDataSource *source = m_table.dataSource();
    const auto &columns = m_table.tableColumns();
    if (role != Qt::EditRole || !source || !index.isValid() ||
        index.column() >= int(columns.size()) ||
        index.row() >= source->numberOfRowsInTableView(m_table))
        return false;
    // A copy, not a reference, so it stays valid even if storing the value changes the table's
    // columns.
    const TableColumn column = columns[std::size_t(index.column())];
    source->tableViewSetObjectValue(m_table, value.toString(), column, index.row());
    // No dataChanged is sent here: the deferred reload tells the view, after this call and an
    // editor that may be committing through it have returned.
    scheduleReload();
    return true;
}

QVariant PointsTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Vertical)
        return section + 1;
    const auto &columns = m_table.tableColumns();
    if (hasExtraColumn() && section == int(columns.size()))
        return m_extraTitle;
    if (section < 0 || section >= int(columns.size()))
        return {};
    return columns[std::size_t(section)].headerTitle;
}

Qt::ItemFlags PointsTableModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    // Without the editable flag the view opens no editor on the extra column; setData() refuses it
    // too.
    if (index.column() >= tableColumnCount())
        return Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsEditable;
}

int PointsTableModel::tableColumnCount() const
{
    return int(m_table.tableColumns().size());
}

void PointsTableModel::setExtraColumn(const QString &title, ExtraColumn value)
{
    m_extraValue = std::move(value);
    // The same title means the same number of columns, so only the values are read again. A new
    // title goes through reload(), which adds or removes the column, or just renames it.
    if (title == m_extraTitle) {
        extraColumnChanged();
        return;
    }
    m_extraTitle = title;
    reload();
}

void PointsTableModel::extraColumnChanged()
{
    if (!hasExtraColumn() || m_rows == 0)
        return;
    const int column = tableColumnCount();
    // Example: with two own columns and the extra one, m_columns is 3 and the extra column is 2.
    // If the table has since gained a third column, the place becomes 3, outside what the view
    // knows; nothing is sent until reload().
    if (column < m_columns)
        emit dataChanged(index(0, column), index(m_rows - 1, column), {Qt::DisplayRole});
}

void PointsTableModel::scheduleReload()
{
    if (m_reloadScheduled)
        return;
    m_reloadScheduled = true;
    QTimer::singleShot(0, this, [this] {
        // reload() clears the flag, so if it is called directly before the timer fires, the
        // waiting request finds nothing left to do.
        if (m_reloadScheduled)
            reload();
    });
}

void PointsTableModel::reload()
{
    m_reloadScheduled = false;
    const int rows =
        m_table.dataSource() ? m_table.dataSource()->numberOfRowsInTableView(m_table) : 0;
    const int columns = tableColumnCount() + (hasExtraColumn() ? 1 : 0);
    // Example: 100 rows in 2 columns before and after send dataChanged for (0, 0) to (99, 1),
    // which keeps the view's selection. A 101st row takes the reset below, which clears it.
    if (rows == m_rows && columns == m_columns) {
        // Same shape: tell the view to read what it shows again, nothing more.
        if (rows > 0 && columns > 0)
            emit dataChanged(index(0, 0), index(rows - 1, columns - 1));
        emit headerDataChanged(Qt::Horizontal, 0, qMax(0, columns - 1));
        emit reloaded();
        return;
    }
    beginResetModel();
    m_rows = rows;
    m_columns = columns;
    endResetModel();
    emit reloaded();
}
