// SPDX-License-Identifier: GPL-3.0-or-later
#include "PlotFixture.h"
#include "TestSupport.h"
#include "platform/Document.h"
#include "platform/Drag.h"
#include "platform/Event.h"
#include "platform/Pasteboard.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

// Sends mouse and key events to a plot canvas holding four points and checks the selection, the
// rubber band, the redraw requests and the drags that follow. The CanvasEvents fixture sets up the
// points, a window and a recording drag presenter, and most tests set a selection, send events and
// compare the selection afterwards. Tables cover the modifier keys, because Shift and Command have
// their effect only when they are the sole flag set.
constexpr std::uint32_t Command = Event::CommandKeyMask;
constexpr std::uint32_t Shift = Event::ShiftKeyMask;
constexpr std::uint32_t CapsLock = Event::CapsLockKeyMask;
constexpr std::uint32_t Alt = Event::AltKeyMask;
constexpr std::uint32_t Meta = Event::MetaKeyMask;

/// A document that counts the Delete keys the canvas hands it.
class CanvasDocument : public PlotFixture
{
public:
    void deleteSelectedFiles() override { ++deletes; }
    int deletes = 0;
};

/// Four points on the canvas, centred at (50, 50), (100, 100), (150, 150) and (200, 200).
class CanvasEvents : public testing::Test
{
protected:
    // Point i is centred at 50 * (i + 1) on both axes. The points go on the canvas in that order,
    // so a later one would lie on top of an earlier one.
    CanvasEvents()
    {
        Controller &serie = fixture.addSerie({{50, 50}, {100, 100}, {150, 150}, {200, 200}},
                                             Color::deviceRGB(1, 0, 0));
        points = serie.dataArray();
        for (DataPoint *p : points)
            fixture.canvas.addSubview(p);
        fixture.canvas.setWindow(&window);
        // The presenter is shared by the whole program, so each test puts in its own and can count
        // the drags it caused.
        DragPresenter::setShared(&drags);
    }
    // Clears the shared pointer, which would otherwise outlive the drags member it points to.
    ~CanvasEvents() override { DragPresenter::setShared(nullptr); }

    std::vector<bool> selection() const
    {
        std::vector<bool> s;
        for (const DataPoint *p : points)
            s.push_back(p->checkSelected());
        return s;
    }
    // Needs one entry for each point, as s is indexed without a check.
    void setSelection(const std::vector<bool> &s)
    {
        for (std::size_t i = 0; i < points.size(); ++i)
            s[i] ? points[i]->select() : points[i]->deselect();
    }
    // Plays a whole gesture with the same flags on each event. It should start on an empty spot,
    // since a mouse down over a point goes to that point. With from equal to to it amounts to a
    // click.
    void band(Point from, Point to, std::uint32_t flags = 0)
    {
        PDFView &c = fixture.canvas;
        c.sendEvent(Event::mouseDown(from, flags));
        c.sendEvent(Event::mouseDragged(to, flags));
        c.sendEvent(Event::mouseUp(to, flags));
    }
    // A default-built Button counts as off. The point is no longer drawn but stays on the canvas,
    // where a click can still reach it.
    void hide(DataPoint *p)
    {
        Button off;
        p->setDraw(off);
    }

    CanvasDocument fixture;
    WindowState window;
    RecordingDragPresenter drags;
    std::vector<DataPoint *> points;
};

struct BandCase
{
    const char *name;
    Point from, to;
    // The band as x, y, width and height after the drag, before the mouse is released.
    Rect expected;
};

// GoogleTest finds this by argument type, so it has to stay in the namespace of BandCase. Without
// it, failures would show the raw bytes of the struct.
void PrintTo(const BandCase &c, std::ostream *os)
{
    *os << c.name;
}

class RubberBand : public testing::TestWithParam<BandCase>
{
};

