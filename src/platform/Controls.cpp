// SPDX-License-Identifier: GPL-3.0-or-later
#include "Controls.h"

#include <algorithm>
#include <charconv>
#include <cmath>

// Holds the state behind the controls without drawing anything: setters store a value, keep
// selections within their lists, and call changed() so that observers can follow. Actions take a
// separate path: the setters here do not fire them, so a change made by code is not mistaken for a
// user's click. An index of -1 means nothing is selected, and lookups that find nothing answer
// with -1, null or empty text.
void Control::sendAction()
{
    if (m_action)
        m_action(*this);
}

void Control::setEnabled(bool enabled)
{
    m_enabled = enabled;
    changed();
}

void Control::changed()
{
    for (const auto &observer : m_observers)
        observer();
}

void Button::setState(int state)
{
    m_state = state;
    changed();
}

void Button::setTitle(const QString &title)
{
    m_title = title;
    changed();
}

void PopUpButton::removeAllItems()
{
    m_items.clear();
    m_selected = -1;
    changed();
}

void PopUpButton::addItemWithTitle(const QString &title)
{
    // A pop-up holds each title once: adding one again moves it to the end.
    const int existing = indexOfItemWithTitle(title);
    if (existing >= 0) {
        // The selection follows its item: with A, B, C and C selected (2), adding A again gives B,
        // C, A with 1 selected. Moving the selected title itself clears the selection, and the
        // first item is then selected below.
        m_items.erase(m_items.begin() + existing);
        if (m_selected == existing)
            m_selected = -1;
        else if (m_selected > existing)
            --m_selected;
    }
    m_items.push_back(MenuItem{title, QString(), 0});
    if (m_selected < 0)
        m_selected = 0;
    changed();
}

void PopUpButton::addItemsWithTitles(const QStringList &titles)
{
    for (const QString &title : titles)
        addItemWithTitle(title);
}

void PopUpButton::addItem(const MenuItem &item)
{
    // Unlike addItemWithTitle(), this keeps an item that has the same title; lookups by title then
    // find the first.
    m_items.push_back(item);
    if (m_selected < 0)
        m_selected = 0;
    changed();
}

void PopUpButton::setItemImageName(int index, const QString &imageName)
{
    if (index < 0 || index >= numberOfItems())
        return;
    m_items[std::size_t(index)].imageName = imageName;
    changed();
}

const MenuItem *PopUpButton::itemAtIndex(int index) const
{
    if (index < 0 || index >= numberOfItems())
        return nullptr;
    return &m_items[std::size_t(index)];
}

QStringList PopUpButton::itemTitles() const
{
    QStringList titles;
    for (const MenuItem &item : m_items)
        titles.append(item.title);
    return titles;
}

int PopUpButton::indexOfItemWithTitle(const QString &title) const
{
    for (std::size_t i = 0; i < m_items.size(); ++i)
        if (m_items[i].title == title)
            return int(i);
    return -1;
}

QString PopUpButton::titleOfSelectedItem() const
{
    const MenuItem *item = selectedItem();
    return item ? item->title : QString();
}

void PopUpButton::selectItemAtIndex(int index)
{
    m_selected = (index >= 0 && index < numberOfItems()) ? index : -1;
    changed();
}

void PopUpButton::selectItemWithTitle(const QString &title)
{
    // An unknown title arrives as -1, which clears the selection instead of keeping the old one.
    selectItemAtIndex(indexOfItemWithTitle(title));
}

void ColorWell::setColor(const Color &color)
{
    m_color = color;
    changed();
}

void Slider::setMinValue(double value)
{
    m_min = value;
    // Setting the value again brings it into the new range and notifies the observers.
    setDoubleValue(m_value);
}

void Slider::setMaxValue(double value)
{
    m_max = value;
    setDoubleValue(m_value);
}

void Slider::setDoubleValue(double value)
{
    // std::clamp needs its low bound not above its high one, yet the bounds are set one at a time.
    // With a minimum of 10 and a maximum still at 1, the upper bound becomes 10 and so does the
    // value.
    m_value = std::isnan(value) ? m_min : std::clamp(value, m_min, std::max(m_min, m_max));
    changed();
}

