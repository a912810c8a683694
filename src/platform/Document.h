// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Color.h"
#include "Geometry.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <functional>

class QIODevice;

/// A hook that is not copied with the object that holds it: a copy of a window state is a
/// snapshot of its values, not a second announcer of its changes.
class ChangeHook
{
public:
    ChangeHook() = default;
    ChangeHook(const ChangeHook &) {}
    ChangeHook &operator=(const ChangeHook &) { return *this; }
    void set(std::function<void()> hook) { m_hook = std::move(hook); }
    void operator()() const
    {
        if (m_hook)
            m_hook();
    }

private:
    std::function<void()> m_hook;
};

/// The state of a window: title, frame, aspect ratio, background, key and front. The model
/// changes it through the methods, which announce each change to the window that shows it;
/// that window writes the fields directly when the user moves, activates or hides it.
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
    /// Counts makeFirstResponder, so that asking again for the same view is seen.
    unsigned firstResponderRequests = 0;
    /// The sheet shown on this window, and for a sheet the window it is attached to.
    WindowState *attachedSheet = nullptr;
    WindowState *sheetParent = nullptr;
    /// Runs after a method below changed the state; one per window state.
    ChangeHook changed;

    void setTitle(const QString &text)
    {
        if (title == text)
            return;
        title = text;
        changed();
    }
    void setFrame(const Rect &rect)
    {
        if (frame == rect)
            return;
        frame = rect;
        changed();
    }
    void makeFirstResponder(const QString &objectName)
    {
        firstResponder = objectName;
        ++firstResponderRequests;
        changed();
    }
    void makeKeyAndOrderFront()
    {
        isKey = true;
        isFront = true;
        isVisible = true;
        changed();
    }
    /// To the front without becoming key.
    void orderFront()
    {
        isFront = true;
        isVisible = true;
        changed();
    }
    void orderOut()
    {
        isKey = false;
        isFront = false;
        isVisible = false;
        changed();
    }
};

enum class ChangeKind
{
    Done = 0,
    Undone = 1,
    Cleared = 2
};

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
    void setFileName(const QString &fileName);

    void updateChangeCount(ChangeKind kind);
    bool isDocumentEdited() const { return m_changeCount != 0; }
    /// Runs whenever the document becomes changed or unchanged, and when its file name changes:
    /// what its windows show of it (the changed mark, the titles) follows.
    void setStateObserver(std::function<void()> observer) { m_stateObserver = std::move(observer); }
    int changeCount() const { return m_changeCount; }

    /// Saves to path through the one output rule: the previous file stays whole when anything
    /// fails, and the document then stays changed. A saved document takes the file's name and
    /// is unchanged. error says what failed.
    bool writeToFile(const QString &path, QString *error = nullptr);
    /// Reads path into the document. A refused file changes nothing; error names the fault.
    bool readFromFile(const QString &path, QString *error = nullptr);

    /// The file's data when saving; the type name is not examined.
    virtual QByteArray dataRepresentationOfType(const QString &type);
    /// Reads the file's data when opening, before the windows exist; the type name is not
    /// examined. False, with error set and nothing changed, for data that is refused.
    virtual bool loadDataRepresentation(QByteArrayView data, const QString &type, QString *error);

protected:
    /// Writes the file's data to device; by default dataRepresentationOfType's bytes.
    virtual bool writeRepresentation(QIODevice &device, QString *error);

private:
    QString m_fileName;
    std::function<void()> m_stateObserver;
    int m_changeCount = 0;
    int m_untitledNumber = 1;
};
