// SPDX-License-Identifier: GPL-3.0-or-later
#include "textimport/TXTReader.h"
#include "TestSupport.h"
#include "points/DataPoint.h"
#include "points/SampleBlocks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using Points = std::vector<std::unique_ptr<DataPoint>>;

// Runs TXTReader::readPoints and takes ownership of the raw DataPoint pointers it returns, so that
// a test that stops at a failed ASSERT still frees them. The columns are given in the order
// sample, height, top, left, right; -1 leaves a slot unassigned. removeZeros is the zero rule's
// mode: with 0 a row goes at two zero components, with 1 at one, with 2 at three.
Points read(std::string_view text, std::array<int, 5> columns, int removeZeros = 0,
            bool skipFirstRow = true)
{
    TXTReader::Assignment assignment;
    assignment.columns = columns;
    assignment.removeZeros = removeZeros;
    assignment.skipFirstRow = skipFirstRow;
    Points points;
    for (DataPoint *point : TXTReader::readPoints(text, assignment))
        points.emplace_back(point);
    return points;
}

// The plain layout, in which slot k reads column k: sample, height, top, left, right.
constexpr std::array<int, 5> kFiveColumns = {0, 1, 2, 3, 4};

// Samples in the order of the points, so that one comparison checks both which rows were kept and
// how they were sorted.
std::vector<std::string> samplesOf(const Points &points)
{
    std::vector<std::string> samples;
    for (const auto &point : points)
        samples.push_back(point->sample().toStdString());
    return samples;
}

// --- Rows ---

struct RowCase
{
    const char *name;
    std::string text;
    // Includes the empty row that follows a final row end.
    std::vector<std::string> rows;
};

class RowEnds : public testing::TestWithParam<RowCase>
{
};

TEST_P(RowEnds, CutsRowsAtEveryRowEnd)
{
    std::vector<std::string> rows;
    // The rows are views into the text, so each is copied into a string of its own to compare with
    // the expected list.
    for (std::string_view row : TXTReader::rows(GetParam().text))
        rows.emplace_back(row);
    EXPECT_EQ(rows, GetParam().rows);
}

// A final row end opens one more, empty row: "a\tb\r1\t2\r" gives three rows, while the same text
// without it gives two. CR LF is one row end only in that order; in "a\n\rb" the LF and the CR
// each end a row, which leaves an empty one between them.
INSTANTIATE_TEST_SUITE_P(TXTReader, RowEnds,
                         testing::ValuesIn(std::vector<RowCase>{
                             RowCase{"Cr", "a\tb\r1\t2\r", {"a\tb", "1\t2", ""}},
                             RowCase{"Lf", "a\tb\n1\t2\n", {"a\tb", "1\t2", ""}},
                             RowCase{"CrLf", "a\tb\r\n1\t2\r\n", {"a\tb", "1\t2", ""}},
                             RowCase{"NoFinalRowEnd", "a\tb\n1\t2", {"a\tb", "1\t2"}},
                             RowCase{"Mixed", "a\r1\n2\r\n3", {"a", "1", "2", "3"}},
                             RowCase{"LfCrIsTwoRowEnds", "a\n\rb", {"a", "", "b"}},
                             RowCase{"CrCrKeepsEmptyRow", "a\r\rb", {"a", "", "b"}},
                             RowCase{"EmptyText", "", {""}}}),
                         TestSupport::CaseName());

TEST(TXTReader, RowsAndFieldsAreCutAtEveryPlace)
{
    // Row ends and tabs are looked for several bytes at a time: at every place in a word, in
    // runs, at the ends of the text, and with bytes that differ from them by one bit only.
    const std::string alphabet = std::string("\t\r\n a1\x08\x0B\x0C\x89\x8D\x8A\x19", 13);
    // A fixed seed makes every run read the same texts, so the round number printed on failure is
    // enough to find the text again.
    std::mt19937 random(20261219);
    for (int i = 0; i < 20000; ++i) {
        std::string text(std::uniform_int_distribution<std::size_t>(0, 40)(random), ' ');
        // Only the first kinds letters of the alphabet are used, and the separators stand first in
        // it. With 1 the text is all tabs, with 3 nothing but tabs and row ends, with 13
        // separators are sparse among their near neighbours such as 0x08 and 0x89.
        const std::size_t kinds = std::uniform_int_distribution<std::size_t>(1, 13)(random);
        for (char &c : text)
            c = alphabet[std::uniform_int_distribution<std::size_t>(0, kinds - 1)(random)];
        std::vector<std::string_view> expectedRows;
        std::size_t start = 0;
        // The loop has no bound of its own: it ends at k == text.size(), after adding whatever
        // follows the last row end. That adds the empty last row, and for an empty text the one
        // empty row.
        for (std::size_t k = 0;; ++k) {
            if (k == text.size()) {
                expectedRows.emplace_back(text.data() + start, k - start);
                break;
            }
            if (text[k] == '\r' || text[k] == '\n') {
                // The row is added before the LF of a CR LF is stepped over; the other way round,
                // the row would hold the CR as well.
                expectedRows.emplace_back(text.data() + start, k - start);
                if (text[k] == '\r' && k + 1 < text.size() && text[k + 1] == '\n')
                    ++k;
                // k stands on the last byte of the row end here, so the next row starts one
                // further on.
                start = k + 1;
            }
        }
        ASSERT_EQ(TXTReader::rows(text), expectedRows) << i;
        QStringList expectedFields;
        // There is at least one row, even for an empty text, so front() is valid.
        const std::string_view first = expectedRows.front();
        std::size_t from = 0;
        // k runs one past the last byte so that the end of the row closes the last field too. A
        // row ending in a tab thus gets an empty last field, and an empty row is one empty field.
        for (std::size_t k = 0; k <= first.size(); ++k)
            if (k == first.size() || first[k] == '\t') {
                expectedFields.append(QString::fromUtf8(first.data() + from, qsizetype(k - from)));
                from = k + 1;
            }
        ASSERT_EQ(TXTReader::headerFields(text), expectedFields) << i;
    }
}