void TextField::setStringValue(const QString &text)
{
    m_text = text;
    changed();
}

float TextField::floatValue() const
{
    const QByteArray latin = m_text.trimmed().toLatin1();
    float value = 0.0f;
    const char *begin = latin.constData();
    // std::from_chars accepts a minus sign but no leading plus, so the plus is stepped over.
    if (!latin.isEmpty() && latin[0] == '+')
        ++begin;
    const auto result = std::from_chars(begin, latin.constData() + latin.size(), value);
    // Text after the number is ignored, so "12pt" reads as 12; empty, unreadable or overflowing
    // text reads as 0.
    return result.ec == std::errc() && std::isfinite(value) ? value : 0.0f;
}

void TextField::setFloatValue(float value)
{
    setStringValue(QString::number(value));
}

void Matrix::setCellTags(const std::vector<int> &tags)
{
    m_tags = tags;
    m_selected = tags.empty() ? -1 : 0;
    changed();
}

int Matrix::selectedTag() const
{
    return m_selected >= 0 ? m_tags[std::size_t(m_selected)] : -1;
}

bool Matrix::selectCellWithTag(int tag)
{
    // The first of several equal tags wins. An unknown tag leaves the selection as it was, unlike
    // an index out of range.
    const auto it = std::find(m_tags.begin(), m_tags.end(), tag);
    if (it == m_tags.end())
        return false;
    selectCellAtIndex(int(it - m_tags.begin()));
    return true;
}

void Matrix::selectCellAtIndex(int index)
{
    m_selected = (index >= 0 && index < int(m_tags.size())) ? index : -1;
    changed();
}

void Browser::reloadColumn(int column)
{
    // Read before the cells are cleared: the selection follows the cell itself to its new row, not
    // the row number. The old pointer is only compared, so the delegate may have replaced that
    // cell.
    BrowserCell *selected = selectedCellInColumn(column);
    m_cells.clear();
    if (m_delegate)
        m_delegate(*this, column, m_cells);
    const auto it = std::find(m_cells.begin(), m_cells.end(), selected);
    m_selected = (selected && it != m_cells.end()) ? int(it - m_cells.begin()) : -1;
    changed();
}

int Browser::selectedRowInColumn(int column) const
{
    return column == 0 ? m_selected : -1;
}

BrowserCell *Browser::selectedCellInColumn(int column) const
{
    // Column 0 is the only one with cells to select.
    if (column != 0 || m_selected < 0 || m_selected >= int(m_cells.size()))
        return nullptr;
    return m_cells[std::size_t(m_selected)];
}

void Browser::selectRow(int row, int column)
{
    if (column != 0)
        return;
    m_selected = (row >= 0 && row < int(m_cells.size())) ? row : -1;
    changed();
}

void Browser::displayAllColumns()
{
    // Counts the request and notifies; the cells are refilled by reloadColumn().
    ++m_displays;
    changed();
}

void Browser::sendDoubleAction()
{
    if (m_doubleAction)
        m_doubleAction(*this);
}

void TableView::addTableColumn(const QString &identifier, const QString &headerTitle)
{
    m_columns.push_back(TableColumn{identifier, headerTitle});
    changed();
}

TableColumn *TableView::tableColumnWithIdentifier(const QString &identifier)
{
    for (TableColumn &column : m_columns)
        if (column.identifier == identifier)
            return &column;
    return nullptr;
}

void TableView::setHeaderTitle(const QString &identifier, const QString &title)
{
    // An unknown identifier changes nothing and notifies nobody.
    if (TableColumn *column = tableColumnWithIdentifier(identifier)) {
        column->headerTitle = title;
        changed();
    }
}

void TableView::setDataSource(TableDataSource *dataSource)
{
    m_dataSource = dataSource;
    changed();
}

void TableView::reloadData()
{
    ++m_reloads;
    changed();
}

void TextView::insertText(const QString &text)
{
    // Text goes at the end, whether or not the view is editable.
    m_text += text;
    changed();
}

void TextView::setEditable(bool editable)
{
    m_editable = editable;
    changed();
}

void TextView::scrollToBeginning()
{
    ++m_scrolls;
    changed();
}
