// SPDX-License-Identifier: GPL-3.0-or-later
#include "DecimalNumber.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Turns floats and text into exact decimals, turns those back into floats, doubles and plain text,
// and orders them without rounding. fromFloat prints the float's shortest digits and hands them to
// fromString, so both sources share one parser, which ends in the normalising constructor. The
// text writers and compare build on digitCount and on the mantissa having no trailing zeros.
// textLength and writeText must agree to the byte, because appendText makes room with the first
// and fills it with the second.
constexpr int kMaxDigits = 19;
// Applied by fromString only; normalise has its own, far wider clamp.
constexpr int kMaxExponent = 127;

// Indexed by the exponent. 10^19 is the last power of ten that fits in 64 bits.
constexpr std::uint64_t kPow10[] = {1ULL,
                                    10ULL,
                                    100ULL,
                                    1000ULL,
                                    10000ULL,
                                    100000ULL,
                                    1000000ULL,
                                    10000000ULL,
                                    100000000ULL,
                                    1000000000ULL,
                                    10000000000ULL,
                                    100000000000ULL,
                                    1000000000000ULL,
                                    10000000000000ULL,
                                    100000000000000ULL,
                                    1000000000000000ULL,
                                    10000000000000000ULL,
                                    100000000000000000ULL,
                                    1000000000000000000ULL,
                                    10000000000000000000ULL};

// Stops at 10^22, the largest power of ten a double holds exactly (5^22 is below 2^53).
constexpr double kPow10Double[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                   1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                   1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// Stops at 10^10 for the same reason: 5^10 is below 2^24, 5^11 is not.
constexpr float kPow10Float[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f, 1e6f, 1e7f, 1e8f, 1e9f, 1e10f};

// Gives 0 for a value of 0, so the callers that print handle zero before they ask.
int digitCount(std::uint64_t value)
{
    // floor(log10) from the bit length, corrected by one table look-up.
    const int bits = 64 - __builtin_clzll(value | 1);
    // 1233 / 4096 is close to log10(2). Both 999 and 1000 have 10 bits, so the guess is 3 for
    // each; the comparison with kPow10[3] then leaves 999 at 3 and raises 1000 to 4.
    const int guess = (bits * 1233) >> 12;
    return guess + (guess < 20 && value >= kPow10[guess]);
}

// Digits of the mantissa with an exponent, for the slow exact conversions.
std::string scientific(std::uint64_t mantissa, int exponent, bool negative)
{
    std::string text = negative ? "-" : "";
    text += std::to_string(mantissa);
    text += 'e';
    text += std::to_string(exponent);
    return text;
}

} // namespace

// NaN, the infinities and both zeros all become plain zero.
DecimalNumber DecimalNumber::fromFloat(float value)
{
    if (!std::isfinite(value) || value == 0.0f)
        return DecimalNumber();
    char buffer[32];
    // Scientific form: the plain one writes every integer digit of a large float (123456792,
    // not the shortest 123456790). Shortest digits are at most 9: always representable.
    auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    // Dereferenced unchecked: the text is a well-formed number, and a finite float's exponent lies
    // well inside the limits of fromString. 12.5f arrives as "1.25e+01" and becomes 125 × 10^-1.
    return *fromString(std::string_view(buffer, result.ptr - buffer));
}

std::optional<DecimalNumber> DecimalNumber::fromString(const QString &text)
{
    const QByteArray latin = text.toLatin1();
    // A character outside Latin-1 may be dropped or replaced by '?'. A dropped one could leave a
    // valid number behind, so a changed length is refused; a '?' is refused by the parser.
    if (latin.size() != text.size())
        return std::nullopt;
    return fromString(std::string_view(latin.constData(), latin.size()));
}

