// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/View.h"

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

/// Fills its bounds so that tests can find where it was drawn.
class FilledView : public View
{
public:
    // The colour shows only when drawing to the screen; any other output gets black.
    FilledView(const Rect &frame, QColor color) : View(frame), m_color(color) {}
    // Ignores the rectangle to redraw and fills the whole bounds, so the painted area is exactly
    // the view's frame.
    void drawRect(DrawContext &context, const Rect &) override
    {
        context.painter.fillRect(bounds().toQRectF(),
                                 context.drawingToScreen ? m_color : Qt::black);
    }

private:
    QColor m_color;
};

// Returns a copy, so a test can compare or index it while the view's own list goes on changing.
std::vector<View *> listOf(const View &view)
{
    return view.subviews();
}

TEST(View, KeepsSubviewsInOrderThroughManyRemovals)
{
    // The canvas keeps plain pointers and the vector owns the children. Being declared later, the
    // vector is destroyed first, and each child then leaves the canvas while it still exists.
    View canvas(Rect{0, 0, 100, 100});
    std::vector<std::unique_ptr<View>> children;
    for (int i = 0; i < 1000; ++i) {
        children.push_back(std::make_unique<View>());
        canvas.addSubview(children.back().get());
    }
    for (int i = 0; i < 1000; i += 2)
        children[std::size_t(i)]->removeFromSuperview();
    ASSERT_EQ(canvas.subviews().size(), 500u);
    // With the even children gone, place i holds child 2i + 1: child 1 at place 0 and child 999 at
    // place 499.
    for (std::size_t i = 0; i < 500; ++i)
        EXPECT_EQ(canvas.subviews()[i], children[2 * i + 1].get());
    EXPECT_EQ(children[0]->superview(), nullptr);

    // Re-adding puts the view on top; adding an attached view moves it.
    canvas.addSubview(children[0].get());
    // Child 1 was at the bottom and moves to the top. The count is therefore 501 and not 502: 500
    // left over plus child 0.
    canvas.addSubview(children[1].get());
    EXPECT_EQ(listOf(canvas).back(), children[1].get());
    EXPECT_EQ(listOf(canvas)[listOf(canvas).size() - 2], children[0].get());
    EXPECT_EQ(canvas.subviews().size(), 501u);
}

// Views taken off, some put back, in any order: the list is as if only the others had gone,
// and later removals and additions find every view at its place.
TEST(View, ViewsPutBackTakeTheirPlacesAgain)
{
    View canvas(Rect{0, 0, 100, 100});
    std::vector<std::unique_ptr<View>> children;
    for (int i = 0; i < 8; ++i) {
        children.push_back(std::make_unique<View>());
        canvas.addSubview(children.back().get());
    }
    const auto child = [&](std::size_t i) { return children[i].get(); };
    // Leaves 0, 3, 4, 7.
    for (std::size_t i : {5, 1, 2, 6})
        child(i)->removeFromSuperview();
    // Child 6 returns between 4 and 7, then child 1 between 0 and 3, although they come back in
    // another order than they left. Children 2 and 5 stay away.
    for (std::size_t i : {6, 1})
        child(i)->returnToSuperview(&canvas);
    EXPECT_EQ(child(1)->superview(), &canvas);
    EXPECT_EQ(child(2)->superview(), nullptr);
    EXPECT_EQ(listOf(canvas),
              (std::vector<View *>{child(0), child(1), child(3), child(4), child(6), child(7)}));
    child(4)->removeFromSuperview();
    // Unlike returnToSuperview, addSubview gives up the old place: child 1 goes from second to
    // last.
    canvas.addSubview(child(1));
    EXPECT_EQ(listOf(canvas),
              (std::vector<View *>{child(0), child(3), child(6), child(7), child(1)}));

    // All taken off and all put back: nothing was ever missing.
    for (std::size_t i : {0, 3, 6, 7, 1})
        child(i)->removeFromSuperview();
    // The order of return matches neither the removals nor the list. Child 1 must still end up
    // last, because its place is the one it had just before removal, not its first one.
    for (std::size_t i : {7, 0, 1, 3, 6})
        child(i)->returnToSuperview(&canvas);
    EXPECT_EQ(listOf(canvas),
              (std::vector<View *>{child(0), child(3), child(6), child(7), child(1)}));
}

TEST(View, DestroyingEitherSideDetaches)
{
    auto canvas = std::make_unique<View>(Rect{0, 0, 10, 10});
    auto child = std::make_unique<View>();
    auto other = std::make_unique<View>();
    canvas->addSubview(child.get());
    canvas->addSubview(other.get());
    // The child goes first, and the canvas must drop its pointer to it.
    child.reset();
    EXPECT_EQ(canvas->subviews(), std::vector<View *>{other.get()});
    // Now the canvas goes first. It does not own its subviews, so other lives on and must not keep
    // a pointer to the dead canvas.
    canvas.reset();
    EXPECT_EQ(other->superview(), nullptr);
}

