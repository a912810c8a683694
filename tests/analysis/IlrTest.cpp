// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/Ilr.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

// Checks the mapping between three-part compositions and ILR coordinates in both directions. The
// cases run forward, inverse and forward again, with parts from ordinary percentages down to
// 1e-200. The plain tests pin the scale and origin of the coordinates, the inputs that have none,
// and the behaviour of the inverse at extreme points.
struct RoundTripCase
{
    const char *name;
    double top, left, right;
};

class IlrRoundTrip : public testing::TestWithParam<RoundTripCase>
{
};

TEST_P(IlrRoundTrip, InverseGivesTheCompositionBack)
{
    const RoundTripCase &c = GetParam();
    const std::optional<IlrPoint> z = Ilr::forward(c.top, c.left, c.right);
    ASSERT_TRUE(z);
    const Parts p = Ilr::inverse(*z);
    // The inverse returns shares that sum to 1, while the cases may have any scale: 20, 30, 50
    // must come back as 0.2, 0.3, 0.5.
    const double sum = c.top + c.left + c.right;
    // These absolute bounds would accept 0 for the left part of 1e-12 in NearLeftSide; the ratios
    // further down would not.
    EXPECT_NEAR(p.top, c.top / sum, 1e-12);
    EXPECT_NEAR(p.left, c.left / sum, 1e-12);
    EXPECT_NEAR(p.right, c.right / sum, 1e-12);
    // Near an edge the small part keeps its own digits, not only its distance from zero.
    EXPECT_NEAR(p.top / (c.top / sum), 1.0, 1e-12);
    EXPECT_NEAR(p.left / (c.left / sum), 1.0, 1e-12);
    EXPECT_NEAR(p.right / (c.right / sum), 1.0, 1e-12);

    const std::optional<IlrPoint> back = Ilr::forward(p.top, p.left, p.right);
    ASSERT_TRUE(back);
    // The bound is absolute near the origin and grows with the coordinate farther out, where
    // rounding errors grow as well.
    EXPECT_NEAR(back->x, z->x, 1e-12 * (1.0 + std::abs(z->x)));
    EXPECT_NEAR(back->y, z->y, 1e-12 * (1.0 + std::abs(z->y)));
}

// In TinyScale the product of any two parts underflows to 0 in a double, so the case fails for a
// forward that multiplies the parts before taking logarithms.
INSTANTIATE_TEST_SUITE_P(Ilr, IlrRoundTrip,
                         testing::ValuesIn(std::vector<RoundTripCase>{
                             RoundTripCase{"Centre", 1, 1, 1}, RoundTripCase{"Percent", 20, 30, 50},
                             RoundTripCase{"NearTopApex", 1 - 2e-9, 1e-9, 1e-9},
                             RoundTripCase{"NearLeftSide", 0.4, 1e-12, 0.6},
                             RoundTripCase{"NearRightApex", 1e-10, 3e-10, 1},
                             RoundTripCase{"WithinOnePercentOfBase", 49.7, 50.0, 0.3},
                             RoundTripCase{"TinyScale", 1e-200, 2e-200, 3e-200}}),
                         TestSupport::CaseName());

TEST(Ilr, MapsTheCentreToTheOriginAndIsAnIsometry)
{
    const std::optional<IlrPoint> centre = Ilr::forward(5, 5, 5);
    ASSERT_TRUE(centre);
    EXPECT_NEAR(centre->x, 0.0, 1e-15);
    EXPECT_NEAR(centre->y, 0.0, 1e-15);
    // Aitchison distance from the centre of (e, 1, 1): the centred log-ratio has length
    // sqrt((2/3)^2 + 2 (1/3)^2) = sqrt(2/3).
    const std::optional<IlrPoint> z = Ilr::forward(std::exp(1.0), 1, 1);
    ASSERT_TRUE(z);
    EXPECT_NEAR(std::hypot(z->x, z->y), std::sqrt(2.0 / 3.0), 1e-14);
    // The length alone would allow any rotation. This fixes the first axis: with a squared length
    // of 2/3, x^2 = 1/2 leaves 1/6 for y^2.
    EXPECT_NEAR(z->x, std::sqrt(0.5), 1e-15);
}

TEST(Ilr, GivesNoCoordinatesForAZeroNegativeOrUnreadablePart)
{
    // A zero is tried in each of the three places, as a check on one part alone would let the
    // others through to a logarithm of 0.
    EXPECT_FALSE(Ilr::forward(0, 1, 1));
    EXPECT_FALSE(Ilr::forward(1, 0, 1));
    EXPECT_FALSE(Ilr::forward(1, 1, 0));
    EXPECT_FALSE(Ilr::forward(-1, 1, 1));
    EXPECT_FALSE(Ilr::forward(NAN, 1, 1));
    EXPECT_FALSE(Ilr::forward(1, INFINITY, 1));
}

TEST(Ilr, InverseStaysStrictlyInsideTheTriangleFarOut)
{
    // exp(-2000) is 0 in a double, so an inverse made of bare exponentials would put these points
    // on an edge or apex, and forward would then refuse them.
    for (const IlrPoint z : {IlrPoint{2000, 0}, IlrPoint{-2000, 0}, IlrPoint{0, 2000},
                             IlrPoint{0, -2000}, IlrPoint{700, -900}}) {
        const Parts p = Ilr::inverse(z);
        EXPECT_GT(p.top, 0.0);
        EXPECT_GT(p.left, 0.0);
        EXPECT_GT(p.right, 0.0);
        EXPECT_NEAR(p.top + p.left + p.right, 1.0, 1e-15);
    }
}

} // namespace
