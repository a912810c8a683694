#pragma once

#include <QAbstractListModel>
#include <QAbstractTableModel>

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

private:
    TableView &m_table;
    int m_rows = 0;
    int m_columns = 0;
    bool m_reloadScheduled = false;
};
