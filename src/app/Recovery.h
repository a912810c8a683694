// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "document/Autosave.h"

#include <QDialog>

#include <vector>

class DocumentController;
class DocumentWindowController;
class QButtonGroup;

/// Bringing back the documents autosaved before a crash, at start-up.
namespace Recovery {

enum class Choice
{
    Recover,
    Discard,
    Later
};
enum class Mode
{
    Ask,
    RecoverAll,
    DiscardAll
};

/// Offers every autosaved copy: asks in the "Recover Documents" dialog, or recovers every
/// readable one (RecoverAll), or discards them all, damaged or not (DiscardAll). A copy that
/// cannot be read is never opened. Returns how many documents were recovered.
int run(DocumentController &documents, Mode mode);
/// Opens entry's copy as a changed document with its own name and path (a document never saved
/// as untitled, with its old number); its copy stays until it is saved or closed. nullptr, with
/// error set, when the copy cannot be read.
DocumentWindowController *recover(DocumentController &documents, const Autosave::Entry &entry,
                                  QString *error = nullptr);

} // namespace Recovery

/// "Recover Documents": each autosaved document by name and time with its own choice,
/// "Recover", "Discard" or "Later"; a damaged copy is listed as damaged and cannot be
/// recovered.
class RecoverDialog : public QDialog
{
    Q_OBJECT
public:
    explicit RecoverDialog(std::vector<Autosave::Entry> entries, QWidget *parent = nullptr);
    const std::vector<Autosave::Entry> &entries() const { return m_entries; }
    Recovery::Choice choice(std::size_t index) const;
    void setChoice(std::size_t index, Recovery::Choice choice);
    /// The row's text: name, time, and whether the copy is damaged.
    QString rowText(std::size_t index) const;

private:
    std::vector<Autosave::Entry> m_entries;
    std::vector<QButtonGroup *> m_groups;
    QStringList m_rowTexts;
};