// Calls the handlers directly, so no hit test comes between. The band is cut off at the canvas,
// while draggingDestination keeps the pointer's true position.
TEST_P(RubberBand, SpansFromTheOriginAndStopsShortOfTheEdges)
{
    PlotFixture fixture;
    PDFView &c = fixture.canvas;
    c.mouseDown(Event::mouseDown(GetParam().from));
    c.mouseDragged(Event::mouseDragged(GetParam().to));
    EXPECT_EQ(c.dragRect(), GetParam().expected);
    EXPECT_EQ(c.draggingDestination(), GetParam().to);
    c.mouseUp(Event::mouseUp(GetParam().to));
    // Releasing the mouse resets the band to an empty rectangle.
    EXPECT_EQ(c.dragRect(), Rect{});
    EXPECT_FALSE(c.isDragging());
}

// The canvas is 340 wide and high. A pointer at x = -20 counts as 1, so from 50 the band is 49
// wide; one at 400 counts as 339, so from 300 it is 39 wide. Only positions beyond the edge are
// pulled in: in the last case 341 becomes 339 but 340 stays, which gives 339 by 340.
INSTANTIATE_TEST_SUITE_P(
    Canvas340, RubberBand,
    testing::ValuesIn(std::vector<BandCase>{
        BandCase{"LeftOfTheCanvas", {50, 50}, {-20, 80}, {1, 50, 49, 30}},
        BandCase{"BeyondTheTopRight", {300, 300}, {400, 400}, {300, 300, 39, 39}},
        BandCase{"BackwardsInside", {200, 150}, {120, 100}, {120, 100, 80, 50}},
        BandCase{"BelowTheCanvas", {20, 30}, {40, -5}, {20, 1, 20, 29}},
        BandCase{"AlongAHorizontalLine", {10, 60}, {90, 60}, {10, 60, 80, 0}},
        BandCase{"ToTheEdgeAndBeyond", {0, 0}, {341, 340}, {0, 0, 339, 340}}}),
    TestSupport::CaseName());

TEST_F(CanvasEvents, DraggingWithoutAMouseDownOnlyRedraws)
{
    PDFView &c = fixture.canvas;
    const unsigned before = c.displayRequests();
    c.mouseDragged(Event::mouseDragged({30, 30}));
    EXPECT_EQ(c.dragRect(), Rect{});
    // One more redraw is requested, though there is no band to show.
    EXPECT_EQ(c.displayRequests(), before + 1);
}

TEST_F(CanvasEvents, BandFlipsTheDrawnPointsItTouches)
{
    setSelection({false, true, true, false});
    hide(points[3]);
    // Touches the last three points. The two selected ones are switched off, and the hidden one at
    // (200, 200) is left alone.
    band({90, 90}, {210, 210}, Shift);
    EXPECT_EQ(selection(), (std::vector<bool>{false, false, false, false}));
    // Touches the first two points and switches both on, as Shift keeps the selection and the band
    // flips what it touches.
    band({40, 40}, {110, 110}, Shift);
    EXPECT_EQ(selection(), (std::vector<bool>{true, true, false, false}));
    EXPECT_EQ(window.firstResponder, "plotView");
}

struct ModifierCase
{
    const char *name;
    std::uint32_t flags;
    // Has no effect on the expected result when drags is true.
    bool keepsSelection;
    // The gesture starts a drag of the plot instead of a band.
    bool drags;
};

class CanvasModifiers : public CanvasEvents, public testing::WithParamInterface<ModifierCase>
{
};

TEST_P(CanvasModifiers, OnlyTheWholeWordCounts)
{
    const ModifierCase &m = GetParam();
    // Neither selected point lies under the band, so whether they stay selected depends on the
    // flags alone.
    setSelection({true, false, true, false});
    // A band over the second point only, from an empty spot.
    band({95, 95}, {105, 105}, m.flags);
    // A drag clears everything, Shift adds the second point to the two already selected, and any
    // other flags leave the second point alone.
    const std::vector<bool> expected = m.drags ? std::vector<bool>{false, false, false, false}
                                       : m.keepsSelection
                                           ? std::vector<bool>{true, true, true, false}
                                           : std::vector<bool>{false, true, false, false};
    EXPECT_EQ(selection(), expected);
    EXPECT_EQ(drags.drags().size(), m.drags ? 1u : 0u);
}

