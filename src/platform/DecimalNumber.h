// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QMetaType>
#include <QString>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

/// An exact decimal value: sign × mantissa × 10^exponent, with up to 19 significant digits.
/// Made from a float by its shortest round-trip digits, or from typed text exactly; compared
/// exactly; written in plain notation without exponent.
class __attribute__((packed, aligned(2))) DecimalNumber
{
public:
    DecimalNumber() = default;

    static DecimalNumber fromFloat(float value);
    /// Reads the whole of text as a decimal ("12.5", "-3", ".5", "1e3"); surrounding spaces are
    /// ignored. Text that is no number, or that needs more than 19 significant digits beyond
    /// rounding or an exponent beyond ±127, gives nothing.
    static std::optional<DecimalNumber> fromString(std::string_view text);
    static std::optional<DecimalNumber> fromString(const QString &text);
    static std::optional<DecimalNumber> fromString(const char *text)
    {
        return fromString(std::string_view(text));
    }
    /// Rounds to 19 significant digits when the mantissa has more (half to even).
    static DecimalNumber fromParts(std::uint64_t mantissa, int exponent, bool negative);

    double doubleValue() const;
    float floatValue() const;
    QString stringValue() const;
    /// Appends the plain text form ("0", "-12.5", "0.0000001", "30") to out.
    void appendText(std::string &out) const;
    /// The length of the plain text form, in bytes.
    std::size_t textLength() const;
    /// Writes the plain text form, textLength() bytes, at to; returns its end.
    char *writeText(char *to) const;
    /// Bytes past the end of its text that writeTextInto may overwrite.
    static constexpr std::size_t kTextSlack = 8;
    /// As writeText, for a writer whose next bytes follow the text: the kTextSlack bytes after
    /// the text's end may be overwritten with anything.
    char *writeTextInto(char *to) const;

    /// -1, 0 or +1 as this is smaller than, equal to or greater than other.
    int compare(const DecimalNumber &other) const;
    bool operator==(const DecimalNumber &other) const = default;
    bool isZero() const { return m_mantissa == 0; }
    bool isNegative() const { return m_signAndExponent & 1u; }

    std::uint64_t mantissa() const { return m_mantissa; }
    int exponent() const { return std::int16_t(m_signAndExponent) >> 1; }

private:
    DecimalNumber(std::uint64_t mantissa, std::int32_t exponent, bool negative);
    void normalise(std::uint64_t mantissa, std::int32_t exponent, bool negative);

    // Normalised: no trailing zero digits in the mantissa; zero is +0 × 10^0.
    std::uint64_t m_mantissa = 0;
    // The exponent above the sign bit: 15 bits are far more than any caller's range.
    std::uint16_t m_signAndExponent = 0;
};

inline DecimalNumber::DecimalNumber(std::uint64_t mantissa, std::int32_t exponent, bool negative)
{
    normalise(mantissa, exponent, negative);
}

inline DecimalNumber DecimalNumber::fromParts(std::uint64_t mantissa, int exponent, bool negative)
{
    return DecimalNumber(mantissa, exponent, negative);
}

inline void DecimalNumber::normalise(std::uint64_t mantissa, std::int32_t exponent, bool negative)
{
    if (mantissa == 0) {
        m_mantissa = 0;
        m_signAndExponent = 0;
        return;
    }
    while (mantissa % 10 == 0) {
        mantissa /= 10;
        ++exponent;
    }
    m_mantissa = mantissa;
    // Callers keep exponents within about ±150; clamp so that a stray one cannot wrap.
    const auto clamped = std::uint16_t(std::clamp(exponent, -16000, 16000));
    m_signAndExponent = std::uint16_t(clamped << 1 | unsigned(negative));
}

// Four of these sit in every data point: keep them small.
static_assert(sizeof(DecimalNumber) == 10);
Q_DECLARE_METATYPE(DecimalNumber)
