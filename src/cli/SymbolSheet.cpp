// SPDX-License-Identifier: GPL-3.0-or-later
#include "SymbolSheet.h"

#include "platform/Controls.h"
#include "points/DataPoint.h"

#include <QPainter>

namespace SymbolSheet {

// Draws the eight shapes in three states with the program's own DataPoint and View code, without a
// window. Controls made only for this call carry the shape, size and visibility into each point,
// which then goes on a sheet that is painted once into an image.
QImage render(int factor)
{
    // The division is whole: 55 gives 440 / 50 = 8 units, so a cell of 16 and an image of 512 by
    // 192 pixels. A factor of 6 or less would give 0 without the max.
    const int side = std::max(1, (8 * factor) / 50);
    const int cell = side + 8;
    const int scale = 4;
    View sheet(Rect{0.0f, 0.0f, float(cell * 8), float(cell * 3)});
    std::vector<std::unique_ptr<DataPoint>> points;
    PopUpButton shapes;
    for (int i = 0; i < 8; ++i)
        shapes.addItem(MenuItem{});
    Button visible;
    Slider size;
    size.setMaxValue(1000);
    size.setDoubleValue(factor);
    for (int row = 0; row < 3; ++row) {
        for (int shape = 0; shape < 8; ++shape) {
            auto point = std::make_unique<DataPoint>();
            shapes.selectItemAtIndex(shape);
            point->setShape(shapes);
            point->setFactor(size);
            visible.setState(row == 2 ? Button::OffState : Button::OnState);
            point->setDraw(visible);
            point->setColor(Color::deviceCMYK(1.0f, 1.0f, 0.0f, 0.0f));
            if (row >= 1)
                point->select();
            point->setIsIcon();
            // The top row is plain, then selected, then invisible (and selected).
            const float y = float(cell * (2 - row) + 4);
            point->setFrame(Rect{float(shape * cell + 4), y, float(side), float(side)});
            sheet.addSubview(point.get());
            // The sheet was given only the bare address, so the vector must keep the point until
            // renderInto is done.
            points.push_back(std::move(point));
        }
    }
    QImage image(cell * 8 * scale, cell * 3 * scale, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    sheet.renderInto(painter, sheet.bounds(), QRectF(0, 0, image.width(), image.height()), true);
    return image;
}

} // namespace SymbolSheet
