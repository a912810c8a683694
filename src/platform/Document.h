#pragma once

#include "Color.h"
#include "Geometry.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

class QIODevice;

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
    virtual bool loadDataRepresentation(QByteArrayView data, const QString &type,
                                        QString *error);

protected:
    /// Writes the file's data to device; by default dataRepresentationOfType's bytes.
    virtual bool writeRepresentation(QIODevice &device, QString *error);

private:
    QString m_fileName;
    int m_changeCount = 0;
    int m_untitledNumber = 1;
};