// Caps Lock together with Shift or Command takes away their effect, and so does holding both at
// once; these cases act like a plain band.
INSTANTIATE_TEST_SUITE_P(
    Flags, CanvasModifiers,
    testing::ValuesIn(std::vector<ModifierCase>{
        ModifierCase{"None", 0, false, false}, ModifierCase{"Shift", Shift, true, false},
        ModifierCase{"Command", Command, false, true},
        ModifierCase{"ShiftCommand", Shift | Command, false, false},
        ModifierCase{"ShiftCapsLock", Shift | CapsLock, false, false},
        ModifierCase{"CommandCapsLock", Command | CapsLock, false, false},
        ModifierCase{"Alt", Alt, false, false}, ModifierCase{"Meta", Meta, false, false}}),
    TestSupport::CaseName());

TEST_F(CanvasEvents, ClickOnTheCanvasClearsTheSelection)
{
    setSelection({true, true, false, true});
    // A band without size on an empty spot touches no point, so only the clearing at mouse down
    // shows.
    band({300, 20}, {300, 20});
    EXPECT_EQ(selection(), (std::vector<bool>{false, false, false, false}));
    setSelection({true, false, false, true});
    // With Shift the mouse down clears nothing.
    band({300, 20}, {300, 20}, Shift);
    EXPECT_EQ(selection(), (std::vector<bool>{true, false, false, true}));
}

struct ClickCase
{
    const char *name;
    std::vector<bool> before;
    // Hides the second point before it is clicked.
    bool clickedHidden;
    std::uint32_t flags;
    std::vector<bool> after;
};

class PointClicks : public CanvasEvents, public testing::WithParamInterface<ClickCase>
{
};

TEST_P(PointClicks, ActThroughTheCanvas)
{
    const ClickCase &c = GetParam();
    setSelection(c.before);
    if (c.clickedHidden)
        hide(points[1]);
    // (100, 100) is the centre of the second point, so the canvas has to pass the event on to it.
    fixture.canvas.sendEvent(Event::mouseDown({100, 100}, c.flags));
    fixture.canvas.sendEvent(Event::mouseUp({100, 100}, c.flags));
    EXPECT_EQ(selection(), c.after);
    EXPECT_EQ(drags.drags().size(), c.flags == Command ? 1u : 0u);
}

// A plain click leaves only the clicked point selected, even a hidden one. Shift flips a drawn
// point and keeps the others, but does nothing to a hidden one. Command over a point starts the
// plot drag and clears the selection, just as it does on an empty spot.
INSTANTIATE_TEST_SUITE_P(
    SecondPoint, PointClicks,
    testing::ValuesIn(std::vector<ClickCase>{
        ClickCase{
            "PlainAmongSelected", {true, false, true, true}, false, 0, {false, true, false, false}},
        ClickCase{"PlainOnTheOnlySelected",
                  {false, true, false, false},
                  false,
                  0,
                  {false, true, false, false}},
        ClickCase{"ShiftOnSelected",
                  {true, true, false, false},
                  false,
                  Shift,
                  {true, false, false, false}},
        ClickCase{"ShiftOnUnselected",
                  {true, false, false, false},
                  false,
                  Shift,
                  {true, true, false, false}},
        ClickCase{"ShiftOnSelectedHidden",
                  {false, true, false, true},
                  true,
                  Shift,
                  {false, true, false, true}},
        ClickCase{
            "PlainOnHidden", {true, false, false, false}, true, 0, {false, true, false, false}},
        ClickCase{
            "Command", {true, true, false, false}, false, Command, {false, false, false, false}},
        ClickCase{"ShiftCapsLock",
                  {true, false, true, false},
                  false,
                  Shift | CapsLock,
                  {false, true, false, false}},
        ClickCase{"Alt", {true, false, false, false}, false, Alt, {false, true, false, false}}}),
    TestSupport::CaseName());