std::optional<DecimalNumber> DecimalNumber::fromString(std::string_view text)
{
    // The usual text, as documents store their numbers: a plain decimal ("-12.5") of at most
    // nineteen digits, whose digits are the mantissa as they stand, with nothing to round.
    {
        const std::size_t n = text.size();
        const bool negative = n != 0 && text[0] == '-';
        std::size_t k = negative;
        std::uint64_t mantissa = 0; // wraps beyond nineteen digits, which are not taken here
        // Leaves k at the first character that is no digit and returns how many it took. The
        // mantissa runs on across both calls, so "12.5" gives 125 with one digit after the point.
        const auto digitsFrom = [&](std::size_t from) {
            for (k = from; k < n && unsigned(text[k] - '0') < 10; ++k)
                mantissa = mantissa * 10 + std::uint64_t(text[k] - '0');
            return int(k - from);
        };
        int digits = digitsFrom(k), afterPoint = 0;
        if (k < n && text[k] == '.') {
            afterPoint = digitsFrom(k + 1);
            digits += afterPoint;
        }
        // Anything left over, such as a space, a plus sign or an exponent, goes to the general
        // parser below, as does a text without digits. Leading zeros count towards the nineteen
        // here, so a long "0.000…1" also goes there, where they do not.
        if (k == n && digits > 0 && digits <= kMaxDigits)
            return DecimalNumber(mantissa, -afterPoint, negative);
    }

    std::size_t i = 0, end = text.size();
    while (i < end && text[i] == ' ')
        ++i;
    while (end > i && text[end - 1] == ' ')
        --end;
    if (i == end)
        return std::nullopt;

    bool negative = false;
    if (text[i] == '+' || text[i] == '-') {
        negative = text[i] == '-';
        ++i;
    }
    std::uint64_t mantissa = 0;
    int exponent = 0;
    int significant = 0;
    bool anyDigit = false;
    bool roundUp = false, sticky = false, firstDropped = true;
    int droppedDigit = 0;
    auto takeDigit = [&](int digit, bool afterPoint) {
        anyDigit = true;
        // Leading zeros take no room in the mantissa, but those after the point still move it:
        // "0.05" ends as 5 × 10^-2.
        if (significant == 0 && digit == 0) {
            if (afterPoint)
                --exponent;
            return;
        }
        if (significant < kMaxDigits) {
            mantissa = mantissa * 10 + digit;
            ++significant;
            if (afterPoint)
                --exponent;
        } else {
            // Beyond nineteen digits, only the first dropped digit and whether a non-zero one
            // follows it matter for rounding. A dropped integer digit still raises the exponent,
            // as the number keeps its size.
            if (firstDropped) {
                droppedDigit = digit;
                firstDropped = false;
            } else if (digit != 0) {
                sticky = true;
            }
            if (!afterPoint)
                ++exponent;
        }
    };
    while (i < end && text[i] >= '0' && text[i] <= '9')
        takeDigit(text[i++] - '0', false);
    if (i < end && text[i] == '.') {
        ++i;
        while (i < end && text[i] >= '0' && text[i] <= '9')
            takeDigit(text[i++] - '0', true);
    }
    if (!anyDigit)
        return std::nullopt;
    if (i < end && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        bool expNegative = false;
        if (i < end && (text[i] == '+' || text[i] == '-')) {
            expNegative = text[i] == '-';
            ++i;
        }
        if (i == end)
            return std::nullopt;
        int value = 0;
        while (i < end && text[i] >= '0' && text[i] <= '9') {
            // The cap keeps a long run of exponent digits from overflowing the int, and is still
            // far beyond the range accepted below.
            value = std::min(value * 10 + (text[i] - '0'), 100000);
            ++i;
        }
        exponent += expNegative ? -value : value;
    }
    if (i != end)
        return std::nullopt;

    if (!firstDropped) {
        // Half to even: 12345678901234567895 keeps 1234567890123456789 and drops a lone 5. The
        // kept mantissa is odd, so it goes up to …790; an even one would stay.
        roundUp = droppedDigit > 5 || (droppedDigit == 5 && (sticky || (mantissa & 1)));
        if (roundUp) {
            ++mantissa;
            // Nineteen nines rounded up give 10^19, which has twenty digits; one zero moves into
            // the exponent.
            if (mantissa == kPow10[kMaxDigits]) {
                mantissa /= 10;
                ++exponent;
            }
        }
    }
    DecimalNumber number(mantissa, exponent, negative);
    // Checked after normalising, so "10e126" passes as 1 × 10^127 while "1e128" is refused. The
    // lower limit is nineteen further down, to leave room for digits after the point. Zero passes
    // with any exponent.
    if (number.m_mantissa != 0 &&
        (number.exponent() > kMaxExponent || number.exponent() < -kMaxExponent - kMaxDigits))
        return std::nullopt;
    return number;
}

double DecimalNumber::doubleValue() const
{
    if (m_mantissa == 0)
        return 0.0;
    double value;
    if (m_mantissa < (1ULL << 53) && exponent() >= -22 && exponent() <= 22) {
        // Both operands are exact doubles, so one correctly rounded operation is exact rounding.
        value = exponent() >= 0 ? double(m_mantissa) * kPow10Double[exponent()]
                                : double(m_mantissa) / kPow10Double[-exponent()];
    } else {
        const std::string text = scientific(m_mantissa, exponent(), false);
        std::from_chars(text.data(), text.data() + text.size(), value);
    }
    return isNegative() ? -value : value;
}

