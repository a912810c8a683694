// SPDX-License-Identifier: GPL-3.0-or-later
#include "ColorWellButton.h"

#include <QColorDialog>
#include <QPainter>
#include <QStyleOptionButton>
#include <QStylePainter>

// Shows a colour as a swatch on a push button and replaces it through the colour dialog. A click
// runs pickColor, which stores the choice with setColor and then emits colorPicked. setColor by
// itself emits nothing, so code that mirrors a state into the button does not trigger a user's
// change.
ColorWellButton::ColorWellButton(QWidget *parent) : QPushButton(parent)
{
    setAutoDefault(false);
    connect(this, &QPushButton::clicked, this, &ColorWellButton::pickColor);
}

void ColorWellButton::setColor(const QColor &color)
{
    if (color == m_color)
        return;
    m_color = color;
    update();
}

QSize ColorWellButton::sizeHint() const
{
    return QSize(44, QPushButton::sizeHint().height());
}

void ColorWellButton::pickColor()
{
    const QColor chosen = QColorDialog::getColor(
        m_color, window(), accessibleName().isEmpty() ? toolTip() : accessibleName(),
        QColorDialog::ShowAlphaChannel);
    // Cancelling the dialog returns an invalid colour; the old one stays and no signal goes out.
    if (!chosen.isValid())
        return;
    setColor(chosen);
    emit colorPicked(chosen);
}

void ColorWellButton::paintEvent(QPaintEvent *)
{
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    painter.drawControl(QStyle::CE_PushButton, option);
    const QRect swatch = style()
                             ->subElementRect(QStyle::SE_PushButtonContents, &option, this)
                             .adjusted(2, 2, -2, -2);
    // A checkerboard under the colour shows its transparency.
    painter.fillRect(swatch, QBrush(Qt::lightGray, Qt::Dense4Pattern));
    painter.fillRect(swatch, m_color);
    painter.setPen(isEnabled() ? palette().color(QPalette::Dark) : palette().color(QPalette::Mid));
    // A one-pixel pen draws its right and bottom edges one pixel beyond the rectangle, so it is
    // shrunk to keep the frame on the swatch.
    painter.drawRect(swatch.adjusted(0, 0, -1, -1));
}
