// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Event.h"
#include "platform/View.h"

#include "TestSupport.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

// Checks how Qt key input becomes the program's own flags and characters, and how views pass on
// and locate mouse events. The key tests call static conversions and compare whole results. The
// view tests build small trees on the stack, then send events to a child or ask the root which
// view lies under a point.
struct QtModifierCase
{
    const char *name;
    Qt::KeyboardModifiers modifiers;
    bool capsLock;
    std::uint32_t flags;
};

class QtModifiers : public testing::TestWithParam<QtModifierCase>
{
};

TEST_P(QtModifiers, GiveTheWholeWord)
{
    EXPECT_EQ(Event::modifierFlagsFromQt(GetParam().modifiers, GetParam().capsLock),
              GetParam().flags);
}

// Flags combine by OR: Shift 0x20000 with Control 0x100000 gives 0x120000. Caps lock adds 0x10000
// and is passed separately, as Qt's modifiers have no value for it.
INSTANTIATE_TEST_SUITE_P(
    Linux, QtModifiers,
    testing::ValuesIn(std::vector<QtModifierCase>{
        QtModifierCase{"None", Qt::NoModifier, false, 0},
        QtModifierCase{"Control", Qt::ControlModifier, false, 0x100000},
        QtModifierCase{"Shift", Qt::ShiftModifier, false, 0x20000},
        QtModifierCase{"ShiftCapsLock", Qt::ShiftModifier, true, 0x30000},
        QtModifierCase{"Alt", Qt::AltModifier, false, Event::AltKeyMask},
        QtModifierCase{"Meta", Qt::MetaModifier, false, Event::MetaKeyMask},
        QtModifierCase{"ShiftControl", Qt::ShiftModifier | Qt::ControlModifier, false, 0x120000},
        QtModifierCase{"Keypad", Qt::KeypadModifier, false, Event::NumericPadKeyMask}}),
    TestSupport::CaseName());

TEST(Event, DeleteAndBackspaceBothGiveTheDeleteCharacter)
{
    const QString del(QChar(0x7F));
    EXPECT_EQ(Event::charactersFromQt(Qt::Key_Delete, QString()), del);
    // The key decides, not the text: Qt's backspace text is replaced by 0x7F.
    EXPECT_EQ(Event::charactersFromQt(Qt::Key_Backspace, QStringLiteral("\b")), del);
    EXPECT_EQ(Event::charactersFromQt(Qt::Key_A, QStringLiteral("a")), QStringLiteral("a"));
    EXPECT_EQ(Event::deleteKeyCharacters(), del);
}

/// A view that keeps the mouse-downs that reach it.
class Catcher : public View
{
public:
    using View::View;
    void mouseDown(const Event &) override { ++downs; }
    int downs = 0;
};

TEST(View, UnhandledEventsTravelToTheSuperview)
{
    Catcher root(Rect{0, 0, 100, 100});
    View child(Rect{10, 10, 20, 20});
    root.addSubview(&child);
    child.mouseDown(Event::mouseDown({15, 15}));
    // Neither view overrides mouseUp and the root has no superview, so the event must simply end
    // there.
    child.mouseUp(Event::mouseUp({15, 15}));
    EXPECT_EQ(root.downs, 1);
}

TEST(View, HitTestLooksAtTheTopmostSubviewFirstAndTheirEdges)
{
    View root(Rect{5, 5, 100, 100});
    View below(Rect{10, 10, 20, 20}), above(Rect{20, 20, 20, 20});
    View inner(Rect{2, 2, 4, 4});
    root.addSubview(&below);
    // Added last, so it is on top where the two overlap: (30, 30) is (25, 25) inside the root,
    // which both frames contain.
    root.addSubview(&above);
    below.addSubview(&inner);
    // Points are in the root's superview coordinates: the root's frame starts at (5, 5).
    EXPECT_EQ(root.hitTest({30, 30}), &above);
    // Each level takes off its origin: 17 - 5 = 12 in the root, then 12 - 10 = 2 in below, which
    // is just where inner begins.
    EXPECT_EQ(root.hitTest({17, 17}), &inner);
    EXPECT_EQ(root.hitTest({16, 16}), &below);
    EXPECT_EQ(root.hitTest({15, 15}), &below); // lower-left edge belongs to it
    EXPECT_EQ(root.hitTest({65, 65}), &root);  // upper-right edge of above does not
    // The root spans 5 to 105, and its far edge is outside.
    EXPECT_EQ(root.hitTest({105, 50}), nullptr);
    EXPECT_EQ(root.hitTest({4, 50}), nullptr);
}

} // namespace
