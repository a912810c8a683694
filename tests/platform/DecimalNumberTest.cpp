// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/DecimalNumber.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

// Pins down a decimal number kept as a mantissa, a power of ten and a sign. Floats, parts and text
// go in, and the text, the parts, the order and the float and double views that come out are
// checked. Fixed tables hold the edge cases, while seeded random loops compare the writers with a
// plain reference text, the quick reading path with the general one, and decimal order with float
// order. Many checks go through text, so reading and writing have to agree with each other.
struct FloatCase
{
    const char *name;
    float value;
    const char *text;
};

class FromFloat : public testing::TestWithParam<FloatCase>
{
};

TEST_P(FromFloat, WritesShortestDigitsAndReadsBackTheSameFloat)
{
    const auto &c = GetParam();
    const DecimalNumber number = DecimalNumber::fromFloat(c.value);
    EXPECT_EQ(number.stringValue().toStdString(), c.text);
    // For negative zero this still holds, because -0.0f equals 0.0f, though the text has lost its
    // sign.
    EXPECT_EQ(number.floatValue(), c.value);
    const auto reread = DecimalNumber::fromString(number.stringValue());
    ASSERT_TRUE(reread);
    EXPECT_EQ(*reread, number);
}

// NineDigits comes out with eight digits: 0.33333334 already reads back as the same float, so a
// ninth would be surplus. Small and Large show that the text never turns to exponent form.
INSTANTIATE_TEST_SUITE_P(
    DecimalNumber, FromFloat,
    testing::ValuesIn(std::vector<FloatCase>{
        FloatCase{"Zero", 0.0f, "0"}, FloatCase{"NegativeZero", -0.0f, "0"},
        FloatCase{"Tenth", 0.1f, "0.1"}, FloatCase{"Fraction", 12.5f, "12.5"},
        FloatCase{"Whole", 30.0f, "30"}, FloatCase{"Negative", -3.25f, "-3.25"},
        FloatCase{"Small", 1e-7f, "0.0000001"}, FloatCase{"Large", 1e20f, "100000000000000000000"},
        FloatCase{"NineDigits", 0.333333343f, "0.33333334"},
        FloatCase{"Largest", std::numeric_limits<float>::max(),
                  "340282350000000000000000000000000000000"}}),
    TestSupport::CaseName());

