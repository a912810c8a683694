// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/DecimalNumber.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <array>
#include <string_view>
#include <vector>

class DataPoint;

/// The tab-separated table reader apart from its sheet: text decoding, rows and fields, the
/// leading-number rule, the column choice list and the reading of rows into points. Rows end at
/// a carriage return, a line feed or a CR LF pair; fields are cut at tabs and never trimmed.
namespace TXTReader {

/// The import text as UTF-8. UTF-16 is decoded by its byte-order mark, or without one where
/// the text is plainly UTF-16 (nearly every other byte of its first 4 KiB NUL, and the whole
/// decodes, but for a last odd byte, which is left out); otherwise a leading UTF-8 byte-order
/// mark is skipped, and text that is not valid UTF-8 is read as Windows-1252 (Latin-1 but for
/// the bytes 0x80-0x9F).
QByteArray decodeText(QByteArray bytes);
/// Windows-1252 bytes as UTF-8.
QByteArray fromWindows1252(const QByteArray &bytes);
bool isValidUtf8(std::string_view bytes);

/// A field read by the leading-number rule: its single-precision value (0 for no number, for
/// values too small for a float and for values beyond the float range, which are marked) and the
/// decimal number holding that value.
struct Number
{
    float value = 0.0f;
    DecimalNumber decimal;
    /// A number larger than any float (3.5e38, 1e999).
    bool beyondRange = false;
};
/// Skips leading spaces and reads the longest prefix of the form [+-]digits[.digits][e[+-]digits]
/// ("." always the separator; ".5" and "5." read); the rest of the field is ignored.
Number leadingNumber(std::string_view field);
/// leadingNumber(field).decimal, without making the float where the decimal does not need it.
DecimalNumber leadingDecimal(std::string_view field);

/// The rows of text, each without its row end. An empty text is one empty row, and a final row
/// end is followed by one empty row.
std::vector<std::string_view> rows(std::string_view text);
/// The fields of row 0.
QStringList headerFields(std::string_view text);
/// Appends spaces to entries until each differs from every other, entry by entry in order, each
/// compared with all the others as they stand; the last of equal entries keeps its text. Linear
/// in the size of the entries: the names of one stem share one text, so that a million equal
/// names, whose spaces add up to 10^12 characters, take a few megabytes. Such names are not
/// followed by a null character in memory.
void makeUnique(QStringList &entries);

/// Which field holds each value, and how rows are read.
struct Assignment
{
    enum Slot
    {
        Sample,
        Height,
        Top,
        Left,
        Right
    };
    /// Field index per slot, or -1 when the slot is not assigned.
    std::array<int, 5> columns{-1, -1, -1, -1, -1};
    bool skipFirstRow = true;
    /// 0 drops rows with two or three zero components, 1 with any, 2 only with three.
    int removeZeros = 0;
};

/// What the reading rules do to a table that its user may not expect, counted over its data
/// rows (empty rows left aside).
struct Notices
{
    /// Fields of the assigned height and component columns with a digit, a comma and a digit:
    /// the leading-number rule reads "1,5" as 1.
    std::size_t decimalCommas = 0;
    /// Kept rows whose components do not sum to 100 within kSumTolerance.
    std::size_t unclosedSums = 0;
    /// Rows left out by the zero-removal mode (all-zero rows included).
    std::size_t zeroRows = 0;
    /// Rows left out for a negative component.
    std::size_t negativeRows = 0;

    /// Analyses given to one decimal each sum to 100 within a few tenths.
    static constexpr double kSumTolerance = 0.5;

    bool isEmpty() const
    {
        return decimalCommas == 0 && unclosedSums == 0 && zeroRows == 0 && negativeRows == 0;
    }
    Notices &operator+=(const Notices &other);
    /// One line per count that is not zero, in the order of the fields above.
    QStringList messages(int removeZeros) const;
};

/// The notices for text read with assignment, without making points.
Notices notices(std::string_view text, const Assignment &assignment);

/// The kept rows as new points (owned by the caller), sorted by increasing height; equal
/// heights keep their text order. Missing fields read as "0", so short rows fall to the zero
/// rules. A row with a component beyond the single-precision range is dropped, as one with a
/// negative component is, and counted in beyondRange. With notices, counts what the rules did
/// to the table into it.
std::vector<DataPoint *> readPoints(std::string_view text, const Assignment &assignment,
                                    std::size_t *beyondRange = nullptr, Notices *notices = nullptr);

} // namespace TXTReader
