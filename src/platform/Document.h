#pragma once

#include "Color.h"
#include "Geometry.h"

#include <QString>

/// The state of a window: title, frame, aspect ratio, background, key and front.
struct WindowState
{
    QString title;
    Rect frame;
    Size aspectRatio;
    Color backgroundColor;
    bool isKey = false;
    bool isFront = false;
    bool isVisible = false;
    bool isFloating = false;
    QString firstResponder;
    /// The sheet shown on this window, and for a sheet the window it is attached to.
    WindowState *attachedSheet = nullptr;
    WindowState *sheetParent = nullptr;

    void makeKeyAndOrderFront()
    {
        isKey = true;
        isFront = true;
        isVisible = true;
    }
    /// To the front without becoming key.
    void orderFront()
    {
        isFront = true;
        isVisible = true;
    }
    void orderOut()
    {
        isKey = false;
        isFront = false;
        isVisible = false;
    }
};

enum class ChangeKind { Done = 0, Undone = 1, Cleared = 2 };

/// The platform document: display name, file name and changed state.
class Document
{
public:
    virtual ~Document() = default;

    /// The file's name without folder; a document never saved is "Untitled", or "Untitled N"
    /// for its untitled number N from 2 on.
    QString displayName() const;
    int untitledNumber() const { return m_untitledNumber; }
    /// Given by the document controller to each new untitled document.
    void setUntitledNumber(int number) { m_untitledNumber = number; }
    QString fileName() const { return m_fileName; }
    void setFileName(const QString &fileName) { m_fileName = fileName; }

    void updateChangeCount(ChangeKind kind);
    bool isDocumentEdited() const { return m_changeCount != 0; }
    int changeCount() const { return m_changeCount; }

private:
    QString m_fileName;
    int m_changeCount = 0;
    int m_untitledNumber = 1;
};