TEST(DecimalNumber, WritesTextOfTheLengthItTells)
{
    // Writers size their output by textLength before writing: the two must agree to the byte,
    // and write nothing beyond it (nothing beyond the slack it is allowed, in a text that goes
    // on).
    std::vector<DecimalNumber> numbers = {DecimalNumber(),
                                          DecimalNumber::fromParts(1, 0, false),
                                          DecimalNumber::fromParts(1, -1, true),
                                          DecimalNumber::fromParts(123, -3, false),
                                          DecimalNumber::fromParts(123, -2, true),
                                          DecimalNumber::fromParts(123, -7, false),
                                          DecimalNumber::fromParts(9999999999999999999ULL, 3, true),
                                          DecimalNumber::fromParts(5, 30, false),
                                          DecimalNumber::fromParts(99999999, -8, true),
                                          DecimalNumber::fromParts(1, -8, false),
                                          DecimalNumber::fromParts(1, -9, false),
                                          DecimalNumber::fromParts(12345678, 0, true),
                                          DecimalNumber::fromParts(100000001, -3, false)};
    // The fixed seed keeps the numbers the same from run to run, so a failure can be repeated.
    std::mt19937 random(20261219);
    std::uniform_int_distribution<std::uint64_t> mantissa(0, 9999999999999999999ULL);
    std::uniform_int_distribution<int> exponent(-40, 40), shift(0, 63), sign(0, 1);
    // Shifting the mantissa right by 0 to 63 bits gives short mantissas as well as long ones;
    // without it nearly all would have eighteen or nineteen digits.
    for (int i = 0; i < 20000; ++i)
        numbers.push_back(DecimalNumber::fromParts(mantissa(random) >> shift(random),
                                                   exponent(random), sign(random)));
    // Any 32 bits are taken as a float, so subnormals, infinities and NaN occur too. Whatever
    // fromFloat makes of them must still keep the length rule.
    for (int i = 0; i < 20000; ++i)
        numbers.push_back(DecimalNumber::fromFloat(std::bit_cast<float>(std::uint32_t(random()))));
    for (const DecimalNumber &number : numbers) {
        // The leading x shows that appendText adds to the string and does not replace it; later
        // checks skip it with substr(1).
        std::string appended = "x";
        number.appendText(appended);
        // One byte is left before the text and one guard byte after it. Writing starts at index 1,
        // so the returned end must lie at textLength() + 1, and the last # must survive.
        std::string written(number.textLength() + 2, '#');
        char *end = number.writeText(written.data() + 1);
        ASSERT_EQ(end - written.data(), std::ptrdiff_t(number.textLength() + 1));
        ASSERT_EQ(written.substr(1, number.textLength()), appended.substr(1));
        ASSERT_EQ(written.back(), '#');
        // Written into a text that goes on, it is the same, and spills over no more than it may.
        std::string into(number.textLength() + DecimalNumber::kTextSlack + 2, '#');
        // This writer may overwrite up to kTextSlack bytes past its end, so the caller must have
        // that room. The guard therefore stands behind the slack, while the returned end still
        // marks the true end of the text.
        char *intoEnd = number.writeTextInto(into.data() + 1);
        ASSERT_EQ(intoEnd - into.data(), std::ptrdiff_t(number.textLength() + 1));
        ASSERT_EQ(into.substr(1, number.textLength()), appended.substr(1));
        ASSERT_EQ(into.back(), '#');
        // The plain form by its definition: the mantissa's digits, the point placed by the
        // exponent, zeros added on the side that needs them.
        std::string plain = std::to_string(number.mantissa());
        if (number.isZero()) {
            plain = "0";
        } else if (number.exponent() >= 0) {
            plain += std::string(std::size_t(number.exponent()), '0');
        } else {
            // With mantissa 123, exponent -2 puts the point inside and gives 1.23. Exponent -3
            // uses up all the digits and gives 0.123, and -7 needs 7 - 3 = 4 zeros and gives
            // 0.0000123.
            const std::size_t fraction = std::size_t(-number.exponent());
            if (fraction >= plain.size())
                plain = "0." + std::string(fraction - plain.size(), '0') + plain;
            else
                plain.insert(plain.size() - fraction, ".");
        }
        ASSERT_EQ(appended.substr(1), (number.isNegative() ? "-" : "") + plain);
        const auto reread = DecimalNumber::fromString(appended.substr(1));
        // Reading back is demanded only for exponents from -127 to 127; outside that range just
        // the written text is checked.
        if (number.exponent() >= -127 && number.exponent() <= 127) {
            ASSERT_TRUE(reread) << appended;
            ASSERT_EQ(*reread, number) << appended;
        }
    }
}

TEST(DecimalNumber, ReadsTypedTextExactly)
{
    // Trailing zeros of the fraction go, so 12.50 and 12.5 give the same text.
    EXPECT_EQ(DecimalNumber::fromString("12.50")->stringValue().toStdString(), "12.5");
    EXPECT_EQ(DecimalNumber::fromString(" -0.05 ")->stringValue().toStdString(), "-0.05");
    EXPECT_EQ(DecimalNumber::fromString("+.5")->stringValue().toStdString(), "0.5");
    EXPECT_EQ(DecimalNumber::fromString("5.")->stringValue().toStdString(), "5");
    // The exponent adds to the one the point gives: 1.5 is 15 with exponent -1, and e3 makes that
    // 2, hence 1500.
    EXPECT_EQ(DecimalNumber::fromString("1.5e3")->stringValue().toStdString(), "1500");
    EXPECT_EQ(DecimalNumber::fromString("25E-3")->stringValue().toStdString(), "0.025");
    // Typed text keeps digits a float would lose.
    EXPECT_EQ(DecimalNumber::fromString("0.1000000001")->stringValue().toStdString(),
              "0.1000000001");
    // Eighteen digits are more than a double can hold exactly in general, so the reading must not
    // pass through one.
    EXPECT_EQ(DecimalNumber::fromString("123456789012345678")->stringValue().toStdString(),
              "123456789012345678");
}