TEST_F(CanvasEvents, HitTestingFindsTheTopmostPoint)
{
    PDFView &c = fixture.canvas;
    // A fifth point over the second one, added last: it is on top.
    auto top = std::make_unique<DataPoint>();
    // Covers 98 to 106 on both axes, so (99, 99) lies in both points but (96, 96) only in the
    // older one.
    top->setFrame(Rect{98, 98, 8, 8});
    c.addSubview(top.get());
    EXPECT_EQ(c.hitTest({99, 99}), top.get());
    EXPECT_EQ(c.hitTest({96, 96}), points[1]);
    // Inside the canvas but on no point, the canvas itself is hit; outside its bounds the result
    // is null.
    EXPECT_EQ(c.hitTest({300, 10}), &c);
    EXPECT_EQ(c.hitTest({-1, 10}), nullptr);
    c.sendEvent(Event::mouseDown({99, 99}));
    EXPECT_TRUE(top->checkSelected());
    EXPECT_FALSE(points[1]->checkSelected());
    // The canvas belongs to the fixture and outlives top, so the point is taken off before it is
    // freed.
    top->removeFromSuperview();
}

TEST_F(CanvasEvents, SelectAllReachesHiddenPointsAndEndsTheBand)
{
    PDFView &c = fixture.canvas;
    hide(points[2]);
    EXPECT_FALSE(c.checkSelected());
    // Starts a band, so that selectAllPoints has one to end.
    c.mouseDown(Event::mouseDown({10, 10}));
    c.selectAllPoints();
    EXPECT_FALSE(c.isDragging());
    EXPECT_EQ(selection(), (std::vector<bool>{true, true, true, true}));
    EXPECT_TRUE(c.checkSelected());
    // A band over the hidden point leaves it as it is.
    c.deselectAll();
    band({140, 140}, {160, 160});
    EXPECT_FALSE(c.checkSelected());
}

TEST_F(CanvasEvents, DeleteKeyGoesToTheDocumentAndEveryKeyRedrawsAtOnce)
{
    PDFView &c = fixture.canvas;
    int painted = 0;
    // Counts the immediate redraws, which are separate from the requests counted by
    // displayRequests.
    c.setDisplayNowHandler([&painted] { ++painted; });
    for (const QString &text : {QStringLiteral("a"), Event::deleteKeyCharacters(),
                                Event::deleteKeyCharacters() + "x", QString()})
        c.sendEvent(Event::keyDown(text));
    // Of the four texts only the one equal to the delete characters counts; with an x after them
    // it is an ordinary key.
    EXPECT_EQ(fixture.deletes, 1);
    // All four redraw at once, even the key with no text.
    EXPECT_EQ(painted, 4);
    const unsigned before = c.displayRequests();
    c.sendEvent(Event::keyUp("a"));
    // Releasing a key only asks for a redraw.
    EXPECT_EQ(c.displayRequests(), before + 1);
}

TEST_F(CanvasEvents, CommandClickDragsThePlotAsPDF)
{
    PDFView &c = fixture.canvas;
    // Serves below as the name of the promised file.
    window.title = "Untitled (Plot)";
    setSelection({true, true, true, true});
    c.sendEvent(Event::mouseDown({300, 300}, Command));
    ASSERT_EQ(drags.drags().size(), 1u);
    const RecordingDragPresenter::Drag &d = drags.drags().front();
    EXPECT_EQ(d.types, QStringList{Pasteboard::PDFType});
    // The drag starts at the canvas origin, not at the click, because its image shows the whole
    // 340 by 340 canvas.
    EXPECT_EQ(d.at, (Point{0, 0}));
    EXPECT_TRUE(d.slideBack);
    EXPECT_EQ(d.localMask, DragOperationCopy);
    EXPECT_EQ(d.externalMask, DragOperationCopy);
    EXPECT_EQ(d.image.size(), (Size{340, 340}));
    // The PDF is already on the drag pasteboard once the mouse down has been handled.
    EXPECT_TRUE(Pasteboard::dragPasteboard().dataForType(Pasteboard::PDFType).startsWith("%PDF-"));
    EXPECT_EQ(c.namesOfPromisedFilesDroppedAtDestination("/tmp"), QStringList{"Untitled (Plot)"});
    // The Command click starts no band, and it clears the selection made above.
    EXPECT_FALSE(c.isDragging());
    EXPECT_FALSE(c.checkSelected());
}

} // namespace
