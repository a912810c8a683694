// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QAbstractListModel>
#include <QAbstractTableModel>

#include <functional>

class Browser;
class TableView;

/// The series browser's rows: the browser's cells, title and image.
class BrowserModel : public QAbstractListModel
{
    Q_OBJECT
public:
    BrowserModel(Browser &browser, QObject *parent);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    /// Reads the cells again.
    void reload();

private:
    Browser &m_browser;
    int m_rows = 0;
};

/// The points table as a model over the data source of a table: it asks the data source only
/// for the rows the view shows, so a million points cost no more than a hundred.
class PointsTableModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    PointsTableModel(TableView &table, QObject *parent);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    /// Asks for a reload once control returns to the event loop; several requests make one.
    void scheduleReload();
    /// Reads rows and headers again now.
    void reload();

    /// The value of the extra column at a row.
    using ExtraColumn = std::function<QString(int row)>;
    /// A read-only column after the table's own, shown by the window alone (the table's data
    /// source, and so copy and export, never see it); an empty title takes it away.
    void setExtraColumn(const QString &title, ExtraColumn value);
    bool hasExtraColumn() const { return !m_extraTitle.isEmpty(); }
    /// Tells the view to read the extra column again.
    void extraColumnChanged();

signals:
    /// The rows were read again: the series shown, or its points, may have changed.
    void reloaded();

private:
    int tableColumnCount() const;

    TableView &m_table;
    int m_rows = 0;
    int m_columns = 0;
    bool m_reloadScheduled = false;
    QString m_extraTitle;
    ExtraColumn m_extraValue;
};
