// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>
#include <QPushButton>

/// A colour well: a button that shows its colour and, when pressed, lets the user pick another
/// in the colour dialog.
class ColorWellButton : public QPushButton
{
    Q_OBJECT
public:
    explicit ColorWellButton(QWidget *parent = nullptr);

    QColor color() const { return m_color; }
    /// Shows color without telling anyone.
    void setColor(const QColor &color);
    QSize sizeHint() const override;

signals:
    /// The user picked a colour.
    void colorPicked(const QColor &color);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void pickColor();

    QColor m_color = Qt::white;
};