// Plain decimals of up to nineteen digits take a short way; spaces around the text send the
// same text the general way. Both read every text alike, at every length and place of the point.
TEST(DecimalNumber, PlainDecimalsReadAsTheGeneralRuleReadsThem)
{
    // These texts sit at the borders: signs and points without digits, doubled signs and points,
    // leading zeros, and lengths of nineteen and twenty digits. Malformed ones belong here as
    // well, because both ways must refuse the same texts.
    std::vector<std::string> texts = {"0",
                                      "-0",
                                      "0.0",
                                      "-0.000",
                                      "5.",
                                      ".5",
                                      "-.5",
                                      "007.50",
                                      "1000",
                                      "-1000.",
                                      "12.5",
                                      "-12.49",
                                      "+3",
                                      "-",
                                      ".",
                                      "-.",
                                      "1..2",
                                      "1.2.3",
                                      "1-2",
                                      "--1",
                                      "1e3",
                                      "12a",
                                      "",
                                      "9999999999999999999",
                                      "-9999999999999999999",
                                      "99999999999999999999",
                                      "1234567890.123456789",
                                      "1234567890.1234567895",
                                      "0.0000000000000000001",
                                      "0000000000000000000000012.5"};
    std::mt19937_64 random(23);
    for (int n = 0; n < 20000; ++n) {
        // One to 22 digits, so some texts are too long for the short way.
        const int digits = 1 + int(random() % 22);
        std::string text = random() % 3 == 0 ? "-" : "";
        // The place runs from -1 to digits. Neither end is ever reached by d, so those two draws
        // give a text without a point: for 3 digits, 2 of the 5 possible places.
        const int point = int(random() % std::uint64_t(digits + 2)) - 1;
        for (int d = 0; d < digits; ++d) {
            if (d == point)
                text += '.';
            // About a quarter of the digits are forced to 0 by the modulus 1, which makes leading
            // and trailing zeros common.
            text += char('0' + random() % (random() % 4 == 0 ? 1 : 10));
        }
        texts.push_back(text);
    }
    for (const std::string &text : texts) {
        const std::optional<DecimalNumber> shortWay = DecimalNumber::fromString(text);
        const std::optional<DecimalNumber> general = DecimalNumber::fromString(" " + text + " ");
        // Acceptance is compared first. After it, one has_value() answers for both, and neither
        // empty optional is read below.
        ASSERT_EQ(shortWay.has_value(), general.has_value()) << text;
        if (shortWay)
            ASSERT_EQ(*shortWay, *general) << text;
    }
}

TEST(DecimalNumber, RefusesTextThatIsNoNumber)
{
    // Most of these are malformed, but 1e999 is well formed and refused for its size. A comma is
    // no decimal point, and an exponent needs digits on both sides of the e.
    for (const char *text :
         {"", " ", "abc", "1,5", "12 %", "1e", "e5", ".", "-", "inf", "nan", "0x10", "1e999"})
        EXPECT_FALSE(DecimalNumber::fromString(std::string_view(text))) << text;
}

TEST(DecimalNumber, RoundsBeyondNineteenDigitsHalfToEven)
{
    // The text has twenty digits. The nineteenth is 9 and a lone 5 follows, an exact tie; 9 is
    // odd, so it rounds up to ...6790, and the final zero is dropped.
    EXPECT_EQ(DecimalNumber::fromString("1.2345678901234567895")->stringValue().toStdString(),
              "1.23456789012345679");
    // Again a tie after an odd 9. The carry runs through all nineteen digits and gives 10 to the
    // 19th, which must move into the exponent instead of overflowing the mantissa.
    EXPECT_EQ(DecimalNumber::fromString("9999999999999999999.5")->stringValue().toStdString(),
              "10000000000000000000");
}

