// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "TXTReader.h"
#include "platform/Controls.h"
#include "platform/Document.h"
#include "series/DataSet.h"
#include "textimport/TXTReader.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <optional>

struct Alert;
class AlertPresenter;
class DataSetReceiver;
class UserDefaults;

/// The column assignment sheet as its window description lays it out: the panel, the five
/// column pop-ups, the first-row-names switch (cell tag 0: the first row holds names; tag 1: it
/// does not), the zero-removal choice (one cell per mode, tagged 0, 1, 2) and the two buttons.
struct TXTSheet
{
    TXTSheet();

    WindowState txtPanel;
    PopUpButton samplePop;
    PopUpButton heightPop;
    PopUpButton topPop;
    PopUpButton leftPop;
    PopUpButton rightPop;
    Matrix firstRowMatrix;
    Matrix removeZeroMatrix;
    Button importButton;
    Button cancelButton;
};

/// The text importer of one document: takes a tab-separated text, offers its columns in the
/// column assignment sheet, checks the assignment and hands the rows, as a data set, to the
/// document. The sheet's controls belong to the window description and are only referred to.
class TXTParser
{
public:
    static const QString kImportedFileFromDrag;
    static const QString kZerosKey;
    static const QString kNone;

    /// Connects the sheet's switches and buttons to this importer.
    explicit TXTParser(TXTSheet &sheet);
    ~TXTParser();
    TXTParser(const TXTParser &) = delete;
    TXTParser &operator=(const TXTParser &) = delete;

    DataSetReceiver *document() const { return m_document; }
    void setDocument(DataSetReceiver *document) { m_document = document; }
    WindowState *documentWindow() const { return m_documentWindow; }
    void setDocumentWindow(WindowState *window) { m_documentWindow = window; }
    /// Null uses the shared presenter.
    void setAlertPresenter(AlertPresenter *presenter) { m_alertPresenter = presenter; }
    /// Whether an import that left rows out for a component beyond the single-precision range
    /// says so in an alert (the command line tells it on standard error instead).
    void setReportsRowsBeyondRange(bool reports) { m_reportsRowsBeyondRange = reports; }

    void awakeFromNib();

    /// Takes the text of the file at path; the series is named after the file. A file that
    /// cannot be read shows an alert naming it and opens no sheet (the result is then false).
    bool getDataFromFile(const QString &path);
    void getDataFromPboard(const QString &text);
    /// Takes raw text bytes (UTF-8, UTF-16, or Windows-1252 when neither) named title.
    void getDataFromBytes(const QByteArray &bytes, const QString &title);
    /// Offers the header's columns in the pop-ups. A failed allocation here, in decoding or in
    /// reading the rows or in adding the series shows "Not enough memory", ends the sheet and
    /// adds nothing.
    void prepareData();
    /// The sheet's pop-up of a slot, in TXTReader::Assignment's order (Sample 0 … Right 4).
    PopUpButton *pop(int slot) const;
    /// The rows read with the current assignment; the caller owns the points. With notices,
    /// what the reading rules did to the table is counted into it.
    DataSet dataFile(TXTReader::Notices *notices = nullptr) const;
    /// The column assignment the sheet shows: each slot's selected column (-1 for "None" or no
    /// selection), whether the first row holds names, and the zero-removal mode.
    TXTReader::Assignment assignment() const;
    /// What the reading rules will do to the import text with the current assignment, for the
    /// sheet to tell before the import.
    TXTReader::Notices importNotices() const;
    /// What they did in the last import, as it read the rows.
    const TXTReader::Notices &lastNotices() const { return m_lastNotices; }
    /// The first n rows as the import reads them with the current assignment, a names row left
    /// out: sample, height/age, top, left and right as text. Only the first 64 KiB of the text
    /// are read for it; a row cut there is left out.
    std::vector<std::array<QString, 5>> previewRows(int n) const;

    void toggleFirstRawIsName(Control &sender);
    void toggleRemoveZeros(Control &sender);
    void parseTXT(Control *sender);
    void cancelInclude(Control *sender);
    void performParseTXT();
    void independantSheetDidEnd(const Alert &sheet, int returnCode, void *contextInfo);
    void voidSheetDidEnd(const Alert &sheet, int returnCode, void *contextInfo);

    /// The import text as UTF-8.
    const QByteArray &captionString() const { return m_captionString; }
    const QString &titleString() const { return m_titleString; }
    bool rowName() const { return m_rowName; }
    int removeZeros() const { return m_removeZeros; }
    int columnControl() const { return m_columnControl; }

    /// Sets the first-row-names switch and rowName without analysing the header again.
    void setRowName(bool rowName);
    /// Sets the zero-removal choice for this importer only; nothing is stored.
    void setRemoveZeros(int mode);

    /// The series name of a file: its name up to the first ".".
    static QString seriesNameForPath(const QString &path);
    /// The stored zero-removal mode; anything but 0, 1 or 2 reads as 0.
    static int storedRemoveZeros(const UserDefaults &defaults);
    /// The file's bytes (a regular file or a pipe, up to InputFile::kTableLimit), or nothing
    /// with a message naming the file in error ("cannot read "PATH": REASON").
    static std::optional<QByteArray> readFile(const QString &path, QString *error);

private:
    AlertPresenter &alerts() const;
    void offerColumns();
    /// When an allocation failed: before the sheet showed, while it is up, or after it ended.
    enum class MemoryFailure
    {
        BeforeSheet,
        InSheet,
        AfterSheet
    };
    void abandonForMemory(MemoryFailure when);

    WindowState *m_txtPanel;
    PopUpButton *m_samplePop;
    PopUpButton *m_heightPop;
    PopUpButton *m_topPop;
    PopUpButton *m_leftPop;
    PopUpButton *m_rightPop;
    DataSetReceiver *m_document = nullptr;
    WindowState *m_documentWindow = nullptr;
    Matrix *m_removeZeroMatrix;
    Matrix *m_firstRowMatrix;
    QByteArray m_captionString;
    QString m_titleString;
    bool m_rowName = true;
    std::int32_t m_removeZeros = 0;
    std::int32_t m_columnControl = 0;
    AlertPresenter *m_alertPresenter = nullptr;
    bool m_reportsRowsBeyondRange = true;
    TXTReader::Notices m_lastNotices;
};
