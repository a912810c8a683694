// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/DiagramTemplate.h"
#include "TestSupport.h"
#include "platform/Controls.h"
#include "plotview/Diagram.h"
#include "plotview/FieldLocator.h"
#include "points/DataPoint.h"

#include <QFile>
#include <QImage>

#include <gtest/gtest.h>
#include <poppler-qt6.h>

#include <cmath>

namespace {

// Each entry is the common stem of two files: libraryPath() adds "json" for the diagram's
// definition and "pdf" for its rendered page, so both must lie in the library under the same name.
// load() reads the pair, and the tests then measure the page against the definition.
struct FactoryTemplate
{
    const char *path; // folder/title in the factory library
};

// The USDA entry has to stay first, because the metadata test takes kTemplates[0] and looks for
// that diagram's class names and sources. The tests that walk the whole table don't depend on the
// order.
const FactoryTemplate kTemplates[] = {{"Soils and sediments/USDA soil texture"},
                                      {"Soils and sediments/Folk gravel-sand-mud"},
                                      {"Soils and sediments/Folk sand-silt-clay"},
                                      {"Soils and sediments/Shepard sand-silt-clay"},
                                      {"Sandstones/Folk sandstone QFR"},
                                      {"Igneous/QAP plutonic"},
                                      {"Igneous/AFM"},
                                      {"Igneous/Pyroclastic"},
                                      {"Minerals/Feldspar"}};

// Both arguments go to a single arg() call, which fills the two places in one pass, so a percent
// sign in a title can't be taken for a placeholder.
QString libraryPath(const char *path, const char *extension)
{
    return (TestSupport::buildShare() + QStringLiteral("/Earth Sciences/%1.%2"))
        .arg(QString::fromUtf8(path), QLatin1String(extension));
}

// The document is held by unique_ptr, so a Loaded can be moved but not copied, and the tests keep
// it alive while they use its pages.
struct Loaded
{
    Diagram diagram;
    std::unique_ptr<Poppler::Document> document;
};

// Failures are recorded with EXPECT because the ASSERT macros return without a value and can't be
// used in a function that returns one. After a failure the diagram may be an empty default or the
// document null, so callers assert the document before asking it for a page.
Loaded load(const FactoryTemplate &t)
{
    Loaded loaded;
    QString error;
    auto diagram = Diagram::fromFile(libraryPath(t.path, "json"), &error);
    EXPECT_TRUE(diagram) << error.toStdString();
    if (diagram)
        loaded.diagram = *diagram;
    QFile pdf(libraryPath(t.path, "pdf"));
    EXPECT_TRUE(pdf.open(QIODevice::ReadOnly)) << t.path;
    loaded.document = Poppler::Document::loadFromData(pdf.readAll());
    EXPECT_TRUE(loaded.document) << t.path;
    return loaded;
}

/// Where placement puts a composition on the 340-unit canvas.
QPointF placed(double top, double left, double right)
{
    // The position comes from DataPoint and not from DiagramTemplate::pagePoint(), so the
    // template's geometry is checked against the code that places points. The composition is
    // narrowed to float here, which limits how closely results can be compared.
    DataPoint point;
    point.setTop(DecimalNumber::fromFloat(float(top)));
    point.setLeft(DecimalNumber::fromFloat(float(left)));
    point.setRight(DecimalNumber::fromFloat(float(right)));
    point.setViewRatio(1.0f);
    Slider size;
    size.setMaxValue(100.0);
    size.setDoubleValue(50.0); // a frame of 8 whose centre is the placed point
    point.setFactor(size);
    point.calculateRect();
    return QPointF(point.Xlocation(), point.Ylocation());
}

/// The centre of the ink of the line crossing a short run of the page, from a raster of that
/// run alone at high resolution: from (x, y) along (dx, dy), page points y up.
QPointF inkCentre(const Poppler::Page &page, QPointF from, QPointF to)
{
    // One pixel is then 0.025 points wide, half the 0.05 that the corner test tolerates.
    constexpr double kScale = 40.0; // pixels per point
    // The margin of one point gives the box an area even when the run is exactly upright or level:
    // across the triangle's base x doesn't change, and the box is still 2 points wide.
    const double x0 = std::min(from.x(), to.x()) - 1, x1 = std::max(from.x(), to.x()) + 1;
    const double y0 = std::min(from.y(), to.y()) - 1, y1 = std::max(from.y(), to.y()) + 1;
    // The page has y up and the image y down, so the image's top row belongs to the larger y: y1 =
    // 20 gives (340 - 20) * 40 = 12800. The same truncated px and py are subtracted from every
    // sample below, which keeps samples and raster aligned.
    const int px = int(x0 * kScale), py = int((340.0 - y1) * kScale);
    // A point is 1/72 inch, so 72 * 40 = 2880 dpi gives the 40 pixels per point. The whole page
    // would be 13600 pixels square at that resolution, hence the small cut-out.
    const QImage image = page.renderToImage(72.0 * kScale, 72.0 * kScale, px, py,
                                            int((x1 - x0) * kScale), int((y1 - y0) * kScale));
    double weight = 0.0;
    QPointF sum;
    // For the 3-point runs used here the samples lie 0.0075 points or 0.3 pixels apart, so no
    // pixel along the run is stepped over.
    const int steps = 400;
    for (int i = 0; i <= steps; ++i) {
        const QPointF p = from + (to - from) * (double(i) / steps);
        const int ix = int(p.x() * kScale) - px, iy = int((340.0 - p.y()) * kScale) - py;
        if (ix < 0 || iy < 0 || ix >= image.width() || iy >= image.height())
            continue;
        // White weighs 0 and black 1, with the antialiased edges in between. The weighted mean of
        // the positions therefore falls on the middle of the line, finer than a whole pixel.
        const double ink = 1.0 - qGray(image.pixel(ix, iy)) / 255.0;
        weight += ink;
        sum += p * ink;
    }
    // Without ink there is nothing to divide by; (-1, -1) is off the page and can't pass for a
    // measured point.
    return weight > 0.0 ? sum / weight : QPointF(-1, -1);
}

// Treats both pairs as endless lines, not segments, since the corners lie far beyond the measured
// points. t is how far along a1 to a2 the crossing lies: for (0, 0), (2, 0) and (1, -1), (1, 1) it
// is (1 * 2 - (-1) * 0) / (2 * 2 - 0 * 0) = 0.5, giving (1, 0). The lines must not be parallel, or
// the divisor is 0.
QPointF intersection(QPointF a1, QPointF a2, QPointF b1, QPointF b2)
{
    const QPointF r = a2 - a1, s = b2 - b1;
    const double t =
        ((b1.x() - a1.x()) * s.y() - (b1.y() - a1.y()) * s.x()) / (r.x() * s.y() - r.y() * s.x());
    return a1 + r * t;
}

// The triangle of every template lies exactly where points are placed: the sides, found in
// the rendered page between the ticks, meet at the placed corners.
TEST(DiagramTemplate, CornersSitWherePointsArePlaced)
{
    for (const FactoryTemplate &t : kTemplates) {
        const Loaded loaded = load(t);
        ASSERT_TRUE(loaded.document);
        const auto page = loaded.document->page(0);
        // inkCentre() turns y over with a fixed 340, so any other page size would spoil the
        // measurements that follow.
        ASSERT_EQ(page->pageSizeF(), QSizeF(340, 340)) << t.path;
        const QPointF left = placed(0, 1, 0), right = placed(0, 0, 1), apex = placed(1, 0, 0);
        // Two points on each side, each found across the side's line.
        const auto across = [&](QPointF a, QPointF b, double share) {
            const QPointF at = a + (b - a) * share;
            const QPointF along = (b - a) / std::hypot((b - a).x(), (b - a).y());
            // A quarter turn of the side's direction. The run crosses the side squarely, 1.5
            // points to either hand, and the centre of its ink is a point on the side's middle
            // line.
            const QPointF normal(-along.y(), along.x());
            return inkCentre(*page, at - normal * 1.5, at + normal * 1.5);
        };
        // The corners are extrapolated from points only 0.16 of a side apart, which magnifies
        // errors: at a corner the line lies at 3.625 times the one offset less 2.625 times the
        // other, so a slip of 0.01 in one point can move it by about 0.036. That is why
        // inkCentre() needs its fine raster.
        const QPointF b1 = across(left, right, 0.42), b2 = across(left, right, 0.58);
        const QPointF r1 = across(right, apex, 0.42), r2 = across(right, apex, 0.58);
        const QPointF l1 = across(apex, left, 0.42), l2 = across(apex, left, 0.58);
        const struct
        {
            QPointF measured, expected;
        } corners[] = {{intersection(b1, b2, l1, l2), left},
                       {intersection(b1, b2, r1, r2), right},
                       {intersection(r1, r2, l1, l2), apex}};
        for (const auto &corner : corners) {
            EXPECT_NEAR(corner.measured.x(), corner.expected.x(), 0.05) << t.path;
            EXPECT_NEAR(corner.measured.y(), corner.expected.y(), 0.05) << t.path;
        }
    }
}

// Every field carries its label inside it, read back from the words of the rendered page; only
// a field too thin for any text is labelled outside, beside its side.
TEST(DiagramTemplate, LabelsLieInsideTheirFields)
{
    for (const FactoryTemplate &t : kTemplates) {
        const Loaded loaded = load(t);
        ASSERT_TRUE(loaded.document);
        const auto page = loaded.document->page(0);
        // The text boxes have y down from the top of the page, while the label centres have y up;
        // each comparison below converts with 340 - y.
        const auto words = page->textList();
        const DiagramTemplate layout(loaded.diagram);
        const FieldLocator locator(loaded.diagram);
        ASSERT_EQ(layout.labels().size(), loaded.diagram.fields.size());
        for (const TemplateLabel &label : layout.labels()) {
            // The field is looked up through the label's own index, so the labels may come in
            // another order than the fields.
            const DiagramField &field = loaded.diagram.fields[std::size_t(label.field)];
            const std::string where = std::string(t.path) + ": " + field.name.toStdString();
            EXPECT_EQ(label.isCode, label.lines == QStringList{field.code}) << where;
            if (!label.inside) {
                // Outside only where the field's widest circle is narrower than the text.
                std::vector<QPointF> polygon;
                for (const Composition &c : field.polygon)
                    polygon.push_back(DiagramTemplate::pagePoint(c));
                // The field's widest circle is taken to sit at this point. Its radius is the
                // distance to the closest edge, found by the loop below.
                const QPointF pole = DiagramTemplate::visualCentre(polygon);
                double nearest = 1e9;
                for (std::size_t i = 0; i < polygon.size(); ++i) {
                    // The modulo closes the polygon with the edge from the last vertex back to the
                    // first.
                    const QPointF a = polygon[i], b = polygon[(i + 1) % polygon.size()];
                    const QPointF d = b - a;
                    // The clamp keeps the foot of the perpendicular on the edge itself. For an
                    // edge from (0, 0) to (10, 0) and a pole at (12, 3), u would be 1.2 and
                    // becomes 1, so the distance is measured to the end (10, 0) and is about 3.6,
                    // not 3.
                    const double u = std::clamp(
                        QPointF::dotProduct(pole - a, d) / QPointF::dotProduct(d, d), 0.0, 1.0);
                    const QPointF e = a + d * u - pole;
                    nearest = std::min(nearest, std::hypot(e.x(), e.y()));
                }
                // Stays 0 when no single text box holds the whole label, which the first check
                // below reports. A missing label would otherwise show up only as a field that
                // seems to have room.
                double textWidth = 0.0;
                for (const auto &box : words)
                    if (box->text() == label.lines.join(QLatin1Char(' ')))
                        textWidth = box->boundingBox().width();
                EXPECT_GT(textWidth, 0.0) << where << ": its label is not on the page";
                EXPECT_LT(2.0 * nearest, textWidth) << where << " has room for its label inside";
                // A label marked as outside must really have its centre beyond its own field.
                EXPECT_TRUE(!locator.fieldHolds(std::size_t(label.field),
                                                DiagramTemplate::compositionAt(label.centre).top,
                                                DiagramTemplate::compositionAt(label.centre).left,
                                                DiagramTemplate::compositionAt(label.centre).right))
                    << where;
                continue;
            }
            // Each word of the label, the one nearest the label's centre.
            for (const QString &word : label.lines.join(QLatin1Char(' ')).split(QLatin1Char(' '))) {
                // A word can stand on the page several times, as "Clay" does in an apex name and
                // in several class names, so the match nearest to this label's centre is taken.
                const Poppler::TextBox *found = nullptr;
                double best = 1e9;
                for (const auto &box : words) {
                    if (box->text() != word)
                        continue;
                    const QPointF c = box->boundingBox().center();
                    const double d =
                        std::hypot(c.x() - label.centre.x(), (340.0 - c.y()) - label.centre.y());
                    if (d < best)
                        best = d, found = box.get();
                }
                ASSERT_TRUE(found) << where << ": no word \"" << word.toStdString() << "\"";
                // Keeps a word from some other label far away from standing in for a missing one.
                EXPECT_LT(best, 40.0) << where;
                const QRectF box = found->boundingBox();
                // The corners of the word's glyph box, less the font's room above the capitals.
                const double inset = box.height() * 0.2;
                const QPointF probes[] = {
                    box.topLeft() + QPointF(0, inset), box.topRight() + QPointF(0, inset),
                    box.bottomLeft() - QPointF(0, inset), box.bottomRight() - QPointF(0, inset)};
                for (const QPointF probe : probes) {
                    // All four corners are turned back into compositions and tested against the
                    // field, so a word that crosses a slanting limit with just one corner is
                    // caught. For a box 10 high, the probes lie 2 below its top and 2 above its
                    // bottom.
                    const Composition c =
                        DiagramTemplate::compositionAt(QPointF(probe.x(), 340.0 - probe.y()));
                    EXPECT_TRUE(
                        locator.fieldHolds(std::size_t(label.field), c.top, c.left, c.right))
                        << where << ": \"" << word.toStdString() << "\" reaches out at " << c.top
                        << " / " << c.left << " / " << c.right;
                }
            }
        }
    }
}

// The labels are text: the page's text holds the apex names, the percentages, every label and
// the key of the codes; the sources are in the XMP metadata, not on the page.
TEST(DiagramTemplate, TextStaysTextAndSourcesGoToTheMetadata)
{
    const Loaded usda = load(kTemplates[0]);
    ASSERT_TRUE(usda.document);
    // An empty rectangle asks for the text of the whole page. simplified() turns line breaks and
    // runs of spaces into single spaces, so names of several words can be found.
    const QString text = usda.document->page(0)->text(QRectF()).simplified();
    for (const char *expected :
         {"Clay", "Sand", "Silt", "Silty clay", "Silt loam", "Loam", "Sandy loam", "Clay loam",
          "Silty clay", "Sandy clay", "LS", "Loamy sand", "10", "50", "90"})
        EXPECT_TRUE(text.contains(QLatin1String(expected))) << expected;
    EXPECT_FALSE(text.contains(QLatin1String("Handbook"))) << "the citation is not drawn";
    const QString xmp = usda.document->metadata();
    EXPECT_TRUE(xmp.contains(QLatin1String("<dc:source>Soil Survey Division Staff (1993). Soil "
                                           "Survey Manual.")))
        << xmp.toStdString();
    EXPECT_TRUE(xmp.contains(QLatin1String("Benham, E., Ahrens")));

    for (const FactoryTemplate &t : kTemplates) {
        const Loaded loaded = load(t);
        ASSERT_TRUE(loaded.document);
        const QString all = loaded.document->page(0)->text(QRectF()).simplified();
        const DiagramTemplate layout(loaded.diagram);
        // A label set on one line reads whole; one broken over lines, line by line.
        for (const TemplateLabel &label : layout.labels())
            for (const QString &line : label.lines)
                EXPECT_TRUE(all.contains(line)) << t.path << ": " << line.toStdString();
        // These fields are named in the key, so their full names must be on the page as well as
        // what their labels show.
        for (int field : layout.keyedFields())
            EXPECT_TRUE(all.contains(loaded.diagram.fields[std::size_t(field)].name)) << t.path;
        EXPECT_TRUE(loaded.document->metadata().contains(QLatin1String("<dc:source>")));
    }
}

TEST(DiagramTemplate, PageAndCompositionMapBackAndForth)
{
    // The three corners, where two parts are 0, and one mixed composition, where all three count.
    for (const Composition c : {Composition{100, 0, 0}, Composition{0, 100, 0},
                                Composition{0, 0, 100}, Composition{27, 40, 33}}) {
        const QPointF page = DiagramTemplate::pagePoint(c);
        const QPointF point = placed(c.top, c.left, c.right);
        // placed() goes through float, so it is matched only to 1e-4. The way back to a
        // composition below doesn't involve it and is held to 1e-9.
        EXPECT_NEAR(page.x(), point.x(), 1e-4);
        EXPECT_NEAR(page.y(), point.y(), 1e-4);
        const Composition back = DiagramTemplate::compositionAt(page);
        EXPECT_NEAR(back.top, c.top, 1e-9);
        EXPECT_NEAR(back.left, c.left, 1e-9);
        EXPECT_NEAR(back.right, c.right, 1e-9);
    }
}

} // namespace