TEST(TXTReader, LongRowsAreCutAsFieldByField)
{
    // Rows are cut 64 bytes at a time where that many are left: rows and fields across those
    // bytes' edges, long names, many columns, CR, LF and CR LF, assigned columns in any order
    // and missing ones, against a plain reading of the rules.
    std::mt19937 random(23);
    // A number from 0 to n - 1. n must be at least 1: n - 1 is unsigned and would wrap round at 0.
    const auto pick = [&random](std::size_t n) {
        return std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
    };
    const char *const ends[] = {"\r", "\n", "\r\n"};
    for (int round = 0; round < 300; ++round) {
        const std::size_t columns = 1 + pick(9);
        std::string text;
        std::vector<std::vector<std::string>> table;
        const std::size_t rowCount = pick(60);
        for (std::size_t r = 0; r < rowCount; ++r) {
            std::vector<std::string> fields;
            // About one row in three has a length of its own, from no fields to one more than
            // columns; the others have exactly columns fields.
            const std::size_t count = pick(3) == 0 ? pick(columns + 2) : columns;
            for (std::size_t c = 0; c < count; ++c) {
                std::string field;
                switch (pick(5)) {
                case 0:
                    // One letter repeated up to 89 times, long enough for a single field to reach
                    // over a 64-byte edge. As a number it reads 0.
                    field = std::string(pick(90), char('a' + pick(26)));
                    break;
                case 1:
                    break;
                default:
                    // Digits, a point and digits, such as "41230.57". No field here carries a
                    // minus, which is why the plain reading below needs no rule for negative
                    // components.
                    field = std::to_string(pick(100000)) + "." + std::to_string(pick(1000));
                }
                fields.push_back(field);
            }
            for (std::size_t c = 0; c < fields.size(); ++c)
                text += (c ? "\t" : "") + fields[c];
            table.push_back(fields);
            // The last row goes without a row end about half the time. A CR followed by an empty
            // row that ends in LF becomes a single CR LF in the text, though the table holds two
            // rows. That changes nothing in the result: an empty row has three zero components and
            // is dropped in every mode.
            if (r + 1 < rowCount || pick(2) == 0)
                text += ends[pick(3)];
        }
        std::array<int, 5> assigned;
        // A slot is unassigned one time in four; otherwise it is a column from 0 to columns. The
        // last of these exists only in rows one field longer than usual, and two slots may get the
        // same column.
        for (int &column : assigned)
            column = pick(4) == 0 ? -1 : int(pick(columns + 1));
        const int zeros = int(pick(3));
        const bool skipFirst = pick(2) == 0;
        const Points points = read(text, assigned, zeros, skipFirst);

        // The plain reading: every row, its fields by index, the rules in order.
        struct Row
        {
            std::string sample;
            TXTReader::Number height, top, left, right;
        };
        std::vector<Row> expected;
        // An unassigned column and one past the end of a short row both read as an empty field,
        // and so as the number 0.
        const auto field = [](const std::vector<std::string> &fields, int column) {
            return column >= 0 && std::size_t(column) < fields.size() ? fields[std::size_t(column)]
                                                                      : std::string();
        };
        // The table lacks the empty row that the reader finds after a final row end. It need not
        // be there, since its three zeros drop it whatever the mode.
        for (std::size_t r = skipFirst ? 1 : 0; r < table.size(); ++r) {
            const auto &fields = table[r];
            Row row;
            row.top = TXTReader::leadingNumber(field(fields, assigned[2]));
            row.left = TXTReader::leadingNumber(field(fields, assigned[3]));
            row.right = TXTReader::leadingNumber(field(fields, assigned[4]));
            const int zeroCount =
                (row.top.value == 0) + (row.left.value == 0) + (row.right.value == 0);
            // The smallest count of zeros that drops a row: 2 in mode 0, 1 in mode 1, 3 in mode 2.
            // A row of 0, 50, 50 therefore goes only in mode 1.
            if (zeroCount >= (zeros == 0 ? 2 : zeros == 1 ? 1 : 3))
                continue;
            const std::string sample = field(fields, assigned[0]);
            // Two different defaults: "N/A" when no column is assigned to the sample, "0" when the
            // assigned field is empty or missing.
            row.sample = assigned[0] < 0 ? "N/A" : sample.empty() ? "0" : sample;
            // Without a height column the height keeps its default, the same in every row, so the
            // stable sort below leaves the rows in text order.
            if (assigned[1] >= 0)
                row.height = TXTReader::leadingNumber(field(fields, assigned[1]));
            expected.push_back(row);
        }
        // The sort has to be stable: rows of equal height stay in text order, and the comparison
        // by position below relies on it.
        std::stable_sort(expected.begin(), expected.end(), [](const Row &a, const Row &b) {
            return a.height.decimal.compare(b.height.decimal) < 0;
        });
        // The sizes are asserted first because the loop below indexes expected by the positions of
        // points.
        ASSERT_EQ(points.size(), expected.size()) << round;
        for (std::size_t k = 0; k < points.size(); ++k) {
            EXPECT_EQ(points[k]->sample().toStdString(), expected[k].sample) << round << " " << k;
            EXPECT_EQ(points[k]->height(), expected[k].height.decimal) << round << " " << k;
            EXPECT_EQ(points[k]->top(), expected[k].top.decimal) << round << " " << k;
            EXPECT_EQ(points[k]->left(), expected[k].left.decimal) << round << " " << k;
            EXPECT_EQ(points[k]->right(), expected[k].right.decimal) << round << " " << k;
        }
    }
}

// --- The leading-number rule ---

struct NumberCase
{
    const char *name;
    std::string field;
    float value;
    // The shortest text that reads back as the same float, written without an exponent, so it may
    // have fewer digits than the field.
    const char *text; // the decimal number's plain text form
};

class LeadingNumber : public testing::TestWithParam<NumberCase>
{
};

TEST_P(LeadingNumber, ReadsTheLongestNumericPrefix)
{
    const TXTReader::Number number = TXTReader::leadingNumber(GetParam().field);
    // -0.0f equals 0.0f in this comparison, so for the field "-0" it is the text "0" in the next
    // check that shows the sign is gone.
    EXPECT_EQ(number.value, GetParam().value);
    EXPECT_EQ(number.decimal.stringValue().toStdString(), GetParam().text);
    // leadingDecimal gives the decimal without the float; both ways of reading a field have to
    // agree.
    EXPECT_EQ(TXTReader::leadingDecimal(GetParam().field), number.decimal);
}

// The decimal comes from the float, not from the field's digits. "123456789" rounds to the float
// 123456792, whose shortest text is 1.2345679e8, hence "123456790"; "1.00000001" rounds to 1 and
// loses its last digit. An exponent counts only if digits follow it, so "4e+x" is 4. Words such as
// "inf" and values beyond a float's range read 0, as a field without a number does.
INSTANTIATE_TEST_SUITE_P(TXTReader, LeadingNumber,
                         testing::ValuesIn(std::vector<NumberCase>{
                             NumberCase{"TextAfterNumber", "12.5 %", 12.5f, "12.5"},
                             NumberCase{"CommaIsNoSeparator", "1,5", 1.0f, "1"},
                             NumberCase{"LeadingSpaces", "  7", 7.0f, "7"},
                             NumberCase{"Letters", "abc", 0.0f, "0"},
                             NumberCase{"Empty", "", 0.0f, "0"},
                             NumberCase{"Plus", "+3", 3.0f, "3"},
                             NumberCase{"Minus", " -2.5", -2.5f, "-2.5"},
                             NumberCase{"NegativeZero", "-0", 0.0f, "0"},
                             NumberCase{"PointFirst", ".5", 0.5f, "0.5"},
                             NumberCase{"PointLast", "5.", 5.0f, "5"},
                             NumberCase{"PointAlone", ".", 0.0f, "0"},
                             NumberCase{"SignAlone", "-", 0.0f, "0"},
                             NumberCase{"TwoSigns", "--3", 0.0f, "0"},
                             NumberCase{"Exponent", "1e3", 1000.0f, "1000"},
                             NumberCase{"NegativeExponent", "2E-2", 0.02f, "0.02"},
                             NumberCase{"ExponentWithoutDigits", "1e", 1.0f, "1"},
                             NumberCase{"ExponentSignWithoutDigits", "4e+x", 4.0f, "4"},
                             NumberCase{"TrailingZeros", "12.50", 12.5f, "12.5"},
                             NumberCase{"Small", "0.0000001", 1e-7f, "0.0000001"},
                             NumberCase{"NotAFloatShortest", "0.1", 0.1f, "0.1"},
                             NumberCase{"MoreDigitsThanAFloat", "1.00000001", 1.0f, "1"},
                             NumberCase{"SevenDigits", "1295.331", 1295.331f, "1295.331"},
                             NumberCase{"RoundedToFloat", "123456789", 123456792.0f, "123456790"},
                             NumberCase{"Infinity", "inf", 0.0f, "0"},
                             NumberCase{"NotANumber", "nan", 0.0f, "0"},
                             NumberCase{"Hexadecimal", "0x1A", 0.0f, "0"},
                             NumberCase{"BeyondFloatRange", "1e39", 0.0f, "0"},
                             NumberCase{"BeyondFloatRangeNegative", "-4e38", 0.0f, "0"},
                             NumberCase{"BelowFloatRange", "1e-50", 0.0f, "0"},
                             NumberCase{"LargestFloat", "3.4028234e38", 3.4028234e38f,
                                        "340282350000000000000000000000000000000"}}),
                         TestSupport::CaseName());