// Sign and exponent share one 16-bit field: each keeps its own value over every exponent the
// number rules make, and a stray exponent is clamped, never wrapped into another sign or value.
TEST(DecimalNumber, KeepsSignAndExponentApartOverTheirWholeRange)
{
    for (int exponent = -160; exponent <= 160; ++exponent)
        for (const bool negative : {false, true})
            for (const std::uint64_t mantissa : {1ULL, 7ULL, 9999999999999999999ULL}) {
                const DecimalNumber d = DecimalNumber::fromParts(mantissa, exponent, negative);
                EXPECT_EQ(d.mantissa(), mantissa);
                EXPECT_EQ(d.exponent(), exponent) << mantissa << " e" << exponent;
                EXPECT_EQ(d.isNegative(), negative) << mantissa << " e" << exponent;
            }
    struct Stray
    {
        int exponent;
        int kept;
    };
    // The limits are 16000 and -16000, both still kept. One step beyond is clamped, and 1 << 30
    // would not fit in sixteen bits at all.
    for (const Stray stray : {Stray{16000, 16000}, Stray{-16000, -16000}, Stray{16001, 16000},
                              Stray{-40000, -16000}, Stray{1 << 30, 16000}})
        for (const bool negative : {false, true}) {
            const DecimalNumber d = DecimalNumber::fromParts(3, stray.exponent, negative);
            EXPECT_EQ(d.exponent(), stray.kept) << stray.exponent;
            EXPECT_EQ(d.isNegative(), negative) << stray.exponent;
            // With equal mantissas the exponent decides, and a negative sign turns the answer
            // round. 3e16000 is above 3, giving 1; -3e16000 is below -3, giving -1; -3e-16000 is
            // above -3, giving 1.
            EXPECT_EQ(d.compare(DecimalNumber::fromParts(3, 0, negative)),
                      (stray.kept > 0) == negative ? -1 : 1);
        }
    // Zero has a single form: its exponent and sign are dropped, so it equals the default number.
    EXPECT_EQ(DecimalNumber::fromParts(0, -7, true), DecimalNumber());
    EXPECT_FALSE(DecimalNumber::fromParts(0, -7, true).isNegative());
}

TEST(DecimalNumber, ComparesExactly)
{
    // The result is read without a check, so only texts that are valid numbers may be passed.
    auto d = [](const char *text) { return *DecimalNumber::fromString(std::string_view(text)); };
    // The digits alone would mislead: 2.5 has mantissa 25 and 10 can be held as 1 with exponent 1,
    // so the place of the leading digit must count first.
    EXPECT_EQ(d("2.5").compare(d("10")), -1);
    EXPECT_EQ(d("10").compare(d("2.5")), 1);
    EXPECT_EQ(d("2.50").compare(d("2.5")), 0);
    // Among negative numbers the larger magnitude is the smaller value.
    EXPECT_EQ(d("-10").compare(d("-2.5")), -1);
    EXPECT_EQ(d("-1").compare(d("0")), -1);
    EXPECT_EQ(d("0").compare(d("-0")), 0);
    // As floats these two would be equal; the comparison has to use the decimal digits.
    EXPECT_EQ(d("0.1000000001").compare(d("0.1")), 1);
    EXPECT_EQ(d("99").compare(d("100")), -1);
    EXPECT_EQ(d("1e-30").compare(d("0")), 1);
}

TEST(DecimalNumber, DoubleViewIsTheNearestDouble)
{
    EXPECT_EQ(DecimalNumber::fromString("0.1")->doubleValue(), 0.1);
    EXPECT_EQ(DecimalNumber::fromString("-209.58")->doubleValue(), -209.58);
    EXPECT_EQ(DecimalNumber::fromString("1e-30")->doubleValue(), 1e-30);
    EXPECT_EQ(DecimalNumber::fromString("123456789012345678")->doubleValue(), 123456789012345678.0);
    // The float becomes the decimal 0.1 first, so the double is the one nearest to 0.1. Widening
    // 0.1f directly would give about 0.10000000149.
    EXPECT_EQ(DecimalNumber::fromFloat(0.1f).doubleValue(), 0.1);
    // 1e100 is a valid decimal but far above the largest float, about 3.4e38, so the float view
    // becomes infinite.
    EXPECT_TRUE(std::isinf(DecimalNumber::fromString("1e100")->floatValue()));
}

} // namespace

namespace {

TEST(DecimalNumber, ComparesFloatsAsTheirValuesOrder)
{
    std::mt19937 random(3);
    std::uniform_real_distribution<float> wide(-1e6f, 1e6f);
    std::uniform_int_distribution<int> scale(-12, 12);
    // Shortest digits keep the order of floats: different floats get different decimals in the
    // same order, and equal floats get the same one. The floats' own comparison can therefore
    // serve as the expected answer.
    for (int i = 0; i < 20000; ++i) {
        const float a = wide(random) * std::pow(10.0f, float(scale(random)));
        // Every third pair is a number and ten times itself. Their digits are often the same or
        // nearly so, which leaves the order to the exponent and the sign.
        const float b =
            i % 3 == 0 ? a * 10.0f : wide(random) * std::pow(10.0f, float(scale(random)));
        const int expected = a < b ? -1 : (a > b ? 1 : 0);
        ASSERT_EQ(DecimalNumber::fromFloat(a).compare(DecimalNumber::fromFloat(b)), expected)
            << a << " vs " << b;
    }
}

} // namespace
