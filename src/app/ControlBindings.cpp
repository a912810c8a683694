// SPDX-License-Identifier: GPL-3.0-or-later
#include "ControlBindings.h"

#include "ColorWellButton.h"
#include "TableModels.h"
#include "platform/Bundle.h"
#include "platform/Controls.h"
#include "plotview/PDFImageRep.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QHash>
#include <QHeaderView>
#include <QIcon>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QPixmap>
#include <QPointer>
#include <QSignalBlocker>
#include <QSlider>
#include <QTableView>

#include <cmath>
#include <memory>

namespace ControlBindings {

namespace {

/// Runs update on every change of control while widget lives; once now, so that the widget
/// starts from the state.
template <typename W, typename F> void observe(Control &control, W *widget, F update)
{
    // The observer stays registered with the control after the widget is gone; the guarded pointer
    // then turns it into a no-op. The control itself is held by reference in the callers' lambdas,
    // so it must outlive the widget.
    QPointer<W> guard(widget);
    control.addChangeObserver([guard, update] {
        if (guard)
            update(guard.data());
    });
    update(widget);
}

/// A user's change sends the control's action; what it changes announces itself.
void userAction(Control &control)
{
    control.sendAction();
}

void mirrorEnabled(Control &control, QWidget *widget)
{
    observe(control, widget, [&control](QWidget *w) { w->setEnabled(control.isEnabled()); });
}

} // namespace

QIcon symbolIcon(const QString &imageName)
{
    // The cache is keyed by image name and lives as long as the program. An image that cannot be
    // read is stored too, as an empty icon, so its file is not tried again.
    static QHash<QString, QIcon> cache;
    if (imageName.isEmpty())
        return {};
    const auto it = cache.constFind(imageName);
    if (it != cache.constEnd())
        return *it;
    QIcon icon;
    const QString path =
        Bundle::mainBundlePath() + QStringLiteral("/Contents/Resources/") + imageName;
    if (const auto rep = PDFImageRep::imageRepWithContentsOfFile(path)) {
        // Each size is rasterised from the PDF itself, so the icon has a sharp picture at 16, 32
        // and 48 pixels instead of one scaled picture.
        for (int side : {16, 32, 48})
            icon.addPixmap(QPixmap::fromImage(rep->rasterOfSize(QSize(side, side))));
    }
    cache.insert(imageName, icon);
    return icon;
}

void bind(Button &button, QAbstractButton *widget)
{
    mirrorEnabled(button, widget);
    // A push button has no state to mirror, so a click sends the action and nothing is written to
    // the control first.
    if (!widget->isCheckable()) {
        QObject::connect(widget, &QAbstractButton::clicked, widget,
                         [&button] { userAction(button); });
        return;
    }
    auto *box = qobject_cast<QCheckBox *>(widget);
    observe(button, widget, [&button, box](QAbstractButton *w) {
        const QSignalBlocker blocker(w);
        // Mixed needs a tristate box. A click on a partly checked box moves it to checked, so the
        // handler below receives true and sets OnState; the next update turns tristate off again,
        // and the user cannot click back to mixed.
        if (box && button.state() == Button::MixedState) {
            box->setTristate(true);
            box->setCheckState(Qt::PartiallyChecked);
            return;
        }
        if (box)
            box->setTristate(false);
        w->setChecked(button.state() == Button::OnState);
    });
    // clicked, not toggled: a program's change of the state is no user action.
    QObject::connect(widget, &QAbstractButton::clicked, widget, [&button](bool checked) {
        button.setState(checked ? Button::OnState : Button::OffState);
        userAction(button);
    });
}

void bind(PopUpButton &popUp, QComboBox *widget)
{
    mirrorEnabled(popUp, widget);
    observe(popUp, widget, [&popUp](QComboBox *w) {
        const QSignalBlocker blocker(w);
        const auto &items = popUp.itemArray();
        // The list is rebuilt when a count, title or image name differs; otherwise just the index
        // is set. The image name is kept as item data because an icon cannot be compared with a
        // name.
        bool same = w->count() == int(items.size());
        for (int i = 0; same && i < w->count(); ++i)
            same = w->itemText(i) == items[std::size_t(i)].title &&
                   w->itemData(i).toString() == items[std::size_t(i)].imageName;
        if (!same) {
            w->clear();
            for (const MenuItem &item : items)
                w->addItem(symbolIcon(item.imageName), item.title, item.imageName);
        }
        w->setCurrentIndex(popUp.indexOfSelectedItem());
    });
    // activated comes from the user's choice alone, also when the same item is chosen again, so
    // setting the index from the state cannot send the action.
    QObject::connect(widget, &QComboBox::activated, widget, [&popUp](int index) {
        popUp.selectItemAtIndex(index);
        userAction(popUp);
    });
}

void bind(ColorWell &well, ColorWellButton *widget)
{
    mirrorEnabled(well, widget);
    // No signal blocker is needed here: setColor on the button emits nothing, and colorPicked
    // comes from the dialog alone.
    observe(well, widget, [&well](ColorWellButton *w) { w->setColor(well.color().toQColor()); });
    QObject::connect(widget, &ColorWellButton::colorPicked, widget, [&well](const QColor &color) {
        well.setColor(Color::fromQColor(color));
        userAction(well);
    });
}

void bind(Slider &slider, QSlider *widget)
{
    mirrorEnabled(slider, widget);
    observe(slider, widget, [&slider](QSlider *w) {
        // Changing the range can clamp the old value and emit valueChanged, which would write the
        // clamped number back into the state before the real value is set.
        const QSignalBlocker blocker(w);
        // The widget holds whole numbers, so the range shrinks inwards to stay within the
        // control's limits: 0.5 to 10.7 becomes 1 to 10. The value is rounded to the nearest, so
        // 2.4 shows as 2.
        w->setRange(int(std::ceil(slider.minValue())), int(std::floor(slider.maxValue())));
        w->setValue(int(std::lround(slider.doubleValue())));
    });
    // Restyling a large series on every step of a drag would stall it: the state follows the
    // drag, the action is sent once on release.
    QObject::connect(widget, &QSlider::valueChanged, widget, [&slider, widget](int value) {
        slider.setDoubleValue(value);
        // Keyboard steps arrive with the slider not held down and send the action at once; during
        // a drag this is false and sliderReleased sends it.
        if (!widget->isSliderDown())
            userAction(slider);
    });
    QObject::connect(widget, &QSlider::sliderReleased, widget, [&slider] { userAction(slider); });
}

void bind(TextField &field, QLineEdit *widget)
{
    mirrorEnabled(field, widget);
    observe(field, widget, [&field](QLineEdit *w) {
        // setText moves the cursor to the end, drops the undo history and clears the modified
        // flag. Typing writes each edit to the state, which may come straight back here, so equal
        // text is left alone.
        if (w->text() != field.stringValue()) {
            const QSignalBlocker blocker(w);
            w->setText(field.stringValue());
        }
    });
    QObject::connect(widget, &QLineEdit::textEdited, widget,
                     [&field](const QString &text) { field.setStringValue(text); });
    QObject::connect(widget, &QLineEdit::returnPressed, widget, [&field, widget] {
        field.setStringValue(widget->text());
        userAction(field);
        // Return emits returnPressed and then editingFinished. Clearing the flag here makes the
        // second handler return early, so the action is not sent twice.
        widget->setModified(false);
    });
    QObject::connect(widget, &QLineEdit::editingFinished, widget, [&field, widget] {
        // Return has sent it already; leaving an edited field sends it once.
        if (!widget->isModified())
            return;
        // Cleared before the action runs, so a focus change that the action causes does not send
        // it a second time.
        widget->setModified(false);
        field.setStringValue(widget->text());
        userAction(field);
    });
}

void bind(Matrix &matrix, const QList<QAbstractButton *> &cells)
{
    if (cells.isEmpty())
        return;
    // The first cell stands for the whole group: updates stop once it is destroyed. The other
    // cells are guarded one by one, since any of them may go earlier.
    QWidget *anchor = cells.first();
    QList<QPointer<QAbstractButton>> guarded;
    for (QAbstractButton *cell : cells)
        guarded.append(cell);
    observe(matrix, anchor, [&matrix, guarded](QWidget *) {
        for (int i = 0; i < guarded.size(); ++i) {
            if (!guarded[i])
                continue;
            const QSignalBlocker blocker(guarded[i].data());
            guarded[i]->setEnabled(matrix.isEnabled());
            // The control holds one selected index, so an update checks the cell at that index and
            // unchecks the others; with index 2 of four cells, cell 2 is checked and 0, 1 and 3
            // are not.
            guarded[i]->setChecked(i == matrix.selectedIndex());
        }
    });
    for (int i = 0; i < cells.size(); ++i) {
        QObject::connect(cells[i], &QAbstractButton::clicked, cells[i], [&matrix, i] {
            matrix.selectCellAtIndex(i);
            userAction(matrix);
        });
    }
}

namespace {

/// Return in the browser sends its double action, as a double click does.
class BrowserKeys : public QObject
{
public:
    BrowserKeys(Browser &browser, QObject *parent) : QObject(parent), m_browser(browser) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress) {
            const auto *key = static_cast<QKeyEvent *>(event);
            // A held Return that accepted a sheet repeats into the browser: only a fresh press
            // renames.
            if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
                key->modifiers() == Qt::NoModifier && !key->isAutoRepeat()) {
                m_browser.sendDoubleAction();
                // The key is consumed, so the list view does not also handle Return in its own
                // way.
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    Browser &m_browser;
};

} // namespace

void bind(Browser &browser, QListView *widget)
{
    auto *model = new BrowserModel(browser, widget);
    // Setting a model gives the view a new selection model, so this must come before the
    // connection to selectionModel() below.
    widget->setModel(model);
    mirrorEnabled(browser, widget);
    // Shared by the observer and the selection handler. A signal blocker on the selection model
    // would also silence the view, which repaints from the same signals, so a flag tells the
    // program's selection from the user's.
    auto syncing = std::make_shared<bool>(false);
    observe(browser, widget, [&browser, model, syncing](QListView *w) {
        *syncing = true;
        // A different row count needs a full reload. With the same count the rows are just
        // announced as changed, which refreshes titles and images without resetting the view's
        // selection and scroll position.
        if (model->rowCount() != int(browser.cells().size()))
            model->reload();
        else if (model->rowCount() > 0)
            emit model->dataChanged(model->index(0), model->index(model->rowCount() - 1));
        const int row = browser.selectedRowInColumn(0);
        const QModelIndex index = model->index(row);
        if (row < 0)
            w->selectionModel()->clearSelection();
        else if (w->currentIndex() != index || !w->selectionModel()->isSelected(index))
            w->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
        *syncing = false;
    });
    QObject::connect(widget->selectionModel(), &QItemSelectionModel::currentChanged, widget,
                     [&browser, syncing](const QModelIndex &current) {
                         // Ignores the selection being set by the observer, the loss of a current
                         // row, and a row the browser has selected already; what remains is a
                         // user's move to another row.
                         if (*syncing || !current.isValid() ||
                             current.row() == browser.selectedRowInColumn(0))
                             return;
                         browser.selectRow(current.row(), 0);
                         userAction(browser);
                     });
    QObject::connect(widget, &QListView::doubleClicked, widget,
                     [&browser] { browser.sendDoubleAction(); });
    widget->installEventFilter(new BrowserKeys(browser, widget));
}

void bind(TableView &table, QTableView *widget)
{
    auto *model = new PointsTableModel(table, widget);
    widget->setModel(model);
    // Fixed row heights: the view never measures a million rows.
    widget->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    widget->verticalHeader()->setDefaultSectionSize(widget->fontMetrics().height() + 6);
    widget->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    mirrorEnabled(table, widget);
    // The guard is on the model, not the view, because the model does the reloading. Unlike
    // observe, this does not run once at the start; the model was just built from the table.
    table.addChangeObserver([guard = QPointer<PointsTableModel>(model)] {
        if (guard)
            guard->scheduleReload();
    });
}

} // namespace ControlBindings