TEST(TXTReader, NumbersHoldTheDecimalOfTheirFloat)
{
    // Whatever path a field takes, its decimal is the shortest text of the float it reads as.
    std::mt19937 random(20261218);
    // sign is drawn for two separate choices below, each with a chance of one in four: the minus,
    // and whether an exponent follows.
    std::uniform_int_distribution<int> digits(1, 12), exponent(-14, 14), sign(0, 3);
    std::uniform_int_distribution<int> digit(0, 9);
    for (int i = 0; i < 200000; ++i) {
        std::string text = sign(random) == 0 ? "-" : "";
        const int count = digits(random);
        // The point goes before digit number point. 0 gives a form such as ".25", and count gives
        // no point at all, as the loop below ends before reaching it.
        const int point = std::uniform_int_distribution<int>(0, count)(random);
        for (int d = 0; d < count; ++d) {
            if (d == point)
                text += '.';
            text += char('0' + digit(random));
        }
        if (sign(random) == 1) {
            text += 'e';
            text += std::to_string(exponent(random));
        }
        // The minus is taken off and put back after the conversion, so the expected value is the
        // negated reading of the unsigned digits. text[0] exists, since at least one digit is
        // written.
        const std::string_view unsignedText = std::string_view(text).substr(text[0] == '-' ? 1 : 0);
        float expected = 0.0f;
        const auto result = std::from_chars(unsignedText.data(),
                                            unsignedText.data() + unsignedText.size(), expected);
        if (result.ec != std::errc())
            expected = 0.0f;
        if (text[0] == '-')
            expected = -expected;
        const TXTReader::Number number = TXTReader::leadingNumber(text);
        ASSERT_EQ(number.value, expected) << text;
        // Checks the decimal against the expected float and not against number.value, so the
        // reader's two results are tested independently of each other.
        ASSERT_EQ(number.decimal, DecimalNumber::fromFloat(expected)) << text;
        ASSERT_EQ(TXTReader::leadingDecimal(text), number.decimal) << text;
    }
}

TEST(TXTReader, SevenAndEightDigitFieldsHoldTheDecimalOfTheirFloat)
{
    // Fields of up to 2^24 with at most ten places either side of the point skip the general
    // conversion when their own digits are the float's shortest: where the float's spacing
    // nears the width of their last place, near 2^23, 2^24 and near powers of two and of ten,
    // with trailing zeros, signs, exponents and text after the number. The decimal read alone,
    // which skips the float below 2^23, is the same.
    std::vector<std::string> fields;
    const auto addAround = [&fields](std::int64_t centre, int spread) {
        // The lower bound of 1 keeps m positive where the spread reaches below the small centres:
        // around 1 with a spread of 3, m runs from 1 to 4.
        for (std::int64_t m = std::max<std::int64_t>(1, centre - spread); m <= centre + spread; ++m)
            for (int places = -12; places <= 12; ++places) {
                std::string digits = std::to_string(m);
                if (places > 0) {
                    // Pads until there is one digit more than places, so that at least one stands
                    // before the point and the insertion below stays inside the string.
                    while (int(digits.size()) <= places)
                        digits.insert(digits.begin(), '0');
                    digits.insert(digits.end() - places, '.');
                } else {
                    digits.append(std::size_t(-places), '0');
                }
                fields.push_back(digits);
            }
    };
    // Just below and above a power of two the spacing of floats differs by a factor of two, so
    // which digits are the shortest can change there.
    for (std::int64_t power = 1; power <= (std::int64_t(1) << 25); power *= 2)
        addAround(power, 3);
    for (std::int64_t power = 1; power <= 100000000; power *= 10)
        addAround(power, 3);
    // 8388608 is 2^23, from where neighbouring floats are 1 apart; from 16777216, 2^24, they are 2
    // apart, so 16777217 is no float. Around 9999999 the number of digits goes from seven to
    // eight.
    addAround(8388608, 40);
    addAround(16777216, 40);
    addAround(9999999, 40);
    std::mt19937 random(20261219);
    std::uniform_int_distribution<std::int64_t> sevenOrEight(1000000, 99999999);
    for (int i = 0; i < 4000; ++i)
        addAround(sevenOrEight(random), 0);
    // The size is taken before the variants are added, so that the loop below makes variants of
    // the plain fields only and comes to an end although the vector grows.
    const std::size_t plain = fields.size();
    // Each number added 25 fields in a row, and 7 shares no factor with 25, so the step visits all
    // the places of the point in turn instead of the same few.
    for (std::size_t i = 0; i < plain; i += 7) {
        fields.push_back("-" + fields[i]);
        fields.push_back(fields[i] + "0");
        fields.push_back(fields[i] + "e-3");
        // The exponent has an explicit plus and text after it; the number has to end before the
        // space.
        fields.push_back(fields[i] + "E+4 Ma");
        // from_chars stops at the comma and leading spaces are skipped, so this field has the same
        // value as the plain one.
        fields.push_back("  " + fields[i] + ",5");
    }
    // More than the 19 digits a mantissa holds: read digit by digit, leading zeros left out.
    for (const char *longer :
         {"000000000000000000001234.5", "12345678901234567890123", "99999999999999999999.5",
          "0.0000000000000000000000001234567890123456789", "1.00000000000000000001",
          "16777217.000000000000000000001", "0000000000000000000000000",
          "-0.000000000000000000001e25"})
        fields.push_back(longer);
    for (const std::string &text : fields) {
        std::string_view number = text;
        // std::from_chars skips neither spaces nor a plus, so the spaces are removed here before
        // the conversion. No field in this list has a leading plus.
        while (!number.empty() && number.front() == ' ')
            number.remove_prefix(1);
        const bool negative = !number.empty() && number.front() == '-';
        // negative converts to 0 or 1, the number of characters to drop.
        number.remove_prefix(negative);
        float expected = 0.0f;
        // from_chars stops at the first character that cannot belong to the number, so the text
        // after it needs no trimming.
        const auto result = std::from_chars(number.data(), number.data() + number.size(), expected);
        if (result.ec != std::errc())
            expected = 0.0f;
        if (negative)
            expected = -expected;
        const TXTReader::Number read = TXTReader::leadingNumber(text);
        ASSERT_EQ(read.value, expected) << text;
        ASSERT_EQ(read.decimal, DecimalNumber::fromFloat(expected)) << text;
        // The texts are compared as well as the decimals, so that the printed form is checked
        // along with the value.
        ASSERT_EQ(read.decimal.stringValue(), DecimalNumber::fromFloat(expected).stringValue())
            << text;
        ASSERT_EQ(TXTReader::leadingDecimal(text), read.decimal) << text;
    }
}

// --- Encoding ---

struct EncodingCase
{
    const char *name;
    // Held with its length, as several cases have null bytes in the middle.
    QByteArray bytes;
    QByteArray utf8;
};

class Encoding : public testing::TestWithParam<EncodingCase>
{
};

// Whether utf16() puts a byte order mark first; without one the decoder has to tell the byte order
// from the bytes themselves.
enum class Mark
{
    With,
    Without
};

// text as UTF-16 bytes, little-endian unless bigEndian.
QByteArray utf16(const QString &text, bool bigEndian, Mark mark)
{
    QByteArray bytes;
    // The mark is U+FEFF written in the byte order of the text, so its bytes are FE FF in
    // big-endian and FF FE in little-endian.
    if (mark == Mark::With)
        bytes += bigEndian ? QByteArray("\xFE\xFF") : QByteArray("\xFF\xFE");
    // Goes by UTF-16 code units: a character beyond U+FFFF, such as the U+1F600 in kTable, comes
    // as two surrogates, each written in the chosen byte order.
    for (const QChar c : text) {
        const char high = char(c.unicode() >> 8), low = char(c.unicode() & 0xFF);
        // Each byte is added with an explicit length of 1. The high byte of an ASCII character is
        // 0, which would count as an empty string if the length were left to the terminator.
        bytes += bigEndian ? QByteArray{&high, 1} + QByteArray{&low, 1}
                           : QByteArray{&low, 1} + QByteArray{&high, 1};
    }
    return bytes;
}

// One character of each kind that matters: ASCII, one of two UTF-8 bytes (U+00E9) and one of four
// (U+1F600), which is a surrogate pair in UTF-16.
const QString kTable = QStringLiteral("Name\tAge\tSiO2\tMgO\tCaO\r"
                                      "caf\u00e9\t1\t2\t3\t4\r\U0001F600\t5\t6\t7\t8\r");
// Built from kTable when the program starts, so it must stay below it: objects of one file are
// initialised in the order they are written.
const QByteArray kTableUtf8 = kTable.toUtf8();

TEST_P(Encoding, DecodesToUtf8)
{
    EXPECT_EQ(TXTReader::decodeText(GetParam().bytes), GetParam().utf8);
}