float DecimalNumber::floatValue() const
{
    if (m_mantissa == 0)
        return 0.0f;
    float value;
    // The same exact-operands rule as in doubleValue, with a float's 24 bits. The slow path parses
    // the decimal straight to float, since going through a double would round twice.
    if (m_mantissa < (1ULL << 24) && exponent() >= -10 && exponent() <= 10) {
        value = exponent() >= 0 ? float(m_mantissa) * kPow10Float[exponent()]
                                : float(m_mantissa) / kPow10Float[-exponent()];
    } else {
        const std::string text = scientific(m_mantissa, exponent(), false);
        auto result = std::from_chars(text.data(), text.data() + text.size(), value);
        // On this error from_chars leaves value unset. The sign of the exponent tells which end
        // was passed, because a mantissa of at least 1 cannot underflow with a positive exponent,
        // nor a 64-bit one overflow without it.
        if (result.ec == std::errc::result_out_of_range)
            value = exponent() > 0 ? std::numeric_limits<float>::infinity() : 0.0f;
    }
    return isNegative() ? -value : value;
}

void DecimalNumber::appendText(std::string &out) const
{
    const std::size_t at = out.size();
    out.resize(at + textLength());
    writeText(out.data() + at);
}

std::size_t DecimalNumber::textLength() const
{
    if (m_mantissa == 0)
        return 1;
    const std::size_t sign = isNegative() ? 1 : 0;
    const int count = digitCount(m_mantissa);
    if (exponent() >= 0)
        return sign + std::size_t(count) + std::size_t(exponent());
    const int fraction = -exponent();
    // 5 × 10^-2 is "0.05", two bytes for "0." and two places; 125 × 10^-1 is "12.5", three digits
    // and the point.
    return sign + std::size_t(fraction >= count ? 2 + fraction : count + 1);
}

namespace {

// "00" to "99": two digits a step, half the divisions.
constexpr auto kDigitPairs = [] {
    std::array<char, 200> pairs{};
    for (int i = 0; i < 100; ++i) {
        pairs[std::size_t(2 * i)] = char('0' + i / 10);
        pairs[std::size_t(2 * i + 1)] = char('0' + i % 10);
    }
    return pairs;
}();

// The count lowest digits of value (zeros included), the last at end - 1, written from the end:
// no buffer and no copy of it, which took more time than the digits when a million rows are
// written. Returns what is left of value above them.
[[gnu::always_inline]] inline std::uint64_t writeDigitsBackward(char *end, int count,
                                                                std::uint64_t value)
{
    for (; count >= 2 && value > std::numeric_limits<std::uint32_t>::max(); count -= 2) {
        end -= 2;
        std::memcpy(end, &kDigitPairs[std::size_t(2 * (value % 100))], 2);
        value /= 100;
    }
    // The rest in 32 bits, whose division by a constant is the cheaper multiplication.
    if (value <= std::numeric_limits<std::uint32_t>::max()) {
        auto small = std::uint32_t(value);
        for (; count >= 2; count -= 2) {
            end -= 2;
            std::memcpy(end, &kDigitPairs[2 * (small % 100)], 2);
            small /= 100;
        }
        if (count == 1) {
            *--end = char('0' + small % 10);
            small /= 10;
        }
        // The caller goes on with this remainder: two digits of 10005 write "05" and leave 100.
        return small;
    }
    // Reached when the count ran out while value was still wider than 32 bits, so at most one
    // digit is left to write.
    if (count == 1) {
        *--end = char('0' + value % 10);
        value /= 10;
    }
    return value;
}

char *writeZeros(char *to, int count)
{
    for (int i = 0; i < count; ++i)
        *to++ = '0';
    return to;
}

} // namespace

