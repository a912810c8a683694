// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Geometry.h"

#include <QString>
#include <Qt>

#include <cstdint>

/// One mouse or key event as the model receives it: what happened, where (in the coordinates
/// of the canvas that receives it: origin lower left, y up), the whole modifier word and, for a
/// key, its characters.
///
/// The modifier word keeps the bits of the design's keyboard: Command is bit 20, Shift bit 17,
/// Caps Lock bit 16. On Linux the Command key is Ctrl, the Option key Alt, and the design's
/// Control key the Meta (Super) key. Handlers compare the whole word for equality with one
/// flag, so any further bit (Caps Lock included) makes a modified click a plain one.
struct Event
{
    enum class Type
    {
        LeftMouseDown,
        LeftMouseDragged,
        LeftMouseUp,
        KeyDown,
        KeyUp
    };

    static constexpr std::uint32_t CapsLockKeyMask = 1u << 16;
    static constexpr std::uint32_t ShiftKeyMask = 1u << 17;
    /// The design's Control key: Meta (Super) on Linux.
    static constexpr std::uint32_t MetaKeyMask = 1u << 18;
    /// The design's Option key: Alt on Linux.
    static constexpr std::uint32_t AltKeyMask = 1u << 19;
    /// The design's Command key: Ctrl on Linux.
    static constexpr std::uint32_t CommandKeyMask = 1u << 20;
    static constexpr std::uint32_t NumericPadKeyMask = 1u << 21;
    static constexpr std::uint32_t FunctionKeyMask = 1u << 23;

    /// The character both the Delete and the Backspace key give.
    static constexpr char16_t DeleteCharacter = 0x7F;

    Type type = Type::LeftMouseDown;
    Point locationInCanvas;
    std::uint32_t modifierFlags = 0;
    /// The key's characters; empty for mouse events and for keys that type nothing.
    QString characters;
    int clickCount = 1;
    bool isARepeat = false;

    bool isMouseEvent() const { return type != Type::KeyDown && type != Type::KeyUp; }

    static Event mouseDown(Point location, std::uint32_t modifierFlags = 0, int clickCount = 1);
    static Event mouseDragged(Point location, std::uint32_t modifierFlags = 0);
    static Event mouseUp(Point location, std::uint32_t modifierFlags = 0);
    static Event keyDown(const QString &characters, std::uint32_t modifierFlags = 0,
                         bool isARepeat = false);
    static Event keyUp(const QString &characters, std::uint32_t modifierFlags = 0);
    /// The Delete key (and Backspace): the single character 0x7F.
    static QString deleteKeyCharacters() { return QString(QChar(DeleteCharacter)); }

    /// The modifier word of Qt's modifiers on Linux: Ctrl gives Command, Shift Shift, Alt
    /// Alt, Meta Meta, the keypad NumericPad; capsLockOn adds the Caps Lock bit (Qt does not
    /// report it in its modifiers).
    static std::uint32_t modifierFlagsFromQt(Qt::KeyboardModifiers modifiers,
                                             bool capsLockOn = false);
    /// A key's characters from Qt's key code and text: Delete and Backspace give 0x7F.
    static QString charactersFromQt(int key, const QString &text);
};