// Bytes that are valid UTF-8 are kept; others are read as Windows-1252, one character each, so ED
// A0 80, a surrogate's encoding, becomes U+00ED, U+00A0 and the euro sign. Literals are split
// after some escapes because a hex escape takes in every hex digit that follows: in "\xBF" "a" an
// unsplit string would read the a as part of the number. Arrays with null bytes are given their
// length, as they would otherwise end at the first one.
INSTANTIATE_TEST_SUITE_P(
    TXTReader, Encoding,
    testing::ValuesIn(std::vector<EncodingCase>{
        EncodingCase{"Ascii", "a\tb\tc", "a\tb\tc"},
        EncodingCase{"ByteOrderMarkSkipped",
                     "\xEF\xBB\xBF"
                     "a\tb",
                     "a\tb"},
        EncodingCase{"Utf8Kept", "caf\xC3\xA9", "caf\xC3\xA9"},
        EncodingCase{"FourByteUtf8Kept", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
        EncodingCase{"Latin1", "caf\xE9", "caf\xC3\xA9"},
        // Windows spreadsheets: curly quotes, the euro sign, a dash.
        EncodingCase{"Windows1252",
                     "\x93"
                     "caf\xE9\x94\t\x80"
                     "5\x96"
                     "6",
                     "\xE2\x80\x9C"
                     "caf\xC3\xA9\xE2\x80\x9D\t\xE2\x82\xAC"
                     "5\xE2\x80\x93"
                     "6"},
        // The five codes Windows leaves free keep their C1 meaning.
        EncodingCase{"Windows1252Unassigned", "\x81\x8D\x8F\x90\x9D",
                     "\xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D"},
        EncodingCase{"OverlongIsLatin1", "\xC0\xAF", "\xC3\x80\xC2\xAF"},
        EncodingCase{"SurrogateIsWindows1252", "\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xE2\x82\xAC"},
        EncodingCase{"TruncatedAtEndIsLatin1", "ab\xC3", "ab\xC3\x83"},
        EncodingCase{"BeyondUnicodeIsWindows1252", "\xF4\x90\x80\x80",
                     "\xC3\xB4\xC2\x90\xE2\x82\xAC\xE2\x82\xAC"},
        EncodingCase{"Utf16LittleEndianWithMark", utf16(kTable, false, Mark::With), kTableUtf8},
        EncodingCase{"Utf16BigEndianWithMark", utf16(kTable, true, Mark::With), kTableUtf8},
        EncodingCase{"Utf16LittleEndianWithoutMark", utf16(kTable, false, Mark::Without),
                     kTableUtf8},
        EncodingCase{"Utf16BigEndianWithoutMark", utf16(kTable, true, Mark::Without), kTableUtf8},
        // Half a character at the end (a stray row end, a cut file) is left out.
        EncodingCase{"OddLastByteOfUtf16IsLeftOut", QByteArray("a\0b\0c", 5), "ab"},
        EncodingCase{"Utf16WithoutMarkAndAStrayLastByte",
                     utf16(kTable, false, Mark::Without) + '\n', kTableUtf8},
        EncodingCase{"BigEndianUtf16WithoutMarkAndAStrayLastByte",
                     utf16(kTable, true, Mark::Without) + '\0', kTableUtf8},
        // A lone surrogate does not decode: the bytes are read as Latin-1.
        EncodingCase{"LoneSurrogateIsNotUtf16", QByteArray("a\0\0\xD8", 4),
                     QByteArray("a\0\0\xC3\x98", 5)},
        // Mostly ASCII with a few NULs is not UTF-16.
        EncodingCase{"FewNulsAreNotUtf16", QByteArray("ab\0cdefgh", 9),
                     QByteArray("ab\0cdefgh", 9)}}),
    TestSupport::CaseName());

// --- The column choice list ---

// The rule as the sheet states it: compare each entry with every other from the first, and
// on any match append a space and start again.
QStringList uniqueByPairs(QStringList entries)
{
    // Earlier entries are settled first and see the later ones still unchanged, so of several
    // equal names the last stays bare.
    for (int i = 0; i < entries.size(); ++i) {
        for (int j = 0; j < entries.size(); ++j) {
            if (j != i && entries[j] == entries[i]) {
                entries[i] += QLatin1Char(' ');
                // The longer name may now equal an entry already passed, so the search restarts;
                // ++j turns -1 into 0. With x, "x ", x the first entry meets the third and becomes
                // "x ", then meets the second and ends with two spaces.
                j = -1;
            }
        }
    }
    return entries;
}

struct UniqueCase
{
    const char *name;
    QStringList entries;
    QStringList unique;
};

class UniqueChoices : public testing::TestWithParam<UniqueCase>
{
};

TEST_P(UniqueChoices, AppendsSpacesToDuplicates)
{
    // makeUnique changes the list in place and the parameter is const, so the test works on a
    // copy.
    QStringList entries = GetParam().entries;
    TXTReader::makeUnique(entries);
    EXPECT_EQ(entries, GetParam().unique);
}

// Of three equal names the first gets one space. The second gets one too, then collides with the
// first and takes another, while the third matches nothing any more and stays as it is. The lists
// that end in "None" show the same for a field of that name: the field gets the space and the
// final entry stays plain.
INSTANTIATE_TEST_SUITE_P(
    TXTReader, UniqueChoices,
    testing::ValuesIn(std::vector<UniqueCase>{
        UniqueCase{"Distinct", {"a", "b", "None"}, {"a", "b", "None"}},
        UniqueCase{"ThreeEqual", {"x", "x", "x", "None"}, {"x ", "x  ", "x", "None"}},
        UniqueCase{"FieldNamedNone", {"a", "None", "b", "None"}, {"a", "None ", "b", "None"}},
        UniqueCase{"SpaceCollides", {"x", "x ", "x"}, {"x  ", "x ", "x"}},
        UniqueCase{"EmptyFields", {"", "", "c", "None"}, {" ", "", "c", "None"}}}),
    TestSupport::CaseName());

TEST(TXTReader, UniqueChoicesMatchPairwiseRule)
{
    std::mt19937 random(7);
    // Names that differ only in the spaces at their end, so that adding a space often leads to
    // another name in the list.
    const QStringList pool = {"a", "a ", "a  ", "b", "None", "None ", ""};
    for (int round = 0; round < 2000; ++round) {
        QStringList entries;
        // Lists of at most nine entries, as uniqueByPairs starts over after every space it adds
        // and would take far too long on the tables tested below.
        const int count = std::uniform_int_distribution<int>(1, 9)(random);
        for (int i = 0; i < count; ++i)
            entries.append(
                pool[std::uniform_int_distribution<int>(0, int(pool.size()) - 1)(random)]);
        QStringList unique = entries;
        TXTReader::makeUnique(unique);
        ASSERT_EQ(unique, uniqueByPairs(entries)) << entries.join('|').toStdString();
    }
}

// Headers a spreadsheet or a hostile user makes: the rule's names, whose spaces add up to
// billions of characters, come out exactly, and in one pass.
struct HostileHeader
{
    const char *name;
    QString field;         // repeated
    qsizetype count;       // times
    QString last;          // then this one entry
    QStringList spotCheck; // the unique entries 0, 1, count - 1 and count
};

class HostileHeaders : public testing::TestWithParam<HostileHeader>
{
};

TEST_P(HostileHeaders, GetTheRulesNamesInOnePass)
{
    const HostileHeader &h = GetParam();
    QStringList entries;
    for (qsizetype i = 0; i < h.count; ++i)
        entries.append(h.field);
    entries.append(h.last);
    TXTReader::makeUnique(entries);
    // Asserted before entries are read by index, up to h.count, below.
    ASSERT_EQ(entries.size(), h.count + 1);
    // Every earlier copy gets one space more than the one before; the last stays bare.
    for (qsizetype i = 1; i + 1 < h.count; ++i)
        ASSERT_EQ(entries[i].size(), entries[i - 1].size() + 1) << i;
    // The first two copies, the last copy and the entry added after them, in the order of
    // spotCheck.
    const qsizetype indices[] = {0, 1, h.count - 1, h.count};
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(entries[indices[k]], h.spotCheck[k]) << k;
}

// When the repeated field is itself "None", the last entry is one more copy, so copy number 99999
// is not bare but has 100000 spaces. When the last entry is "x ", that name is taken: the first
// copy has to go on to two spaces, and each later copy is one further as well, except the last,
// which matches nothing and stays "x".
INSTANTIATE_TEST_SUITE_P(
    TXTReader, HostileHeaders,
    testing::ValuesIn(std::vector<HostileHeader>{
        HostileHeader{"ManyEqualNames", "x", 200000, "None", {"x ", "x  ", "x", "None"}},
        HostileHeader{"ManyEmptyCells", "", 200000, "None", {" ", "  ", "", "None"}},
        HostileHeader{"ManyFieldsNamedNone",
                      "None",
                      100000,
                      "None",
                      {"None ", "None  ", "None" + QString(100000, ' '), "None"}},
        HostileHeader{
            "EqualNamesThenOneWithASpace", "x", 100000, "x ", {"x  ", "x   ", "x", "x "}}}),
    TestSupport::CaseName());

// The header row ends at the CR LF, and its fields keep their spaces and empty cells. An empty
// text still has one row, and so one empty field.
TEST(TXTReader, HeaderFieldsAreRowZeroUntrimmed)
{
    EXPECT_EQ(TXTReader::headerFields("Sample\t Age \t\tc\r\n1\t2"),
              (QStringList{"Sample", " Age ", "", "c"}));
    EXPECT_EQ(TXTReader::headerFields(""), QStringList{""});
}

// --- Reading rows ---

struct ZeroCase
{
    const char *name;
    int mode;
    std::vector<std::string> kept;
};

class ZeroRules : public testing::TestWithParam<ZeroCase>
{
};

TEST_P(ZeroRules, DropRowsByZeroCountAndSign)
{
    // The heights rise from row to row, so sorting leaves the text order and the expected lists
    // can be read from top to bottom. The row with -1 has no zero and still goes in all three
    // modes.
    const std::string text = "Sample\tAge\tA\tB\tC\r"
                             "s0\t1\t10\t20\t30\r" // no zero
                             "s1\t2\t0\t0\t100\r"  // two zeros
                             "s2\t3\t0\t50\t50\r"  // one zero
                             "s3\t4\t0\t0\t0\r"    // three zeros
                             "s6\t5\t-1\t50\t51\r" // negative
                             "s7\t6\tabc\t\t9\r"   // text and empty count as zeros
                             "s8\t7\t1\t-0\t1\r";  // minus zero is zero, not negative
    EXPECT_EQ(samplesOf(read(text, kFiveColumns, GetParam().mode)), GetParam().kept);
}

// s7 has two zeros, from the text and the empty field, so it stays only in mode 2. s8 has one,
// from "-0", and goes only in mode 1.
INSTANTIATE_TEST_SUITE_P(
    TXTReader, ZeroRules,
    testing::ValuesIn(std::vector<ZeroCase>{
        ZeroCase{"ModeZeroDropsTwoZeros", 0, {"s0", "s2", "s8"}},
        ZeroCase{"ModeOneDropsAnyZero", 1, {"s0"}},
        ZeroCase{"ModeTwoKeepsAllButThreeZeros", 2, {"s0", "s1", "s2", "s7", "s8"}}}),
    TestSupport::CaseName());

// A component no float can hold is no composition: the row goes, as a negative one does, and
// is counted. Too small for a float is zero, as before; a height beyond the range reads 0.
TEST(TXTReader, ComponentsBeyondSinglePrecisionDropTheirRowAndAreCounted)
{
    // The largest float is about 3.4028235e38, so 3.5e38 and the 39-digit 4 followed by zeros are
    // past it. The heights rise from row to row except in tallHeight.
    const std::string text = "Sample\tAge\tA\tB\tC\r"
                             "big\t1\t3.5e38\t1\t1\r"
                             "huge\t2\t1\t1e999\t1\r"
                             "longDigits\t3\t1\t1\t400000000000000000000000000000000000000\r"
                             "negativeHuge\t4\t-1e40\t1\t1\r"
                             "largestFloat\t5\t3.4028234e38\t1\t1\r"
                             "tiny\t6\t1e-50\t1\t1\r"
                             "tallHeight\t1e99\t1\t1\t1\r"
                             "plain\t8\t1\t2\t3\r";
    TXTReader::Assignment assignment;
    assignment.columns = kFiveColumns;
    // Starts at a value the text cannot give, which shows that the reader sets the count rather
    // than adding to it.
    std::size_t beyondRange = 99;
    Points points;
    for (DataPoint *point : TXTReader::readPoints(text, assignment, &beyondRange))
        points.emplace_back(point);
    // tallHeight comes first because its height of 1e99 reads 0 and the others start at 5. tiny
    // has a single zero component and stays.
    EXPECT_EQ(samplesOf(points),
              (std::vector<std::string>{"tallHeight", "largestFloat", "tiny", "plain"}));
    // The rows big, huge, longDigits and negativeHuge. The row with the height of 1e99 is not
    // counted, as only components drop a row.
    EXPECT_EQ(beyondRange, 4u);
    EXPECT_TRUE(TXTReader::leadingNumber("1e999").beyondRange);
    EXPECT_TRUE(TXTReader::leadingNumber("-3.5e38").beyondRange);
    // A value too small for a float is not beyond the range; it simply reads 0.
    EXPECT_FALSE(TXTReader::leadingNumber("1e-999").beyondRange);
    EXPECT_FALSE(TXTReader::leadingNumber("3.4028234e38").beyondRange);
}

TEST(TXTReader, MakesPointsFromAssignedFields)
{
    // The first data row has an empty height and a sixth field that no slot is assigned to; the
    // second has an empty sample, text after a number, a decimal comma and leading spaces.
    const Points points = read("h\th\th\th\th\th\r"
                               "s4\t\t40\t30\t30\textra\r"
                               "\t7\t12.5 %\t1,5\t  7\r",
                               kFiveColumns);
    ASSERT_EQ(points.size(), 2u);
    // The empty height reads 0, so this row sorts before the one at 7.
    EXPECT_EQ(points[0]->sample(), "s4");
    EXPECT_TRUE(points[0]->height().isZero());
    EXPECT_EQ(points[1]->sample(), "0"); // an empty field is the text "0"
    EXPECT_EQ(points[1]->height().stringValue(), "7");
    EXPECT_EQ(points[1]->top().stringValue(), "12.5");
    EXPECT_EQ(points[1]->left().stringValue(), "1");
    EXPECT_EQ(points[1]->right().stringValue(), "7");
}

TEST(TXTReader, SampleNamesStayWholeWhenOthersChangeOrGo)
{
    // Many names of a table share their storage: each must read as its own text, ended by a
    // null character, and changing or deleting one must leave every other as it was.
    std::string text = "S\tH\tT\tL\tR\r";
    std::vector<std::string> names;
    for (int i = 0; i < 40000; ++i) {
        std::string name = "BH-" + std::to_string(i);
        if (i % 997 == 0)
            name += " \xC3\xA9t\xC3\xA9"; // not ASCII
        if (i % 1999 == 0)
            name += std::string(300, 'x'); // longer than the shared blocks take
        // This comes last and empties the name whatever was added above; row 0 meets all three
        // conditions and ends up empty.
        if (i % 3001 == 0)
            name.clear(); // an empty field is the text "0"
        // The list holds what the point must show, "0", while the text gets the empty field
        // itself.
        names.push_back(name.empty() ? "0" : name);
        // The height is the row number, so after sorting points[i] still belongs to names[i].
        text += name + "\t" + std::to_string(i) + "\t40\t30\t30\r";
    }
    Points points = read(text, kFiveColumns);
    ASSERT_EQ(points.size(), names.size());
    // Even points are changed, and of these every second one is then deleted. Odd points stay
    // untouched between them, so damage to shared storage would show in their text.
    for (std::size_t i = 0; i < points.size(); i += 2) {
        QString changed = points[i]->sample();
        changed.append(QStringLiteral("-changed"));
        points[i]->setSample(changed);
        if (i % 4 == 0)
            points[i].reset();
    }
    // What is left are the odd rows, with their own names, and those with i % 4 == 2, with the
    // changed ones.
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (!points[i])
            continue;
        const QString &sample = points[i]->sample();
        const std::string expected = names[i] + (i % 2 == 0 ? "-changed" : "");
        ASSERT_EQ(sample.toStdString(), expected) << i;
        // The unit just past the text has to be the terminating null even where the next name
        // follows in the same storage.
        ASSERT_EQ(sample.utf16()[sample.size()], 0) << i;
    }
}