char *DecimalNumber::writeText(char *to) const
{
    // digitCount gives 0 for zero, so the code below would write no digit.
    if (m_mantissa == 0) {
        *to = '0';
        return to + 1;
    }
    if (isNegative())
        *to++ = '-';
    const int count = digitCount(m_mantissa);
    if (exponent() >= 0) {
        writeDigitsBackward(to + count, count, m_mantissa);
        return writeZeros(to + count, exponent());
    }
    const int fraction = -exponent();
    if (fraction >= count) {
        *to++ = '0';
        *to++ = '.';
        // Fills the places between the point and the first digit: one zero for 0.05, none for 0.5.
        to = writeZeros(to, fraction - count);
        writeDigitsBackward(to + count, count, m_mantissa);
        return to + count;
    }
    // The fraction's digits from the end, the point, then the integer digits.
    char *const end = to + count + 1;
    // For 12.5 this writes the 5 and leaves 12, which goes in front of the point.
    const std::uint64_t integer = writeDigitsBackward(end, fraction, m_mantissa);
    end[-fraction - 1] = '.';
    writeDigitsBackward(end - fraction - 1, count - fraction, integer);
    return end;
}

char *DecimalNumber::writeTextInto(char *to) const
{
    const int fraction = -exponent();
    if (m_mantissa == 0 || m_mantissa >= 100000000 || fraction < 0 || fraction > 8)
        return writeText(to);
    // Up to eight digits and eight places, nearly every number read from a table: the mantissa
    // as eight digits after eight zeros, and the integer and fraction digits copied out of them
    // eight bytes at a time, with no branch on their lengths.
    char digits[24];
    // The last eight zeros are there for the copies to run into: with no fraction, the second copy
    // reads exactly those.
    std::memset(digits, '0', sizeof digits);
    const auto value = std::uint32_t(m_mantissa);
    const std::uint32_t high = value / 10000, low = value % 10000;
    std::memcpy(digits + 8, &kDigitPairs[2 * (high / 100)], 2);
    std::memcpy(digits + 10, &kDigitPairs[2 * (high % 100)], 2);
    std::memcpy(digits + 12, &kDigitPairs[2 * (low / 100)], 2);
    std::memcpy(digits + 14, &kDigitPairs[2 * (low % 100)], 2);
    // At least one integer digit, so that 0.05 gets its leading 0. For 12.5 the digits are
    // 00000125 and integer is 2, so the copies start at "125" and at "5".
    const int integer = std::max(digitCount(m_mantissa) - fraction, 1);
    *to = '-';
    // The minus sign is stored regardless; for a positive number to stays put and the digits
    // overwrite it. The point below is treated alike when there is no fraction.
    to += isNegative();
    std::memcpy(to, digits + 16 - fraction - integer, 8);
    to += integer;
    *to = '.';
    to += fraction != 0;
    // With no fraction, all eight bytes land past the end of the text, which is what kTextSlack
    // allows for.
    std::memcpy(to, digits + 16 - fraction, 8);
    return to + fraction;
}

QString DecimalNumber::stringValue() const
{
    std::string text;
    appendText(text);
    return QString::fromLatin1(text.data(), qsizetype(text.size()));
}

int DecimalNumber::compare(const DecimalNumber &other) const
{
    // Signs alone decide here, with zero between negative and positive.
    if (isNegative() != other.isNegative() || m_mantissa == 0 || other.m_mantissa == 0) {
        const int mine = m_mantissa == 0 ? 0 : (isNegative() ? -1 : 1);
        const int theirs = other.m_mantissa == 0 ? 0 : (other.isNegative() ? -1 : 1);
        return mine < theirs ? -1 : (mine > theirs ? 1 : 0);
    }
    // Same sign, both non-zero: compare magnitudes by leading-digit position, then digits.
    if (exponent() == other.exponent()) {
        const int magnitude = m_mantissa < other.m_mantissa ? -1 : (m_mantissa > other.m_mantissa);
        return isNegative() ? -magnitude : magnitude;
    }
    const int myDigits = digitCount(m_mantissa);
    const int theirDigits = digitCount(other.m_mantissa);
    // The place of the leading digit: 12.5 is 125 × 10^-1, so 3 - 1 = 2, and 9 gives 1, so 12.5 is
    // larger.
    const long myTop = long(myDigits) + exponent();
    const long theirTop = long(theirDigits) + other.exponent();
    int magnitude;
    if (myTop != theirTop) {
        magnitude = myTop < theirTop ? -1 : 1;
    } else {
        // Equal tops with unequal exponents mean unequal digit counts, so the shorter mantissa is
        // padded: 12.5 against 13 compares 125 with 130.
        std::uint64_t a = m_mantissa, b = other.m_mantissa;
        if (myDigits < theirDigits)
            a *= kPow10[theirDigits - myDigits];
        else if (theirDigits < myDigits)
            b *= kPow10[myDigits - theirDigits];
        magnitude = a < b ? -1 : (a > b ? 1 : 0);
    }
    return isNegative() ? -magnitude : magnitude;
}
