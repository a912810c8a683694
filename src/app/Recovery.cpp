// SPDX-License-Identifier: GPL-3.0-or-later
#include "Recovery.h"

#include "DocumentController.h"
#include "DocumentFiles.h"
#include "DocumentWindowController.h"
#include "document/MyDocument.h"

#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLocale>
#include <QRadioButton>
#include <QVBoxLayout>

#include <cstdio>

namespace Recovery {

// Reopens autosaved copies at start-up and, in Ask mode, lets the user decide about each. run()
// reads the list of entries once, gives each entry a choice by index, then goes through the list
// and discards, recovers or leaves the copies. recover() turns one entry into an open, changed
// document. RecoverDialog works on its own copy of the entries, so an index means the same entry
// in both.
DocumentWindowController *recover(DocumentController &documents, const Autosave::Entry &entry,
                                  QString *error)
{
    if (entry.damaged) {
        if (error)
            *error = entry.problem;
        return nullptr;
    }
    std::unique_ptr<MyDocument> document = DocumentFiles::readDocument(entry.path, error);
    if (!document)
        return nullptr;
    // Save writes where the user expects: the document's own file, never the copy.
    document->setFileName(entry.info.fileName);
    // Two crashed sessions may each have had an "Untitled": the second takes a free number.
    int number = entry.info.untitledNumber;
    // Only an open document without a file name holds its number; one that has been saved leaves
    // it free.
    const auto taken = [&documents](int n) {
        for (const auto &open : documents.documents())
            if (open->document().fileName().isEmpty() && open->document().untitledNumber() == n)
                return true;
        return false;
    };
    // Example: with untitled documents 1 and 3 open, an entry numbered 3 finds 3 taken, tries 1,
    // then settles on 2. A number that is free is kept.
    if (entry.info.fileName.isEmpty() && taken(number))
        for (number = 1; taken(number); ++number) {
        }
    document->setUntitledNumber(number);
    document->setAutosaveId(entry.id);
    document->updateChangeCount(ChangeKind::Done);
    DocumentWindowController *shown = documents.showDocument(std::move(document));
    shown->updateTitles();
    return shown;
}

int run(DocumentController &documents, Mode mode)
{
    std::vector<Autosave::Entry> entries = Autosave::entries();
    if (entries.empty())
        return 0;
    // RecoverAll sets damaged entries to Recover as well; recover() turns them down with their
    // problem as the error, and their copies stay.
    std::vector<Choice> choices(entries.size(),
                                mode == Mode::DiscardAll ? Choice::Discard : Choice::Recover);
    if (mode == Mode::Ask) {
        RecoverDialog dialog(entries);
        // Escape or closing the dialog touches nothing: no copy is removed and none is opened.
        if (dialog.exec() != QDialog::Accepted)
            return 0;
        for (std::size_t i = 0; i < entries.size(); ++i)
            choices[i] = dialog.choice(i);
    }
    int recovered = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const Autosave::Entry &entry = entries[i];
        // Later matches neither branch, so that copy stays where it is. A failed recovery does not
        // remove its copy either.
        if (choices[i] == Choice::Discard) {
            Autosave::remove(entry.id);
        } else if (choices[i] == Choice::Recover) {
            QString error;
            if (recover(documents, entry, &error))
                ++recovered;
            else
                std::fprintf(stderr, "corvane: the autosaved \"%s\" cannot be recovered: %s\n",
                             qPrintable(entry.info.displayName), qPrintable(error));
        }
    }
    return recovered;
}

} // namespace Recovery

RecoverDialog::RecoverDialog(std::vector<Autosave::Entry> entries, QWidget *parent)
    : QDialog(parent), m_entries(std::move(entries))
{
    setWindowTitle(QStringLiteral("Recover Documents"));
    auto *layout = new QVBoxLayout(this);
    auto *intro = new QLabel(QStringLiteral("Corvane did not quit normally. These documents "
                                            "had changes that were not saved:"));
    intro->setTextFormat(Qt::PlainText);
    intro->setWordWrap(true);
    layout->addWidget(intro);
    auto *grid = new QGridLayout;
    layout->addLayout(grid);
    const QLocale locale;
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        const Autosave::Entry &e = m_entries[i];
        const int row = int(i);
        QString text = e.info.displayName + QStringLiteral(" — ") +
                       locale.toString(e.info.savedAt.toLocalTime(), QLocale::ShortFormat);
        if (e.damaged)
            text += QStringLiteral(" (damaged: %1)").arg(e.problem);
        m_rowTexts << text;
        auto *name = new QLabel(text);
        name->setTextFormat(Qt::PlainText);
        if (!e.info.fileName.isEmpty())
            name->setToolTip(e.info.fileName);
        grid->addWidget(name, row, 0);
        // The radio buttons all end up with the dialog as parent, so without a group for each row
        // Qt would allow only one checked button in the whole dialog.
        auto *group = new QButtonGroup(this);
        const std::pair<Recovery::Choice, const char *> choices[] = {
            {Recovery::Choice::Recover, "Recover"},
            {Recovery::Choice::Discard, "Discard"},
            {Recovery::Choice::Later, "Later"}};
        for (const auto &[choice, title] : choices) {
            auto *button = new QRadioButton(QString::fromLatin1(title));
            button->setObjectName(QStringLiteral("%1%2").arg(QString::fromLatin1(title)).arg(row));
            // The id is the enum value, Recover 0, Discard 1, Later 2, which also puts the buttons
            // in columns 1 to 3, right of the name. choice() casts the id back.
            group->addButton(button, int(choice));
            grid->addWidget(button, row, 1 + int(choice));
        }
        // A damaged copy cannot be opened; it is kept unless discarded.
        group->button(int(Recovery::Choice::Recover))->setEnabled(!e.damaged);
        // One button is checked from the start and the group is exclusive, so checkedId() does not
        // give -1, which is no Choice.
        group->button(int(e.damaged ? Recovery::Choice::Later : Recovery::Choice::Recover))
            ->setChecked(true);
        m_groups.push_back(group);
    }
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons);
}

Recovery::Choice RecoverDialog::choice(std::size_t index) const
{
    return Recovery::Choice(m_groups.at(index)->checkedId());
}

void RecoverDialog::setChoice(std::size_t index, Recovery::Choice choice)
{
    // Asking for Recover on a damaged row is ignored and the earlier choice stays. An index past
    // the last row throws from at().
    if (QAbstractButton *button = m_groups.at(index)->button(int(choice)); button->isEnabled())
        button->setChecked(true);
}

QString RecoverDialog::rowText(std::size_t index) const
{
    // Unlike choice(), an index out of range gives an empty string here.
    return m_rowTexts.value(int(index));
}