TEST(TXTReader, ABlockOfNamesIsHeldOnceByEachOfItsNames)
{
    // The blocks take their names' holds ahead, and give back those left over when the next
    // block starts or the maker goes: the block's count is then its names', so that it goes
    // with the last of them, neither before nor never.
    std::vector<QString> names;
    {
        // The maker lives in a scope of its own and must be gone before the counts are read: until
        // then the block it was filling still has holds that no name uses.
        SampleBlocks blocks;
        for (int i = 0; i < 3000; ++i) {
            const std::string name = "BH-" + std::to_string(i);
            names.push_back(blocks.add(name.data(), std::uint32_t(name.size())));
        }
    }
    // Reads the reference count in the header that all names of a block share. The name is passed
    // by reference, as a copy would itself raise the count.
    const auto holders = [](QString &name) { return name.data_ptr().d_ptr()->ref_.loadRelaxed(); };
    // Makes sure that the names fill more than one block; with a single one, the change from block
    // to block would go untested.
    ASSERT_NE(names.front().data_ptr().d_ptr(), names.back().data_ptr().d_ptr());
    // Names are made in order, so a block's names stand side by side and a new header marks the
    // start of the next block. The total is added as an end mark, so block b has firstOfBlock[b +
    // 1] - firstOfBlock[b] names.
    std::vector<std::size_t> firstOfBlock = {0};
    for (std::size_t i = 1; i < names.size(); ++i)
        if (names[i].data_ptr().d_ptr() != names[i - 1].data_ptr().d_ptr())
            firstOfBlock.push_back(i);
    firstOfBlock.push_back(names.size());
    // With too high a count the block would outlive its last name; with too low a one it would be
    // freed while names still point into it.
    for (std::size_t b = 0; b + 1 < firstOfBlock.size(); ++b)
        EXPECT_EQ(holders(names[firstOfBlock[b]]), int(firstOfBlock[b + 1] - firstOfBlock[b]))
            << "block " << b;
    for (std::size_t i = 0; i < names.size(); ++i)
        ASSERT_EQ(names[i].toStdString(), "BH-" + std::to_string(i));
}

