// SPDX-License-Identifier: GPL-3.0-or-later
#include "DataPoint.h"

#include "platform/Event.h"

// Changes a point's selected state on clicks and on rectangles given in the superview's
// coordinates; a point that is not drawn ignores rectangles.
bool DataPoint::isSelected()
{
    if (m_isSelected)
        removeFromSuperview();
    return m_isSelected;
}

void DataPoint::checkHighlight(const Rect &rect)
{
    // Toggles, so a second call with the same rectangle undoes the first.
    if (m_isDrawn && convertRectToView(bounds(), superview()).intersects(rect))
        m_isSelected = !m_isSelected;
}

void DataPoint::mouseDown(const Event &event)
{
    View *canvas = superview();
    if (event.modifierFlags == Event::CommandKeyMask) {
        if (canvas)
            canvas->mouseDown(event);
        return;
    }
    // Compared whole: Shift with another modifier still reaches deselectAll.
    if (event.modifierFlags != Event::ShiftKeyMask)
        if (auto *selecting = dynamic_cast<PointCanvas *>(canvas))
            selecting->deselectAll();
    if (m_isSelected && m_isDrawn)
        deselect();
    else
        select();
}
