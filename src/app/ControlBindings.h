// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>

#include <QString>
#include <functional>

class Browser;
class Button;
class ColorWell;
class ColorWellButton;
class Matrix;
class PopUpButton;
class QAbstractButton;
class QComboBox;
class QIcon;
class QLineEdit;
class QListView;
class QSlider;
class QTableView;
class Slider;
class TableView;
class TextField;

/// Binds a piece of control state to the widget that shows it, both ways: every change of the
/// state, by the model or the user, shows in the widget, and a user's change of the widget sets
/// the state and sends the control's action. The widget holds no state of its own that the
/// model reads. A binding lives as long as its widget.
namespace ControlBindings {

/// A checkable widget mirrors the state (mixed shows partly checked); a push button sends the
/// action when clicked.
void bind(Button &button, QAbstractButton *widget);
/// Items with their titles and symbol images, and the selected index.
void bind(PopUpButton &popUp, QComboBox *widget);
void bind(ColorWell &well, ColorWellButton *widget);
/// The action is sent when the user lets go of the slider, or moves it with the keyboard.
void bind(Slider &slider, QSlider *widget);
/// The action is sent when the user presses Return or leaves the field after editing it.
void bind(TextField &field, QLineEdit *widget);
/// Cell i of the matrix is the i-th widget.
void bind(Matrix &matrix, const QList<QAbstractButton *> &cells);
/// The rows are the browser's cells: title and image. Selecting a row sends the action,
/// Return or a double click the double action.
void bind(Browser &browser, QListView *widget);
/// The rows come from the table's data source, through a model that reads only the rows shown.
void bind(TableView &table, QTableView *widget);

/// The icon of a symbol image of the application bundle ("1square.pdf"), cached.
QIcon symbolIcon(const QString &imageName);

} // namespace ControlBindings
