// SPDX-License-Identifier: GPL-3.0-or-later
#include "Event.h"

// Builds the model's events and translates Qt's modifiers and key text into their form. Dragged
// and up events start as a mouse-down, and key-up as a key-down, with the type then replaced, so a
// field set in the base builder reaches them too.
Event Event::mouseDown(Point location, std::uint32_t modifierFlags, int clickCount)
{
    Event event;
    event.type = Type::LeftMouseDown;
    event.locationInCanvas = location;
    event.modifierFlags = modifierFlags;
    event.clickCount = clickCount;
    return event;
}

Event Event::mouseDragged(Point location, std::uint32_t modifierFlags)
{
    Event event = mouseDown(location, modifierFlags, 1);
    event.type = Type::LeftMouseDragged;
    return event;
}

Event Event::mouseUp(Point location, std::uint32_t modifierFlags)
{
    Event event = mouseDown(location, modifierFlags, 1);
    event.type = Type::LeftMouseUp;
    return event;
}

Event Event::keyDown(const QString &characters, std::uint32_t modifierFlags, bool isARepeat)
{
    Event event;
    event.type = Type::KeyDown;
    event.characters = characters;
    event.modifierFlags = modifierFlags;
    event.isARepeat = isARepeat;
    return event;
}

Event Event::keyUp(const QString &characters, std::uint32_t modifierFlags)
{
    // The repeat flag is left at its default, so a key-up is never marked as a repeat.
    Event event = keyDown(characters, modifierFlags);
    event.type = Type::KeyUp;
    return event;
}

std::uint32_t Event::modifierFlagsFromQt(Qt::KeyboardModifiers modifiers, bool capsLockOn)
{
    std::uint32_t flags = capsLockOn ? CapsLockKeyMask : 0;
    if (modifiers & Qt::ShiftModifier)
        flags |= ShiftKeyMask;
    // Ctrl with Shift gives 0x100000 | 0x20000 = 0x120000, which equals neither flag alone.
    if (modifiers & Qt::ControlModifier)
        flags |= CommandKeyMask;
    if (modifiers & Qt::AltModifier)
        flags |= AltKeyMask;
    if (modifiers & Qt::MetaModifier)
        flags |= MetaKeyMask;
    if (modifiers & Qt::KeypadModifier)
        flags |= NumericPadKeyMask;
    return flags;
}

QString Event::charactersFromQt(int key, const QString &text)
{
    // The key code decides here, not the text, since Qt may report Backspace as 0x08.
    if (key == Qt::Key_Delete || key == Qt::Key_Backspace)
        return deleteKeyCharacters();
    return text;
}