TEST(TXTReader, EveryKindOfFieldReadsAsOneRowAtATime)
{
    // The first pass keeps most rows' numbers and where their names are, for the second to
    // make points from without the rest of the text; rows whose numbers or names do not fit
    // that are read again. Either way each point must hold what the rules make of its row's
    // own fields: numbers of every size and form, names of every length, columns in any order,
    // a column read twice, rows cut short.
    const std::vector<std::string> numbers = {
        "12.5",         "8388607",      "8388608", "16777217", "99999999",
        "123456789012", "1e15",         "1e16",    "1.5e-15",  "1.5e-16",
        "1e-9",         "0.0000000001", "0",       "-0",       "",
        "abc",          "7 %",          "  42",    "-3",       "1e-45",
        "3e38",         "0.125",        "1,5",     "+6.25e2",  "3.999999999999999999999",
        "2.5e-20",      "1e30"};
    const std::vector<std::string> names = {"",
                                            "a",
                                            "BH-0000001",
                                            "\xC3\xA9t\xC3\xA9",
                                            std::string(300, 'x'),
                                            std::string(4094, 'n'),
                                            std::string(4095, 'm'),
                                            std::string(5000, 'l')};
    // In the slot order sample, height, top, left, right: the plain order, the sample last, no
    // height, no sample, and a layout where column 1 is both sample and height and column 2 both
    // top and left.
    const std::vector<std::array<int, 5>> layouts = {
        {0, 1, 2, 3, 4}, {4, 0, 1, 2, 3}, {2, -1, 0, 1, 3}, {-1, 3, 0, 1, 2}, {1, 1, 2, 2, 0}};
    std::mt19937 random(5);
    const auto pick = [&random](const std::vector<std::string> &from) {
        return from[std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(random)];
    };
    // Or a number of random form: up to ten digits either side of a point, signs, exponents,
    // what may follow a number.
    const auto anyNumber = [&random, &pick](const std::vector<std::string> &listed) {
        // Here n itself is included, so upTo(1) is an even choice and upTo(4) picks one of five.
        const auto upTo = [&random](int n) {
            return std::uniform_int_distribution<int>(0, n)(random);
        };
        if (upTo(1) == 0)
            return pick(listed);
        std::string n = std::vector<std::string>{"", "", "-", "+", " "}[std::size_t(upTo(4))];
        // May add no digit at all, and so may the part after the point, so forms such as "-", "."
        // and "e3" occur and have to read 0.
        for (int k = upTo(10); k > 0; --k)
            n += char('0' + upTo(9));
        if (upTo(2) > 0) {
            n += '.';
            for (int k = upTo(10); k > 0; --k)
                n += char('0' + upTo(9));
        }
        n += std::vector<std::string>{
            "", "", "", "e3", "E-2", "e", "x", " ", ".", "0"}[std::size_t(upTo(9))];
        return n;
    };
    for (const std::array<int, 5> &columns : layouts) {
        std::vector<std::vector<std::string>> table;
        // The text has six columns and the layouts use the first five, so each full row ends in a
        // field that has to be passed over.
        std::string text = "c0\tc1\tc2\tc3\tc4\tc5";
        for (int i = 0; i < 3000; ++i) {
            std::vector<std::string> row(6);
            for (std::size_t c = 0; c < row.size(); ++c)
                row[c] = anyNumber(numbers);
            // The name replaces the number written there just before. In the last layout this
            // column is also the height, which then reads what number the name starts with, mostly
            // none. Odd rows get their number at the end, which makes their names differ.
            if (columns[0] >= 0)
                row[std::size_t(columns[0])] = pick(names) + (i % 2 ? "-" + std::to_string(i) : "");
            // Some rows end early: their last fields are missing.
            row.resize(i % 7 == 0 ? std::size_t(i % 5) + 1 : row.size());
            // The row end is written before each row, so the first one closes the header and the
            // text has none at its end.
            text += i % 3 == 0 ? "\r\n" : "\r";
            for (std::size_t c = 0; c < row.size(); ++c)
                text += (c > 0 ? "\t" : "") + row[c];
            // Done after the row is written to the text: the missing fields come back as empty
            // strings, which is how the reader must treat them, and fieldOf can index all six.
            row.resize(6);
            table.push_back(row);
        }
        const auto fieldOf = [&columns](const std::vector<std::string> &row, int slot) {
            const int column = columns[std::size_t(slot)];
            return column < 0 ? std::string() : row[std::size_t(column)];
        };
        // The rules, row by row: kept rows, then a stable sort by height.
        std::vector<std::size_t> kept;
        // The rules of mode 0, the default in read(): two zeros, a negative component or one
        // beyond a float's range drop the row.
        for (std::size_t i = 0; i < table.size(); ++i) {
            int zeros = 0;
            bool negative = false, beyond = false;
            for (int slot = 2; slot <= 4; ++slot) {
                const TXTReader::Number n = TXTReader::leadingNumber(fieldOf(table[i], slot));
                zeros += n.value == 0.0f;
                negative |= n.value < 0.0f;
                beyond |= n.beyondRange;
            }
            if (!beyond && !negative && zeros < 2)
                kept.push_back(i);
        }
        const auto heightOf = [&](std::size_t i) {
            return columns[1] < 0 ? 0.0f : TXTReader::leadingNumber(fieldOf(table[i], 1)).value;
        };
        // Sorts row indices and not the rows, with text order kept among equal heights, of which
        // there are many as a height without digits reads 0.
        std::stable_sort(kept.begin(), kept.end(),
                         [&](std::size_t a, std::size_t b) { return heightOf(a) < heightOf(b); });
        const Points points = read(text, columns);
        ASSERT_EQ(points.size(), kept.size());
        for (std::size_t k = 0; k < points.size(); ++k) {
            // kept[k] is the row that the k-th point must come from.
            const std::vector<std::string> &row = table[kept[k]];
            const std::string sample = fieldOf(row, 0);
            const QString expected = columns[0] < 0   ? QStringLiteral("N/A")
                                     : sample.empty() ? QStringLiteral("0")
                                                      : QString::fromStdString(sample);
            ASSERT_EQ(points[k]->sample(), expected) << "row " << kept[k];
            // Without a height column there is no field to compare the height with.
            if (columns[1] >= 0) {
                ASSERT_EQ(points[k]->height(), TXTReader::leadingDecimal(fieldOf(row, 1)))
                    << "row " << kept[k] << " height " << fieldOf(row, 1);
            }
            ASSERT_EQ(points[k]->top(), TXTReader::leadingDecimal(fieldOf(row, 2))) << kept[k];
            ASSERT_EQ(points[k]->left(), TXTReader::leadingDecimal(fieldOf(row, 3))) << kept[k];
            ASSERT_EQ(points[k]->right(), TXTReader::leadingDecimal(fieldOf(row, 4))) << kept[k];
        }
    }
}

