// SPDX-License-Identifier: GPL-3.0-or-later
// Draws the resources that Corvane makes with its own code: the eight symbol images of the
// shape pop-ups and the factory plot library: the Blank template and the classification
// diagrams, each beside the fields file it is drawn from.
#include "platform/Controls.h"
#include "plotview/Diagram.h"
#include "points/DataPoint.h"
#include "tools/DiagramTemplate.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QTextStream>

#include <cmath>
#include <cstdio>

namespace {

bool writeFile(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size()) {
        std::fprintf(stderr, "corvane-resources: cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

bool writeSymbolImages(const QString &resources)
{
    static const char *const names[] = {"1square.pdf",  "2circle.pdf",   "3triangle.pdf",
                                        "4diamond.pdf", "5diamondL.pdf", "6diamondR.pdf",
                                        "7plus.pdf",    "8time.pdf"};
    bool ok = true;
    for (int shape = 0; shape < 8; ++shape) {
        auto symbol =
            DataPoint::initForLegendAtPoint(0.0f, 0.0f, Color::deviceGray(0.0f, 1.0f), shape);
        // The pop-up icons show the shapes in black on white, at a readable size.
        symbol->setColor(Color::deviceGray(0.35f));
        symbol->setFrame(Rect{0.0f, 0.0f, 16.0f, 16.0f});
        ok = writeFile(resources + QLatin1Char('/') + QLatin1String(names[shape]),
                       symbol->dataWithPDFInsideRect(symbol->bounds())) &&
             ok;
    }
    return ok;
}

/// The factory template "Blank": the diagram's triangle exactly where points are placed, with a
/// short outward tick at every tenth of each side, in thin black lines and nothing else.
class BlankTemplate : public View
{
public:
    BlankTemplate() : View(Rect{0.0f, 0.0f, 340.0f, 340.0f}) {}

    void drawRect(DrawContext &context, const Rect &) override
    {
        const double S = DataPoint::kHeight, T = DataPoint::kSlope;
        const QPointF left(DataPoint::kLeftX, DataPoint::kBaseY);
        const QPointF right(DataPoint::kLeftX + 2.0 * S / T, DataPoint::kBaseY);
        const QPointF apex(DataPoint::kLeftX + S / T, DataPoint::kBaseY + S);
        QPainter &painter = context.painter;
        QPen pen(Qt::black, 1.0, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
        pen.setCosmetic(true);

        QPainterPath ticks;
        const struct
        {
            QPointF from, to;
        } sides[] = {{left, right}, {right, apex}, {apex, left}};
        for (const auto &side : sides) {
            const QPointF along = side.to - side.from;
            const double length = std::hypot(along.x(), along.y());
            // Outward: to the right of the way round the triangle, which runs anticlockwise.
            const QPointF outward(along.y() / length * 4.0, -along.x() / length * 4.0);
            for (int k = 1; k <= 9; ++k) {
                const QPointF at = side.from + along * (k / 10.0);
                ticks.moveTo(at);
                ticks.lineTo(at + outward);
            }
        }
        painter.strokePath(ticks, pen);

        QPainterPath triangle;
        triangle.moveTo(left);
        triangle.lineTo(right);
        triangle.lineTo(apex);
        triangle.closeSubpath();
        painter.strokePath(triangle, pen);
    }
};

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3 || (args.size() - 3) % 3 != 0) {
        std::fprintf(stderr, "usage: corvane-resources BUNDLE LIBRARY [FIELDS.json FOLDER "
                             "TITLE]...\n");
        return 2;
    }
    const QString bundle = args[1];
    bool ok = writeSymbolImages(bundle + QStringLiteral("/Contents/Resources"));
    BlankTemplate blank;
    ok = writeFile(args[2] + QStringLiteral("/Blank/Blank.pdf"),
                   blank.dataWithPDFInsideRect(blank.bounds())) &&
         ok;
    for (qsizetype i = 3; i + 2 < args.size(); i += 3) {
        QString error;
        const std::optional<Diagram> diagram = Diagram::fromFile(args[i], &error);
        if (!diagram) {
            std::fprintf(stderr, "corvane-resources: %s\n", qPrintable(error));
            ok = false;
            continue;
        }
        const QString base =
            args[2] + QLatin1Char('/') + args[i + 1] + QLatin1Char('/') + args[i + 2];
        QFile fields(args[i]);
        ok = fields.open(QIODevice::ReadOnly) &&
             writeFile(base + QStringLiteral(".json"), fields.readAll()) &&
             writeFile(base + QStringLiteral(".pdf"), DiagramTemplate(*diagram).pdf(args[i + 2])) &&
             ok;
    }
    return ok ? 0 : 1;
}
