// SPDX-License-Identifier: GPL-3.0-or-later
#include "plotview/CursorReadout.h"
#include "TestSupport.h"
#include "plotview/PagePlacement.h"
#include "points/DataPoint.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <random>
#include <vector>

namespace {

// Views at frames, under a root that owns none of them.
struct Views
{
    // Owns the views it is given. Tests may also push a view they own themselves into raw, so an
    // index into raw is not always an index into owned.
    std::vector<std::unique_ptr<View>> owned;
    std::vector<View *> raw;
    // The returned pointer stays good as owned grows, since only the unique_ptr moves and not the
    // View.
    View *add(const Rect &frame)
    {
        owned.push_back(std::make_unique<View>(frame));
        raw.push_back(owned.back().get());
        return raw.back();
    }
};

// The plain answer the index is checked against: views later in the list lie on top, so the search
// runs from the back and stops at the first hit.
const View *walk(const std::vector<View *> &views, Point p)
{
    // The test compares before it decrements, so the unsigned i runs from size - 1 down to 0, and
    // an empty list skips the loop.
    for (std::size_t i = views.size(); i-- > 0;) {
        const Rect f = views[i]->frame();
        // All four edges count as inside. Empty frames must be ruled out first, or one of zero
        // size would match the single point it stands on.
        if (!f.isEmpty() && p.x >= f.x && p.x <= f.maxX() && p.y >= f.y && p.y <= f.maxY())
            return views[i];
    }
    return nullptr;
}

// The index finds what a walk from the top finds: small symbols, large ones that reach into
// many cells, frames on and beyond the canvas's edges, and points between them.
TEST(PointIndex, FindsTheTopmostViewAsAWalkDoes)
{
    // A fixed seed, so a failing point comes up again on the next run.
    std::mt19937 random(7);
    // Places reach 20 beyond each side of the 340 canvas, so some frames and points lie outside
    // it.
    std::uniform_real_distribution<float> place(-20.0f, 360.0f), size(0.0f, 12.0f);
    Views views;
    for (int i = 0; i < 20000; ++i) {
        // Every 500th view has a side of 150, which makes 40 large ones among the 20000.
        const float s = i % 500 == 0 ? 150.0f : size(random);
        views.add(Rect{place(random), place(random), s, s});
    }
    PointIndex index;
    index.build(views.raw, Rect{0, 0, 340, 340});
    for (int k = 0; k < 20000; ++k) {
        const Point p{place(random), place(random)};
        ASSERT_EQ(index.viewAt(p), walk(views.raw, p)) << p.x << " " << p.y;
    }
    // On a frame's very edge, and a hair outside it.
    const Rect f = views.raw[3]->frame();
    // Later views may cover this corner too, so the answer need not be view 3 itself, only one at
    // its rank or higher.
    const View *onEdge = index.viewAt(Point{f.maxX(), f.maxY()});
    EXPECT_GE(std::find(views.raw.begin(), views.raw.end(), onEdge) - views.raw.begin(), 3);
    // Floats near 300 are about 3e-5 apart, so adding 1e-3 does move the point off the frame.
    EXPECT_EQ(index.viewAt(Point{f.maxX() + 1e-3f, f.y}), walk(views.raw, {f.maxX() + 1e-3f, f.y}));
}

TEST(PointIndex, LeavesOutHiddenPointsAndEmptyFrames)
{
    Views views;
    views.add(Rect{10, 10, 8, 8});
    auto hidden = std::make_unique<DataPoint>();
    hidden->setFrame(Rect{10, 10, 8, 8});
    // Same frame as the first view and later in the list: it would be the answer at (14, 14) if
    // hidden points were indexed.
    hidden->setDrawn(false);
    views.raw.push_back(hidden.get());
    views.add(Rect{12, 12, 0, 0});
    PointIndex index;
    index.build(views.raw, Rect{0, 0, 340, 340});
    // One of the three views remains.
    EXPECT_EQ(index.size(), 1u);
    EXPECT_EQ(index.viewAt(Point{14, 14}), views.raw[0]);
    EXPECT_EQ(index.viewAt(Point{100, 100}), nullptr);
    // An index that was not built answers null.
    PointIndex empty;
    EXPECT_EQ(empty.viewAt(Point{14, 14}), nullptr);
}

// The canvas's layout count moves with what an index of its points answers for, and only
// with it: the steps run in turn on one canvas.
TEST(PointIndex, TheLayoutCountChangesWithWhereShownPointsLie)
{
    View canvas(Rect{0, 0, 340, 340});
    std::vector<std::unique_ptr<DataPoint>> owned;
    std::vector<DataPoint *> points;
    for (int i = 0; i < 4; ++i) {
        owned.push_back(std::make_unique<DataPoint>());
        // Points are 8 wide and start 10 apart, so none overlap. A change of their order is still
        // expected to move the count.
        owned.back()->setFrame(Rect{float(10 * i), 10, 8, 8});
        points.push_back(owned.back().get());
    }
    canvas.addSubviews(points);
    std::vector<std::unique_ptr<DataPoint>> legend;
    // Replaces the legend's symbol with a new one on top of the canvas; the old one leaves the
    // canvas before it is destroyed.
    const auto drawLegend = [&] {
        for (auto &symbol : legend)
            symbol->removeFromSuperview();
        legend.clear();
        legend.push_back(DataPoint::initForLegendAtPoint(0, 320, Color(), 0));
        canvas.addSubview(legend.back().get());
    };
    // Drawn once before the first count is read, so the later steps replace a legend instead of
    // adding the first.
    drawLegend();
    // Each step relies on the state the earlier ones left: point 2 must be hidden before it is
    // moved unseen, and point 3 back on the canvas before it is deleted. After that deletion
    // points[3] dangles, so no later step may use it.
    const struct
    {
        const char *step;
        std::function<void()> apply;
        bool changes;
    } steps[] = {
        {"the same frame again",
         [&] {
             points[1]->setFrame(Rect{10, 10, 8, 8});
         },
         false},
        {"selected and recoloured",
         [&] {
             points[1]->select();
             points[2]->setColor(Color());
         },
         false},
        {"the legend drawn again", drawLegend, false},
        {"the points put on top of the legend again", [&] { canvas.addSubviews(points); }, false},
        {"the legend drawn again", drawLegend, false},
        {"moved",
         [&] {
             points[1]->setFrame(Rect{11, 10, 8, 8});
         },
         true},
        {"hidden", [&] { points[2]->setDrawn(false); }, true},
        {"a hidden point moved",
         [&] {
             points[2]->setFrame(Rect{50, 50, 8, 8});
         },
         false},
        {"a hidden point put on top", [&] { canvas.addSubview(points[2]); }, false},
        {"shown", [&] { points[2]->setDrawn(true); }, true},
        {"one put on top of the others", [&] { canvas.addSubview(points[0]); }, true},
        {"all in their first order", [&] { canvas.addSubviews(points); }, true},
        {"taken away", [&] { points[3]->removeFromSuperview(); }, true},
        {"added", [&] { canvas.addSubview(points[3]); }, true},
        {"deleted", [&] { owned[3].reset(); }, true},
        {"all taken away", [&] { canvas.removeAllSubviews(); }, true},
    };
    std::uint64_t before = canvas.subviewLayoutGeneration();
    for (const auto &step : steps) {
        step.apply();
        const std::uint64_t after = canvas.subviewLayoutGeneration();
        // Only whether the count differs matters, not by how much, so a step may make several
        // calls.
        EXPECT_EQ(after != before, step.changes) << step.step;
        // The next step is judged against this one, not against the start.
        before = after;
    }
}

struct CompositionCase
{
    const char *name;
    Composition composition;
};

class Compositions : public testing::TestWithParam<CompositionCase>
{
};

// Where the placement puts a composition, the readout reads it back, at any canvas size.
TEST_P(Compositions, ReadBackWherePlacementPutsThem)
{
    for (float width : {340.0f, 512.0f, 2048.0f}) {
        const QPointF page = PagePlacement::pagePoint(GetParam().composition);
        // Placement works on a page 340 wide; at a width of 2048 the point is scaled by about
        // 6.02.
        const double scale = width / 340.0;
        const auto read = CursorReadout::compositionAt(
            Point{float(page.x() * scale), float(page.y() * scale)}, width);
        // Stops here when nothing was read, because the checks below dereference it.
        ASSERT_TRUE(read) << width;
        const Composition &c = GetParam().composition;
        // The readout gives percentages whatever the parts add up to: {1, 1, 1} has sum 3 and
        // reads as 33.333 each.
        const double sum = c.top + c.left + c.right;
        EXPECT_NEAR(read->top, 100 * c.top / sum, 1e-3) << width;
        EXPECT_NEAR(read->left, 100 * c.left / sum, 1e-3) << width;
        EXPECT_NEAR(read->right, 100 * c.right / sum, 1e-3) << width;
    }
}

INSTANTIATE_TEST_SUITE_P(
    CursorReadout, Compositions,
    testing::ValuesIn(std::vector<CompositionCase>{
        CompositionCase{"Centre", {1, 1, 1}}, CompositionCase{"Mixed", {27.3, 40.1, 32.6}},
        CompositionCase{"NearTop", {99, 0.5, 0.5}}, CompositionCase{"OnTheBase", {0, 30, 70}}}),
    TestSupport::CaseName());

TEST(CursorReadout, OutsideTheTriangleIsEmpty)
{
    CursorReadout readout;
    // With no views indexed, only the composition could supply text.
    readout.indexViews({}, Rect{0, 0, 340, 340});
    for (const Point p : {Point{5, 5}, Point{335, 335}, Point{170, 330}, Point{20, 200}})
        EXPECT_EQ(readout.textAt(p, 340.0f), QString()) << p.x << " " << p.y;
}

TEST(CursorReadout, NamesTheCompositionAndItsField)
{
    QString error;
    std::optional<Diagram> shepard = Diagram::fromFile(
        QStringLiteral(CORVANE_DIAGRAMS "/shepard_1954_sand_silt_clay.json"), &error);
    ASSERT_TRUE(shepard) << error.toStdString();
    // The parts add up to 100, so the text shows the same numbers.
    const QPointF page = PagePlacement::pagePoint(Composition{60, 10, 30});
    const Point at{float(page.x()), float(page.y())};

    CursorReadout readout;
    readout.indexViews({}, Rect{0, 0, 340, 340});
    EXPECT_EQ(readout.textAt(at, 340.0f), QStringLiteral("Top 60.0 %  Left 10.0 %  Right 30.0 %"));
    // The template's apex names, then the selected series' titles.
    readout.setDiagram(shepard);
    EXPECT_EQ(readout.textAt(at, 340.0f),
              QString::fromUtf8("Clay 60.0 %  Sand 10.0 %  Silt 30.0 %  \xC2\xB7  Silty clay"));
    // Titles set by hand replace the template's apex names, while the field's name stays.
    readout.setComponentTitles(
        {QStringLiteral("clay"), QStringLiteral("sand"), QStringLiteral("silt")});
    EXPECT_EQ(readout.textAt(at, 340.0f),
              QString::fromUtf8("clay 60.0 %  sand 10.0 %  silt 30.0 %  \xC2\xB7  Silty clay"));
}

TEST(CursorReadout, OverAPointNamesItsValuesAsImported)
{
    DataPoint point;
    point.setSample(QStringLiteral("r1"));
    point.setHeight(DecimalNumber::fromString(QStringLiteral("12.5")).value());
    // The trailing zero is dropped in the text, which reads 45.2. The three components add up to
    // 63.6 and are shown as they are, not rescaled to 100.
    point.setTop(DecimalNumber::fromString(QStringLiteral("45.20")).value());
    point.setLeft(DecimalNumber::fromString(QStringLiteral("8.1")).value());
    point.setRight(DecimalNumber::fromString(QStringLiteral("10.3")).value());
    point.setDataSerie(std::make_shared<const std::vector<DataPoint *>>(1, &point), 0);
    // Covers 166 to 174 across and 150 to 158 down, so (170, 154) is its centre and (170, 170)
    // misses it by 12.
    point.setFrame(Rect{166, 150, 8, 8});
    std::vector<View *> views{&point};
    CursorReadout readout;
    // The sample's value stands without its title; the other four titles go with height, top, left
    // and right in that order.
    readout.setTitlesOf([](const DataPoint &) {
        return QStringList{"Sample", "Age", "SiO2", "MgO", "FeO"};
    });
    readout.indexViews(views, Rect{0, 0, 340, 340});
    EXPECT_EQ(readout.textAt(Point{170, 154}, 340.0f),
              QStringLiteral("r1  Age 12.5  SiO2 45.2  MgO 8.1  FeO 10.3"));
    EXPECT_EQ(readout.pointAt(Point{170, 154}), &point);
    // Beside it: the composition there.
    EXPECT_TRUE(readout.textAt(Point{170, 170}, 340.0f).startsWith(QStringLiteral("Top ")));
}

} // namespace