TEST(View, DrawsWithYUpAndSubviewsInTheirFrames)
{
    View canvas(Rect{0, 0, 10, 10});
    FilledView lowerLeft(Rect{0, 0, 2, 2}, Qt::red);
    canvas.addSubview(&lowerLeft);
    // Ten units on ten pixels, so one pixel stands for one unit. The child covers y from 0 to 2,
    // which is rows 9 and 8 of the image.
    const QImage image = canvas.imageOfRect(canvas.bounds(), QSize(10, 10));
    EXPECT_EQ(image.pixelColor(0, 9), QColor(Qt::red)); // device rows grow downward
    EXPECT_EQ(image.pixelColor(1, 8), QColor(Qt::red));
    // Where no view draws, the image stays transparent.
    EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0);
    // Column 2 is the first one beyond the child's width of 2.
    EXPECT_EQ(image.pixelColor(2, 9).alpha(), 0);
}

TEST(View, PDFOfARectIsOnePageOfItsSizeDrawnAsNotScreen)
{
    View canvas(Rect{0, 0, 340, 200});
    FilledView child(Rect{10, 10, 5, 5}, Qt::red);
    canvas.addSubview(&child);
    const QByteArray pdf = canvas.dataWithPDFInsideRect(canvas.bounds());
    ASSERT_TRUE(pdf.startsWith("%PDF-"));
    const QString tmp = QDir::temp().filePath("corvane-viewtest.pdf");
    QFile file(tmp);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(pdf);
    // Closing flushes the buffered bytes, so that pdfinfo reads a whole file.
    file.close();
    QProcess info;
    // Needs the pdfinfo tool on the search path; if it cannot be started, waitForFinished returns
    // false and the test stops there.
    info.start("pdfinfo", {tmp});
    ASSERT_TRUE(info.waitForFinished());
    const QString out = QString::fromUtf8(info.readAllStandardOutput());
    // The line break right after the 1 keeps counts such as 10 from matching.
    EXPECT_TRUE(out.contains(QRegularExpression("Pages:\\s+1\\n"))) << out.toStdString();
    // One view unit has to become one PDF point.
    EXPECT_TRUE(out.contains(QRegularExpression("Page size:\\s+340 x 200 pts")))
        << out.toStdString();
}

TEST(View, ConvertsRectsUpTheTree)
{
    View canvas(Rect{0, 0, 100, 100});
    View group(Rect{10, 20, 50, 50});
    View leaf(Rect{1, 2, 3, 3});
    canvas.addSubview(&group);
    group.addSubview(&leaf);
    // The leaf's bounds start at (0, 0). Its frame adds (1, 2) and the group's frame adds (10,
    // 20), giving (11, 22); the size does not change.
    EXPECT_EQ(leaf.convertRectToView(leaf.bounds(), &canvas), (Rect{11, 22, 3, 3}));
    // Conversion stops at the view given, so the group's own offset is not added.
    EXPECT_EQ(leaf.convertRectToView(leaf.bounds(), &group), (Rect{1, 2, 3, 3}));
}

} // namespace

namespace {

/// The canvas order, as view numbers, after adding added to a canvas holding before.
std::vector<int> orderAfterAdding(const std::vector<int> &before, const std::vector<int> &added,
                                  bool atOnce)
{
    std::vector<std::unique_ptr<View>> views;
    // Ten views, so the numbers in before and added have to lie between 0 and 9.
    for (int i = 0; i < 10; ++i)
        views.push_back(std::make_unique<View>());
    View canvas;
    for (int i : before)
        canvas.addSubview(views[std::size_t(i)].get());
    std::vector<View *> adding;
    for (int i : added)
        adding.push_back(views[std::size_t(i)].get());
    if (atOnce) {
        canvas.addSubviews(adding);
    } else {
        for (View *view : adding)
            canvas.addSubview(view);
    }
    // Pointers differ from one call to the next, so they are turned back into view numbers that
    // two runs can compare.
    std::vector<int> order;
    for (const View *view : canvas.subviews())
        for (int i = 0; i < 10; ++i)
            if (views[std::size_t(i)].get() == view)
                order.push_back(i);
    return order;
}

// Adding one at a time serves as the reference for addSubviews. For example, adding 1, 0, 2 to 9,
// 0, 1, 2 moves each to the top in turn and ends as 9, 1, 0, 2.
TEST(View, AddingManyEndsAsAddingEachInTurn)
{
    const std::pair<std::vector<int>, std::vector<int>> cases[] = {
        {{9, 0, 1, 2}, {0, 1, 2}}, // already on top in order
        {{9, 0, 1, 2}, {1, 0, 2}}, // on top in another order
        {{0, 1, 2, 9}, {0, 1, 2}}, // not on top
        {{9, 0, 1}, {0, 1, 2}},    // some not on the canvas
        {{9}, {0, 1, 2}}};
    for (const auto &[before, added] : cases)
        EXPECT_EQ(orderAfterAdding(before, added, true), orderAfterAdding(before, added, false));
}

} // namespace