TEST(TXTReader, UnassignedSampleAndHeight)
{
    // Only the three components are assigned, to the first three columns.
    const Points points = read("a\tb\tc\r5\t6\t7\r", {-1, -1, 0, 1, 2});
    ASSERT_EQ(points.size(), 1u);
    EXPECT_EQ(points[0]->sample(), "N/A");
    EXPECT_TRUE(points[0]->height().isZero());
    EXPECT_EQ(points[0]->right().stringValue(), "7");
}

TEST(TXTReader, ShortRowsReadMissingFieldsAsZero)
{
    // The second row lacks the right component, the third has only a sample.
    const Points points = read("S\tH\tT\tL\tR\rs1\t1\t10\t20\rs2\r", kFiveColumns, 2);
    ASSERT_EQ(points.size(), 1u);
    EXPECT_EQ(points[0]->sample(), "s1");
    EXPECT_TRUE(points[0]->right().isZero());
}

TEST(TXTReader, FirstRowIsDataWhenItHoldsNoNames)
{
    // With skipFirstRow off, the row starting with 10 becomes a point. Column 0 is sample and top
    // component at once, and with no height column the points stay in text order.
    EXPECT_EQ(samplesOf(read("10\t20\t30\r40\t50\t60", {0, -1, 0, 1, 2}, 0, false)),
              (std::vector<std::string>{"10", "40"}));
}

struct EndingCase
{
    const char *name;
    const char *rowEnd;
};

class MendedRowEnds : public testing::TestWithParam<EndingCase>
{
};

TEST_P(MendedRowEnds, EveryRowEndReadsTheSameRows)
{
    // The heights fall as the sample numbers rise: s0 has 3, s1 has 2 and s2 has 1. The points
    // must therefore come out reversed, which shows that the heights were read and not swallowed
    // by the row ends.
    std::string text = "Sample\tAge\tA\tB\tC";
    for (int i = 0; i < 3; ++i) {
        text += GetParam().rowEnd;
        text += 's';
        text += std::to_string(i);
        text += '\t';
        text += std::to_string(3 - i);
        text += "\t1\t2\t3";
    }
    // A final row end as well, whose empty last row must not become a point.
    text += GetParam().rowEnd;
    const Points points = read(text, kFiveColumns);
    EXPECT_EQ(samplesOf(points), (std::vector<std::string>{"s2", "s1", "s0"}));
    EXPECT_EQ(points[0]->height().stringValue(), "1");
}

INSTANTIATE_TEST_SUITE_P(TXTReader, MendedRowEnds,
                         testing::ValuesIn(std::vector<EndingCase>{EndingCase{"Cr", "\r"},
                                                                   EndingCase{"Lf", "\n"},
                                                                   EndingCase{"CrLf", "\r\n"}}),
                         TestSupport::CaseName());

TEST(TXTReader, SortsByHeightKeepingTextOrderOfEqualHeights)
{
    // Equal values in different forms count as equal: "5", "5.0" and "5" keep their text order a,
    // c, g, and "0" and "-0" stay as d, e. "1e1" is 10 and comes last. The height of -2 is kept,
    // as the rule on negative numbers is for components only.
    const Points points = read("S\tH\tT\tL\tR\r"
                               "a\t5\t1\t1\t1\r"
                               "b\t-2\t1\t1\t1\r"
                               "c\t5.0\t1\t1\t1\r"
                               "d\t0\t1\t1\t1\r"
                               "e\t-0\t1\t1\t1\r"
                               "f\t1e1\t1\t1\t1\r"
                               "g\t5\t1\t1\t1\r",
                               kFiveColumns);
    EXPECT_EQ(samplesOf(points), (std::vector<std::string>{"b", "d", "e", "a", "c", "g", "f"}));
}

struct LargeCase
{
    const char *name;
    const char *rowEnd;
    // The two tables of 300000 rows come to several megabytes; the one of 50 rows puts a small
    // text through the same checks.
    int rows;
};

class LargeTables : public testing::TestWithParam<LargeCase>
{
};

