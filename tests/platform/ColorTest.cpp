// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Color.h"

#include "TestSupport.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

// Checks colour conversion, blending and archiving. Results that may be absent go through one
// helper, which stops at an empty optional before reading it, insists on the device RGB space and
// then compares components and alpha with float tolerance. The archive tests turn a colour into
// bytes and back, then damage those bytes in several ways and expect no colour.
void expectRGB(const std::optional<Color> &color, float r, float g, float b, float a = 1.0f)
{
    ASSERT_TRUE(color);
    ASSERT_EQ(color->colorSpace(), ColorSpace::DeviceRGB);
    EXPECT_FLOAT_EQ(color->components()[0], r);
    EXPECT_FLOAT_EQ(color->components()[1], g);
    EXPECT_FLOAT_EQ(color->components()[2], b);
    EXPECT_FLOAT_EQ(color->alphaComponent(), a);
}

TEST(Color, ConvertsDeviceSpacesToRGB)
{
    // Each channel is (1 - ink) * (1 - black): red is 1 * 0.98 = 0.98, green is 0 under full
    // magenta, and blue is 0.04 * 0.98 = 0.0392.
    expectRGB(Color::deviceCMYK(0.0f, 1.0f, 0.96f, 0.02f).rgbColor(), 0.98f, 0.0f,
              (1.0f - 0.96f) * (1.0f - 0.02f));
    expectRGB(Color::deviceGray(0.25f, 0.5f).rgbColor(), 0.25f, 0.25f, 0.25f, 0.5f);
    EXPECT_FALSE(Color().rgbColor());
}

TEST(Color, BlendsLinearlyInRGB)
{
    const Color red = Color::deviceRGB(1.0f, 0.0f, 0.0f);
    // Given as CMYK so that the blend has to convert it first; it becomes RGB (0, 0, 1).
    const Color blue = Color::deviceCMYK(1.0f, 1.0f, 0.0f, 0.0f);
    expectRGB(red.blendedColorWithFraction(0.0f, blue), 1.0f, 0.0f, 0.0f);
    // The fraction is the share of the second colour: red is 1 * 0.75 and blue 1 * 0.25.
    expectRGB(red.blendedColorWithFraction(0.25f, blue), 0.75f, 0.0f, 0.25f);
    expectRGB(red.blendedColorWithFraction(1.0f, blue), 0.0f, 0.0f, 1.0f);
    EXPECT_FALSE(red.blendedColorWithFraction(0.5f, Color()));
}

TEST(Color, HighlightLightensTowardWhite)
{
    // Each channel moves 0.3 of its way to 1: 0 becomes 0.3, while blue is at 1 already and stays.
    expectRGB(Color::deviceRGB(0.0f, 0.0f, 1.0f).highlightWithLevel(0.3f), 0.3f, 0.3f, 1.0f);
}

struct ColorCase
{
    const char *name;
    Color color;
};

class ColorArchiveRoundTrip : public testing::TestWithParam<ColorCase>
{
};

TEST_P(ColorArchiveRoundTrip, KeepsSpaceComponentsAndAlpha)
{
    const Color color = GetParam().color;
    const auto back =
        ColorArchive::unarchiveObjectWithData(ColorArchive::archivedDataWithRootObject(color));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, color);
}

INSTANTIATE_TEST_SUITE_P(Color, ColorArchiveRoundTrip,
                         testing::ValuesIn(std::vector<ColorCase>{
                             ColorCase{"Cmyk", Color::deviceCMYK(0.55f, 0.02f, 0.69f, 0.69f)},
                             ColorCase{"CmykAlpha",
                                       Color::deviceCMYK(0.1f, 0.2f, 0.3f, 0.4f, 0.5f)},
                             ColorCase{"RgbAlpha", Color::deviceRGB(0.2f, 0.4f, 0.6f, 0.25f)},
                             ColorCase{"GrayThird", Color::deviceGray(1.0f / 3.0f)}}),
                         TestSupport::CaseName());

TEST(ColorArchive, RefusesDataThatIsNoColour)
{
    const QByteArray good =
        ColorArchive::archivedDataWithRootObject(Color::deviceRGB(0.1f, 0.2f, 0.3f));
    QByteArray wrongMagic = good;
    wrongMagic[0] = 'X';
    QByteArray badSpace = good;
    badSpace[5] = 9;
    QByteArray outOfRange =
        ColorArchive::archivedDataWithRootObject(Color::deviceRGB(0.1f, 0.2f, 0.3f));
    outOfRange[6] = char(0x7f); // a huge first component
    // The length must match exactly: one byte missing and one byte too many are both refused, even
    // though the rest is a good archive.
    for (const QByteArray &data : {QByteArray(), QByteArray("garbage"), good.left(good.size() - 1),
                                   good + "x", wrongMagic, badSpace, outOfRange})
        EXPECT_FALSE(ColorArchive::unarchiveObjectWithData(data)) << data.toHex().constData();
}

} // namespace
