// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Color.h"
#include "Image.h"

#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <vector>

/// Control state shared by the model and the widget that shows it: a target-action callback
/// (sent for user actions) and change observers (told of every change, user or program).
class Control
{
public:
    using Action = std::function<void(Control &sender)>;
    using ChangeObserver = std::function<void()>;

    virtual ~Control() = default;

    void setAction(Action action) { m_action = std::move(action); }
    /// What a user's click or edit does: the action, with this control as sender.
    void sendAction();
    void addChangeObserver(ChangeObserver observer) { m_observers.push_back(std::move(observer)); }

    int tag() const { return m_tag; }
    void setTag(int tag) { m_tag = tag; }
    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled);

protected:
    void changed();

private:
    Action m_action;
    std::vector<ChangeObserver> m_observers;
    int m_tag = 0;
    bool m_enabled = true;
};

/// A switch or push button. State 1 is on, 0 off, -1 mixed.
class Button : public Control
{
public:
    static constexpr int OnState = 1;
    static constexpr int OffState = 0;
    static constexpr int MixedState = -1;

    int state() const { return m_state; }
    void setState(int state);
    QString title() const { return m_title; }
    void setTitle(const QString &title);

private:
    int m_state = OffState;
    QString m_title;
};

struct MenuItem
{
    QString title;
    QString imageName;
    int tag = 0;
};

/// A pop-up list of items; the selected index is -1 when nothing is selected.
class PopUpButton : public Control
{
public:
    void removeAllItems();
    void addItemWithTitle(const QString &title);
    void addItemsWithTitles(const QStringList &titles);
    /// Appends item as it is, even when another item has the same title.
    void addItem(const MenuItem &item);
    void setItemImageName(int index, const QString &imageName);

    int numberOfItems() const { return int(m_items.size()); }
    const std::vector<MenuItem> &itemArray() const { return m_items; }
    const MenuItem *itemAtIndex(int index) const;
    QStringList itemTitles() const;
    int indexOfItemWithTitle(const QString &title) const;

    int indexOfSelectedItem() const { return m_selected; }
    const MenuItem *selectedItem() const { return itemAtIndex(m_selected); }
    /// Empty when nothing is selected.
    QString titleOfSelectedItem() const;
    /// An index outside the items selects nothing.
    void selectItemAtIndex(int index);
    /// Selects nothing when no item has the title.
    void selectItemWithTitle(const QString &title);

private:
    std::vector<MenuItem> m_items;
    int m_selected = -1;
};

class ColorWell : public Control
{
public:
    Color color() const { return m_color; }
    void setColor(const Color &color);

private:
    Color m_color = Color::whiteColor();
};

/// A slider whose value is kept within its limits.
class Slider : public Control
{
public:
    double minValue() const { return m_min; }
    double maxValue() const { return m_max; }
    void setMinValue(double value);
    void setMaxValue(double value);
    double doubleValue() const { return m_value; }
    float floatValue() const { return float(m_value); }
    void setDoubleValue(double value);
    void setFloatValue(float value) { setDoubleValue(value); }

private:
    double m_min = 0.0;
    double m_max = 100.0;
    double m_value = 0.0;
};

class TextField : public Control
{
public:
    QString stringValue() const { return m_text; }
    void setStringValue(const QString &text);
    /// The leading number of the text, 0 when there is none.
    float floatValue() const;
    void setFloatValue(float value);

private:
    QString m_text;
};

/// A group of tagged cells, one of them selected.
class Matrix : public Control
{
public:
    void setCellTags(const std::vector<int> &tags);
    const std::vector<int> &cellTags() const { return m_tags; }
    int selectedIndex() const { return m_selected; }
    /// The tag of the selected cell, or -1 with none.
    int selectedTag() const;
    bool selectCellWithTag(int tag);
    void selectCellAtIndex(int index);

private:
    std::vector<int> m_tags;
    int m_selected = -1;
};

/// One row of a browser: a title, an image and the leaf and loaded flags.
class BrowserCell
{
public:
    virtual ~BrowserCell() = default;
    QString title() const { return m_title; }
    void setTitle(const QString &title) { m_title = title; }
    const Image &image() const { return m_image; }
    void setImage(Image image) { m_image = std::move(image); }
    bool isLeaf() const { return m_leaf; }
    void setLeaf(bool leaf) { m_leaf = leaf; }
    bool isLoaded() const { return m_loaded; }
    void setLoaded(bool loaded) { m_loaded = loaded; }

private:
    QString m_title;
    Image m_image;
    bool m_leaf = false;
    bool m_loaded = false;
};

/// A browser with one column of cells that it does not own. The delegate fills the column when
/// it is reloaded.
class Browser : public Control
{
public:
    using RowsDelegate = std::function<void(Browser &, int column, std::vector<BrowserCell *> &)>;

    void setRowsDelegate(RowsDelegate delegate) { m_delegate = std::move(delegate); }
    void loadColumnZero() { reloadColumn(0); }
    void reloadColumn(int column);
    const std::vector<BrowserCell *> &cells() const { return m_cells; }
    int selectedRowInColumn(int column) const;
    BrowserCell *selectedCellInColumn(int column) const;
    /// Selects without sending the action; a row outside the column selects nothing.
    void selectRow(int row, int column);
    void setDoubleAction(Action action) { m_doubleAction = std::move(action); }
    void sendDoubleAction();
    /// Shows every column again (a row's title or image changed).
    void displayAllColumns();
    unsigned displayCount() const { return m_displays; }

private:
    RowsDelegate m_delegate;
    Action m_doubleAction;
    std::vector<BrowserCell *> m_cells;
    int m_selected = -1;
    unsigned m_displays = 0;
};

class TableView;

struct TableColumn
{
    QString identifier;
    QString headerTitle;
};

/// What a table asks of its data source.
class TableDataSource
{
public:
    virtual ~TableDataSource() = default;
    virtual int numberOfRowsInTableView(TableView &tableView) = 0;
    virtual QVariant tableViewObjectValue(TableView &tableView, const TableColumn &column,
                                          int row) = 0;
    virtual void tableViewSetObjectValue(TableView &tableView, const QVariant &value,
                                         const TableColumn &column, int row) = 0;
};

/// A table: columns with identifiers and header titles, and a data source it does not own.
class TableView : public Control
{
public:
    void addTableColumn(const QString &identifier, const QString &headerTitle);
    const std::vector<TableColumn> &tableColumns() const { return m_columns; }
    TableColumn *tableColumnWithIdentifier(const QString &identifier);
    void setHeaderTitle(const QString &identifier, const QString &title);

    TableDataSource *dataSource() const { return m_dataSource; }
    void setDataSource(TableDataSource *dataSource);
    /// Tells the widget to read the rows again.
    void reloadData();
    unsigned reloadCount() const { return m_reloads; }

private:
    std::vector<TableColumn> m_columns;
    TableDataSource *m_dataSource = nullptr;
    unsigned m_reloads = 0;
};

/// A text view: its text, shown as plain text, and whether the user may edit it.
class TextView : public Control
{
public:
    QString string() const { return m_text; }
    /// Inserts text at the end (where the insertion point of a new view is).
    void insertText(const QString &text);
    bool isEditable() const { return m_editable; }
    void setEditable(bool editable);
    /// Asks the widget to show the start of the text.
    void scrollToBeginning();
    unsigned scrollsToBeginning() const { return m_scrolls; }

private:
    QString m_text;
    bool m_editable = true;
    unsigned m_scrolls = 0;
};