TEST_P(LargeTables, ReadLikeOneRowAtATime)
{
    // Several megabytes are read in parts on all cores: the result must be the one a plain
    // reading of every row, then a stable sort by decimal height, gives.
    // The rows are appended and the kept ones sorted by number: the tests' code is unoptimised,
    // where temporary strings and moved records cost more than the reading itself.
    std::mt19937 random(99);
    // The ranges are narrow on purpose: thousands of rows share a height, which tests the stable
    // order, and zeros and negative components are common enough to drop many rows.
    std::uniform_int_distribution<int> height(-50, 400), component(-2, 60);
    std::string text = "Sample\tAge\tA\tB\tC";
    // A row takes at most 27 bytes: 2 for the row end, 10 for the name, 1 for a tab, 5 for a
    // height such as "399.5" and 9 for the components. The text thus never moves while it grows,
    // and heightText below depends on that.
    text.reserve(std::size_t(GetParam().rows) * 32);
    const std::string_view rowEnd = GetParam().rowEnd;
    std::vector<int> kept;
    std::vector<DecimalNumber> heights;
    char digits[16];
    // The view points into digits, which the next call overwrites, so each result has to be
    // appended before number is called again.
    const auto number = [&digits](int n) {
        return std::string_view(digits,
                                std::size_t(std::to_chars(digits, digits + 16, n).ptr - digits));
    };
    for (int i = 0; i < GetParam().rows; ++i) {
        const int h = height(random), t = component(random), l = component(random),
                  r = component(random);
        text += rowEnd;
        text += "row-";
        text += number(i);
        text += '\t';
        const std::size_t heightAt = text.size();
        text += number(h);
        // Adds half steps, for negative heights too: -3 becomes "-3.5", 0 becomes "0.5".
        if (h % 3 == 0)
            text += ".5";
        // A view into text itself, made before the components are appended and read after. It
        // stays valid only because the reserve above leaves room for them.
        const std::string_view heightText(text.data() + heightAt, text.size() - heightAt);
        for (const int c : {t, l, r}) {
            text += '\t';
            text += number(c);
        }
        const int zeros = (t == 0) + (l == 0) + (r == 0);
        // The rule of mode 0 again, which read() uses by default: no negative component and fewer
        // than two zeros.
        if (t >= 0 && l >= 0 && r >= 0 && zeros < 2) {
            kept.push_back(i);
            // The result is dereferenced unchecked, which needs a height that parses; here it is
            // an integer with ".5" at most.
            heights.push_back(*DecimalNumber::fromString(heightText));
        }
    }
    std::vector<int> order(kept.size());
    for (std::size_t k = 0; k < order.size(); ++k)
        order[k] = int(k);
    std::stable_sort(order.begin(), order.end(), [&heights](int a, int b) {
        return heights[std::size_t(a)].compare(heights[std::size_t(b)]) < 0;
    });
    const Points points = read(text, kFiveColumns);
    ASSERT_EQ(points.size(), kept.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
        // order[i] is a position in kept and heights, and kept[k] is the number of the row in the
        // text, which is also in its name.
        const std::size_t k = std::size_t(order[i]);
        ASSERT_EQ(points[i]->sample(), QStringLiteral("row-%1").arg(kept[k])) << i;
        ASSERT_EQ(points[i]->height(), heights[k]) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(TXTReader, LargeTables,
                         testing::ValuesIn(std::vector<LargeCase>{LargeCase{"CrLf", "\r\n", 300000},
                                                                  LargeCase{"Cr", "\r", 300000},
                                                                  LargeCase{"Few", "\n", 50}}),
                         TestSupport::CaseName());

// --- Import notices ---

struct NoticeCase
{
    const char *name;
    std::string text;
    int removeZeros;
    TXTReader::Notices expected;
};

class Notices : public testing::TestWithParam<NoticeCase>
{
};

TEST_P(Notices, CountWhatTheRulesDo)
{
    // The type is qualified with TXTReader here and below because the fixture class is itself
    // called Notices.
    TXTReader::Assignment assignment;
    assignment.columns = kFiveColumns;
    assignment.removeZeros = GetParam().removeZeros;
    const TXTReader::Notices counted = TXTReader::notices(GetParam().text, assignment);
    const TXTReader::Notices &expected = GetParam().expected;
    EXPECT_EQ(counted.decimalCommas, expected.decimalCommas);
    EXPECT_EQ(counted.unclosedSums, expected.unclosedSums);
    EXPECT_EQ(counted.zeroRows, expected.zeroRows);
    EXPECT_EQ(counted.negativeRows, expected.negativeRows);

    // The import counts the same while it reads, and the reading itself is unchanged.
    TXTReader::Notices whileReading;
    // A value that none of the cases expects, so the check fails if the reader adds to the counts
    // it is given instead of setting them.
    whileReading.zeroRows = 99;
    Points withNotices;
    for (DataPoint *point :
         TXTReader::readPoints(GetParam().text, assignment, nullptr, &whileReading))
        withNotices.emplace_back(point);
    EXPECT_EQ(whileReading.decimalCommas, expected.decimalCommas);
    EXPECT_EQ(whileReading.unclosedSums, expected.unclosedSums);
    EXPECT_EQ(whileReading.zeroRows, expected.zeroRows);
    EXPECT_EQ(whileReading.negativeRows, expected.negativeRows);
    // Compares with a reading that asks for no notices: counting must neither drop nor reorder
    // points.
    EXPECT_EQ(samplesOf(withNotices),
              samplesOf(read(GetParam().text, kFiveColumns, GetParam().removeZeros)));
}

// Builds the expected counts in the order in which messages() words them: commas, sums, zero rows,
// negative rows.
TXTReader::Notices counts(std::size_t commas, std::size_t sums, std::size_t zeros,
                          std::size_t negative)
{
    TXTReader::Notices n;
    n.decimalCommas = commas;
    n.unclosedSums = sums;
    n.zeroRows = zeros;
    n.negativeRows = negative;
    return n;
}

// Ends in its row end, so cases can append their rows directly.
const std::string kHeader = "Sample\tAge\tA\tB\tC\r";

// Sums of 99.9 and 100.4 still count as closed. A comma counts only between digits, so "1,5",
// "20,5", "49,5" and "1,000" make four, while ",5" and "5," add none. Commas also open sums: 20,
// 30 and 49 give 99. Dropped rows are left out of the sum count, as the row of -5, 0, 0 shows,
// whose sum is not 100 either.
INSTANTIATE_TEST_SUITE_P(
    TXTReader, Notices,
    testing::ValuesIn(std::vector<NoticeCase>{
        NoticeCase{"ClosedSumsSayNothing",
                   kHeader +
                       "s1\t1\t20\t30\t50\rs2\t2\t33.3\t33.3\t33.3\rs3\t3\t10.2\t40.1\t50.1\r",
                   0, counts(0, 0, 0, 0)},
        // In the components and the height; a comma in the sample name reads nothing.
        NoticeCase{"DecimalCommas",
                   kHeader + "s,1\t1,5\t20,5\t30\t49,5\rs2\t2\t20\t30\t50\rs3\t3\t1,000\t,5\t5,\r",
                   0, counts(4, 2, 0, 0)},
        NoticeCase{"FractionsDoNotSumTo100",
                   kHeader + "s1\t1\t0.2\t0.3\t0.5\rs2\t2\t2\t3\t5\rs3\t3\t20\t30\t50\r", 0,
                   counts(0, 2, 0, 0)},
        // The empty row after the final row end and a blank spacer row are no rows of data.
        NoticeCase{"ZeroRowsByMode0",
                   kHeader + "s1\t1\t0\t0\t100\rs2\t2\t0\t50\t50\rs3\t3\t0\t0\t0\r\t\t\r", 0,
                   counts(0, 0, 2, 0)},
        NoticeCase{"ZeroRowsByMode1",
                   kHeader + "s1\t1\t0\t0\t100\rs2\t2\t0\t50\t50\rs3\t3\t0\t0\t0\r", 1,
                   counts(0, 0, 3, 0)},
        NoticeCase{"ZeroRowsByMode2",
                   kHeader + "s1\t1\t0\t0\t100\rs2\t2\t0\t50\t50\rs3\t3\t0\t0\t0\r", 2,
                   counts(0, 0, 1, 0)},
        // A negative row counts as negative only, even with zeros.
        NoticeCase{"NegativeRows",
                   kHeader + "s1\t1\t-1\t50\t51\rs2\t2\t-5\t0\t0\rs3\t3\t20\t30\t50\r", 0,
                   counts(0, 0, 0, 2)},
        // The header row is no data; with names off it is.
        NoticeCase{"HeaderIsNotData", "a,1\tb\t1,5\t2,5\t3,5\rs1\t1\t20\t30\t50", 0,
                   counts(0, 0, 0, 0)}}),
    TestSupport::CaseName());

// A count of 1 has a wording of its own, and a count of 0 gives no message. The argument of
// messages() is the zero rule's mode: it does not change the counts, only how the zero message
// describes the rule.
TEST(TXTReader, NoticesWordedForTheUser)
{
    EXPECT_EQ(counts(3, 2, 0, 0).messages(0),
              QStringList({QStringLiteral("3 fields look like decimal commas (1,5 is read as 1)"),
                           QStringLiteral("2 rows have components that do not sum to 100")}));
    EXPECT_EQ(counts(1, 1, 1, 1).messages(1),
              QStringList({QStringLiteral("1 field looks like a decimal comma (1,5 is read as 1)"),
                           QStringLiteral("1 row has components that do not sum to 100"),
                           QStringLiteral("1 row is left out for any zero component"),
                           QStringLiteral("1 row is left out for a negative component")}));
    EXPECT_EQ(counts(0, 0, 7, 4).messages(0),
              QStringList({QStringLiteral("7 rows are left out for two or three zero components"),
                           QStringLiteral("4 rows are left out for a negative component")}));
    EXPECT_TRUE(counts(0, 0, 0, 0).messages(0).isEmpty());
}

TEST(TXTReader, NoticesOnALargeTableAddUpOverItsParts)
{
    // Several megabytes, so that the count runs in parts on all cores.
    std::string text = kHeader;
    // Four kinds of row in turn, 50000 of each. The first counts twice, as a decimal comma and as
    // an unclosed sum, since 1 + 30 + 50 is 81; the second has two zeros, the third a negative
    // component, and the fourth sums to 100 and counts nowhere.
    for (int i = 0; i < 200000; ++i)
        text += i % 4 == 0   ? "s\t1\t1,5\t30\t50\r"
                : i % 4 == 1 ? "s\t1\t0\t0\t50\r"
                : i % 4 == 2 ? "s\t1\t-2\t30\t50\r"
                             : "s\t1\t20\t30\t50\r";
    TXTReader::Assignment assignment;
    assignment.columns = kFiveColumns;
    const TXTReader::Notices n = TXTReader::notices(text, assignment);
    // Exact totals, so a row lost or counted twice where two parts meet would show.
    EXPECT_EQ(n.decimalCommas, 50000u);
    EXPECT_EQ(n.unclosedSums, 50000u);
    EXPECT_EQ(n.zeroRows, 50000u);
    EXPECT_EQ(n.negativeRows, 50000u);
}

} // namespace
