// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/SeriesCurves.h"
#include "LogisticNormal.h"
#include "TestSupport.h"
#include "analysis/ConfidenceRegion.h"
#include "analysis/DensityContours.h"
#include "platform/Parallel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

// Tests density contours and confidence regions mostly by statistics: samples are drawn from this
// known population, curves are computed from them, and the share of points or of trials they hold
// is compared with the level asked for. Membership is tested in ILR coordinates, so drawn curves
// are mapped back before LevelRegion counts points inside them. Fixed seeds make every run see the
// same numbers. The remaining tests cover the samples left out, the reasons given when there are
// no curves, and the reading of requests from text and from panel choices.
const LogisticNormal kPopulation{0.4, -0.3, 0.5, 0.15, 0.3};

// Sets the points directly and bypasses add, so nothing is counted as left out.
IlrSamples samplesOf(const std::vector<IlrPoint> &points)
{
    IlrSamples samples;
    samples.points = points;
    return samples;
}

/// The ILR polygon of a curve drawn as compositions.
std::vector<IlrPoint> ilrOf(const std::vector<Parts> &curve)
{
    // Each vertex must have three positive parts: forward gives no value otherwise, and the result
    // is dereferenced unchecked.
    std::vector<IlrPoint> polygon;
    for (const Parts &p : curve)
        polygon.push_back(*Ilr::forward(p.top, p.left, p.right));
    return polygon;
}

/// Even-odd inside test over every curve of one level, as a drawing fills it. The edges are
/// kept by bands of height: a point meets only the edges of its own band, and the tests' code,
/// unoptimised, tests 10^5 points in a fraction of the time all the edges would take.
class LevelRegion
{
public:
    // Runs in two passes, because band() needs the final m_low and m_high: the first collects the
    // edges and their range of heights, the second sorts them into bands.
    explicit LevelRegion(const LevelCurves &level)
    {
        std::vector<Edge> edges;
        for (const std::vector<Parts> &curve : level.curves) {
            const std::vector<IlrPoint> p = ilrOf(curve);
            // j starts at the last vertex, so the edge that closes the curve is included. For an
            // empty curve p.size() - 1 wraps round, but the loop does not run.
            for (std::size_t i = 0, j = p.size() - 1; i < p.size(); j = i++)
                edges.push_back({p[j].x, p[j].y, p[i].x, p[i].y});
        }
        for (const Edge &e : edges) {
            m_low = std::min({m_low, e.ay, e.by});
            m_high = std::max({m_high, e.ay, e.by});
        }
        m_bands.resize(kBands);
        // An edge is copied into every band it touches. With heights from 0 to 256, one from 2.5
        // to 4.1 goes into bands 2, 3 and 4, so a query has to look at one band only.
        for (const Edge &e : edges)
            for (int k = band(std::min(e.ay, e.by)); k <= band(std::max(e.ay, e.by)); ++k)
                m_bands[std::size_t(k)].push_back(e);
    }
    // With no edges m_low stays above m_high and every point is outside. The negated condition
    // also turns away a NaN height before it reaches band().
    bool holds(IlrPoint q) const
    {
        // No edge crosses a height outside the curves' own.
        if (!(q.y >= m_low && q.y < m_high))
            return false;
        const std::vector<Edge> &edges = m_bands[std::size_t(band(q.y))];
        const Edge *e = edges.data();
        bool inside = false;
        // Counts the crossings to the right of the point. An end exactly at the point's height
        // counts as below, so a vertex shared by two edges is not counted twice. A horizontal edge
        // fails the first condition, which keeps the division from having a zero divisor.
        for (std::size_t i = 0, n = edges.size(); i < n; ++i, ++e)
            if ((e->ay > q.y) != (e->by > q.y) &&
                q.x < (e->bx - e->ax) * (q.y - e->ay) / (e->by - e->ay) + e->ax)
                inside = !inside;
        return inside;
    }

private:
    struct Edge
    {
        double ax, ay, bx, by;
    };
    static constexpr int kBands = 256;
    int band(double y) const
    {
        // The highest point would give band 256, one past the end, so it is clamped to 255. Curves
        // without any height share band 0, which avoids dividing by zero.
        return m_high > m_low ? std::min(kBands - 1, int((y - m_low) / (m_high - m_low) * kBands))
                              : 0;
    }
    // Start the wrong way round, so that the first edge replaces both.
    double m_low = HUGE_VAL, m_high = -HUGE_VAL;
    std::vector<std::vector<Edge>> m_bands;
};

// The share in percent, to compare with LevelCurves::percent. The points must not be empty, as
// their count is the divisor.
double shareInside(const LevelRegion &region, const std::vector<IlrPoint> &points)
{
    std::size_t inside = 0;
    for (const IlrPoint &p : points)
        inside += region.holds(p) ? 1 : 0;
    return 100.0 * double(inside) / double(points.size());
}

// The plain definition of the estimate, with one normal kernel per point and nothing approximated,
// as a yardstick for DensityEstimate. It takes the kernel's covariance from the estimate, so it
// checks the summation and not the choice of bandwidth.
double directDensity(const std::vector<IlrPoint> &points, const DensityEstimate &estimate,
                     IlrPoint at)
{
    const double xx = estimate.kernelXX(), xy = estimate.kernelXY(), yy = estimate.kernelYY();
    const double det = xx * yy - xy * xy;
    double sum = 0.0;
    for (const IlrPoint &p : points) {
        const double dx = at.x - p.x, dy = at.y - p.y;
        // The quadratic form of the inverse covariance, written out: the inverse of [[xx, xy],
        // [xy, yy]] is [[yy, -xy], [-xy, xx]] / det.
        sum += std::exp(-0.5 * (yy * dx * dx - 2 * xy * dx * dy + xx * dy * dy) / det);
    }
    return sum / (double(points.size()) * 2.0 * M_PI * std::sqrt(det));
}

TEST(DensityEstimate, AgreesWithADirectSumOfTheKernels)
{
    const std::vector<IlrPoint> points = kPopulation.draw(3000, 1);
    // A factor of 0 asks for the automatic bandwidth, the count to the power -1/6: about 0.263 for
    // 3000 points. Other factors must be used as given.
    for (const double factor : {0.0, 0.5, 1.5}) {
        const std::optional<DensityEstimate> estimate = DensityEstimate::fromPoints(points, factor);
        ASSERT_TRUE(estimate);
        if (factor == 0.0)
            EXPECT_NEAR(estimate->factor(), std::pow(3000.0, -1.0 / 6.0), 1e-12);
        else
            EXPECT_EQ(estimate->factor(), factor);
        // The density at the population's mean sets the scale of the tolerance. Out in the tails,
        // 1 % of the expected value alone would be too strict for an approximate sum.
        const double peak = directDensity(points, *estimate, {kPopulation.mx, kPopulation.my});
        for (const IlrPoint at : {IlrPoint{0.4, -0.3}, IlrPoint{1.0, 0.0}, IlrPoint{-0.3, -0.6},
                                  IlrPoint{0.9, 0.4}, IlrPoint{0.1, -1.0}, IlrPoint{1.6, 0.5}}) {
            const double expected = directDensity(points, *estimate, at);
            SCOPED_TRACE(testing::Message()
                         << "factor " << factor << " at " << at.x << ", " << at.y);
            EXPECT_NEAR(estimate->density(at), expected, 0.01 * peak + 0.01 * expected);
        }
        // Far beyond every kernel the estimate is empty.
        EXPECT_EQ(estimate->density({40.0, 40.0}), 0.0);
    }
}

TEST(SeriesCurves, MassContoursHoldTheirShareOfAnIndependentSample)
{
    const std::vector<IlrPoint> made = kPopulation.draw(100000, 2);
    // A different seed makes these points independent of the curves. Counting the points the
    // curves were made from could hide a contour fitted too closely to them.
    const std::vector<IlrPoint> checked = kPopulation.draw(100000, 3);
    CurveRequest request;
    request.contours = CurveRequest::defaultContours();
    request.regions = {{RegionKind::Samples, 95.0}, {RegionKind::Mean, 95.0}};
    const SeriesCurves curves = Curves::compute(samplesOf(made), request);
    // Four default contours and two regions, in that order; the indices 4 and 5 below rely on it.
    ASSERT_EQ(curves.levels.size(), 6u);
    EXPECT_TRUE(curves.problem.isEmpty());
    for (const LevelCurves &level : curves.levels) {
        if (level.kind != LevelCurves::Kind::Contour)
            continue;
        SCOPED_TRACE(level.name().toStdString());
        ASSERT_FALSE(level.curves.empty());
        // In percentage points. Chance alone moves a share of 50 % among 100000 points by about
        // 0.16, so most of the margin is for the smoothing of the estimate.
        EXPECT_NEAR(shareInside(LevelRegion(level), checked), level.percent, 2.0);
    }
    const LevelCurves &tolerance = curves.levels[4];
    EXPECT_EQ(tolerance.name(), QStringLiteral("samples:95"));
    ASSERT_EQ(tolerance.curves.size(), 1u);
    EXPECT_GE(tolerance.curves[0].size(), 256u);
    // The bound is tighter than for the contours because the population is normal in these
    // coordinates, so an ellipse is its true shape.
    EXPECT_NEAR(shareInside(LevelRegion(tolerance), checked), 95.0, 1.0);
    EXPECT_EQ(curves.levels[5].name(), QStringLiteral("mean:95"));
    // The region of the mean is not checked for its share of the points, since its level concerns
    // where the mean lies and not the samples.
    EXPECT_GE(curves.levels[5].curves[0].size(), 256u);
}

TEST(SeriesCurves, ContoursOfALargeSeriesComeFromASeededSampleAndRepeat)
{
    const std::vector<IlrPoint> points = kPopulation.draw(250000, 4);
    const std::optional<DensityEstimate> estimate = DensityEstimate::fromPoints(points);
    ASSERT_TRUE(estimate);
    // The estimate must report the cap and not the 250000 points it was given.
    EXPECT_EQ(estimate->sampleCount(), DensityEstimate::kMaxSamples);
    CurveRequest request;
    request.contours = {50.0, 90.0};
    const SeriesCurves first = Curves::compute(samplesOf(points), request);
    const SeriesCurves second = Curves::compute(samplesOf(points), request);
    ASSERT_EQ(first.levels.size(), 2u);
    ASSERT_EQ(first.levels[1].curves.size(), second.levels[1].curves.size());
    // Level 1 is the contour of 90 %, the second share asked for.
    const std::vector<Parts> &a = first.levels[1].curves[0], &b = second.levels[1].curves[0];
    ASSERT_EQ(a.size(), b.size());
    // Exact equality is intended: the same points and the same seed must repeat every step, so
    // even the last digit may not differ.
    for (std::size_t i = 0; i < a.size(); ++i)
        ASSERT_EQ(a[i].top, b[i].top);
}

TEST(ConfidenceRegion, HoldsTheTrueMeanAtItsLevel)
{
    // 2000 small samples: the share of regions holding the population's mean is the level.
    int holding = 0;
    const int trials = 2000;
    for (int t = 0; t < trials; ++t) {
        // Each trial has a seed of its own, from 100 to 2099, which keeps the trials independent.
        // With as few as 12 points, a region built on the large-sample limit would be too small
        // and would hold the mean too seldom.
        const std::vector<IlrPoint> points = kPopulation.draw(12, 100 + std::uint64_t(t));
        const std::optional<IlrEllipse> region =
            ConfidenceRegion::region(points, RegionKind::Mean, 0.9);
        ASSERT_TRUE(region);
        holding += region->holds({kPopulation.mx, kPopulation.my}) ? 1 : 0;
    }
    // Three standard errors of a share of 0.9 in 2000 trials.
    EXPECT_NEAR(double(holding) / trials, 0.9, 0.02);
}

TEST(ConfidenceRegion, TheMeansRegionShrinksAsOneOverTheRootOfTheCount)
{
    const std::vector<IlrPoint> points = kPopulation.draw(64000, 5);
    // Takes the first n points of one draw, so the three regions describe the same population and
    // differ mainly in their count.
    const auto semiAxes = [&](std::size_t n) {
        const std::vector<IlrPoint> first(points.begin(), points.begin() + std::ptrdiff_t(n));
        return ConfidenceRegion::region(first, RegionKind::Mean, 0.95)->semiAxes();
    };
    const auto [large1, small1] = semiAxes(1000);
    const auto [large4, small4] = semiAxes(4000);
    const auto [large64, small64] = semiAxes(64000);
    // Four times the points halve the axes, and 64 times the points divide them by 8. The 5 %
    // margin allows for the covariance, which is estimated anew from each subset.
    EXPECT_NEAR(large1 / large4, 2.0, 0.1);
    EXPECT_NEAR(small1 / small4, 2.0, 0.1);
    EXPECT_NEAR(large1 / large64, 8.0, 0.4);
    EXPECT_NEAR(small1 / small64, 8.0, 0.4);
}

// With two degrees in the numerator the quantile has a closed form, m / 2 * ((1 - p)^(-2 / m) -
// 1). For m = 10 and p = 0.95 it is 5 * (1.82056 - 1) = 4.1028.
TEST(ConfidenceRegion, FQuantileWithTwoDegreesMatchesKnownValues)
{
    // F(2, m) quantiles from printed tables.
    EXPECT_NEAR(ConfidenceRegion::fQuantile2(10, 0.95), 4.1028, 1e-4);
    EXPECT_NEAR(ConfidenceRegion::fQuantile2(30, 0.99), 5.3903, 1e-4);
    // m → ∞: F(2, m) → χ²(2) / 2, whose quantile is -ln(1 - p).
    EXPECT_NEAR(ConfidenceRegion::fQuantile2(1e9, 0.95), -std::log(0.05), 1e-6);
}

TEST(SeriesCurves, EveryVertexLiesInsideTheTriangleForDataCrowdedAtAnEdge)
{
    // Right within 1 % of the base side, top and left spread along it.
    std::vector<IlrPoint> crowded;
    std::mt19937_64 random(6);
    for (int i = 0; i < 20000; ++i) {
        const double u = double(random() >> 11) * 0x1.0p-53, v = double(random() >> 11) * 0x1.0p-53;
        // Right runs from 0.00001 to 0.01, and top takes 5 to 95 % of what remains. All three
        // parts stay positive, so dereferencing the result of forward is valid.
        const double right = 1e-5 + 0.00999 * v;
        const double top = (1.0 - right) * (0.05 + 0.9 * u);
        crowded.push_back(*Ilr::forward(top, 1.0 - right - top, right));
    }
    CurveRequest request;
    request.contours = {50.0, 75.0, 90.0, 95.0, 99.0};
    request.bandwidth = 0.0;
    request.regions = {{RegionKind::Mean, 99.0}, {RegionKind::Samples, 99.9}};
    // Runs the automatic bandwidth and then a very wide one, whose kernels reach far beyond the
    // data and push the contours closer to the triangle's edge.
    for (const double bandwidth : {0.0, 3.0}) {
        request.bandwidth = bandwidth;
        const SeriesCurves curves = Curves::compute(samplesOf(crowded), request);
        // Five contours and two regions.
        ASSERT_EQ(curves.levels.size(), 7u);
        std::size_t vertices = 0;
        for (const LevelCurves &level : curves.levels)
            for (const std::vector<Parts> &curve : level.curves)
                for (const Parts &p : curve) {
                    ++vertices;
                    ASSERT_GT(p.top, 0.0);
                    ASSERT_GT(p.left, 0.0);
                    ASSERT_GT(p.right, 0.0);
                    ASSERT_NEAR(p.top + p.left + p.right, 1.0, 1e-12);
                }
        // More vertices than two ellipses of kVertices provide, so the checks above have also run
        // on contours and not just on the regions.
        EXPECT_GT(vertices, 2u * std::size_t(IlrEllipse::kVertices));
    }
}

TEST(SeriesCurves, SamplesWithAZeroComponentAreLeftOutAndCounted)
{
    IlrSamples samples;
    // Of the seven samples the second, fourth and sixth have a zero, each in a different part; the
    // other four are enough for a region.
    samples.add(10, 20, 70);
    samples.add(0, 20, 80);
    samples.add(30, 30, 40);
    samples.add(25, 0, 75);
    samples.add(15, 35, 50);
    samples.add(40, 60, 0);
    samples.add(20, 25, 55);
    EXPECT_EQ(samples.points.size(), 4u);
    EXPECT_EQ(samples.leftOut, 3u);
    CurveRequest request;
    request.regions = {{RegionKind::Samples, 95.0}};
    const SeriesCurves curves = Curves::compute(samples, request);
    // Both counts must pass from the samples to the result.
    EXPECT_EQ(curves.used, 4u);
    EXPECT_EQ(curves.leftOut, 3u);
    ASSERT_EQ(curves.levels.size(), 1u);
}

// Read in parts on every core or on this thread alone, the samples are those taken one by one,
// in order, whichever parts the left-out ones fall in.
TEST(SeriesCurves, SamplesFromComponentsAreThoseAddedOneByOne)
{
    constexpr std::size_t kCount = 300000;
    std::vector<double> components;
    IlrSamples expected;
    for (std::size_t i = 0; i < kCount; ++i) {
        // The three periods differ, so neighbouring samples differ too and one that is lost,
        // doubled or moved shows up in the comparison.
        double top = 1.0 + double(i % 97), left = 2.0 + double(i % 89),
               right = 0.5 + double(i % 13);
        // Zeros, negatives and a non-finite part, some in a run, at the start, across the
        // middle and at the very end.
        if (i < 3 || (i >= 150000 && i < 150040) || i == kCount - 1)
            top = 0.0;
        else if (i % 65537 == 5)
            left = -1.0;
        else if (i % 70001 == 9)
            right = INFINITY;
        components.insert(components.end(), {top, left, right});
        expected.add(top, left, right);
    }
    // An ASSERT in here leaves the lambda and not the test, so the second way of reading is still
    // checked after the first has failed.
    const auto same = [&](const IlrSamples &samples) {
        ASSERT_EQ(samples.points.size(), expected.points.size());
        EXPECT_EQ(samples.leftOut, expected.leftOut);
        for (std::size_t i = 0; i < samples.points.size(); ++i)
            ASSERT_TRUE(samples.points[i].x == expected.points[i].x &&
                        samples.points[i].y == expected.points[i].y)
                << "sample " << i;
    };
    // 3 at the start, 40 in the middle, 1 at the end, 5 negatives (5, 65542, 131079, 196616,
    // 262153) and 5 infinities (9, 70010, 140011, 210012, 280013). None of these indices falls in
    // two groups.
    EXPECT_EQ(expected.leftOut, 3u + 40u + 1u + 5u + 5u);
    same(IlrSamples::fromComponents(components.data(), kCount));
    {
        // Applies until the end of this block, so the earlier call is free to use other threads.
        const Parallel::OnThisThreadOnly alone;
        same(IlrSamples::fromComponents(components.data(), kCount));
    }
    // A null pointer must be accepted when the count is 0.
    EXPECT_TRUE(IlrSamples::fromComponents(nullptr, 0).points.empty());
}

TEST(SeriesCurves, TooFewOrCollinearSamplesGiveAReasonAndNoCurves)
{
    CurveRequest request;
    request.contours = {90.0};
    request.regions = {{RegionKind::Mean, 95.0}};
    const SeriesCurves few = Curves::compute(samplesOf({{0, 0}, {1, 1}}), request);
    EXPECT_TRUE(few.levels.empty());
    EXPECT_TRUE(few.problem.contains(QStringLiteral("too few")));
    // Four points would be enough, but they all lie on y = x: their covariance is singular, so
    // there is no ellipse to draw.
    const SeriesCurves line = Curves::compute(samplesOf({{0, 0}, {1, 1}, {2, 2}, {3, 3}}), request);
    EXPECT_TRUE(line.levels.empty());
    EXPECT_TRUE(line.problem.contains(QStringLiteral("one line")));
}

struct RegionTextCase
{
    const char *name;
    const char *text;
    // For an invalid text the test returns before it reads kind and percent, so those rows hold
    // mere placeholders.
    bool valid;
    RegionKind kind;
    double percent;
};

class RegionText : public testing::TestWithParam<RegionTextCase>
{
};

TEST_P(RegionText, Reads)
{
    const RegionTextCase &c = GetParam();
    QString error;
    const std::optional<RegionRequest> r = RegionRequest::fromString(c.text, &error);
    ASSERT_EQ(r.has_value(), c.valid) << error.toStdString();
    // A refused text must also come with a message.
    if (!r) {
        EXPECT_FALSE(error.isEmpty());
        return;
    }
    EXPECT_EQ(r->kind, c.kind);
    EXPECT_EQ(r->percent, c.percent);
    // name() must write a text that reads back as the same request, also for "samples" alone,
    // where the level of 95 was filled in.
    EXPECT_EQ(RegionRequest::fromString(r->name()), r);
}

// 0 and 100 are both refused: a level must lie strictly between them.
INSTANTIATE_TEST_SUITE_P(SeriesCurves, RegionText,
                         testing::ValuesIn(std::vector<RegionTextCase>{
                             RegionTextCase{"Mean", "mean:95", true, RegionKind::Mean, 95},
                             RegionTextCase{"Samples", "samples:99.5", true, RegionKind::Samples,
                                            99.5},
                             RegionTextCase{"KindAlone", "samples", true, RegionKind::Samples, 95},
                             RegionTextCase{"Hundred", "mean:100", false, RegionKind::Mean, 0},
                             RegionTextCase{"Zero", "mean:0", false, RegionKind::Mean, 0},
                             RegionTextCase{"NoNumber", "mean:x", false, RegionKind::Mean, 0},
                             RegionTextCase{"OtherKind", "median:50", false, RegionKind::Mean, 0}}),
                         TestSupport::CaseName());

TEST(SeriesCurves, ReadsContourSharesAndRefusesBadOnes)
{
    // Spaces around a share are ignored, but an empty entry between two commas is an error and is
    // not skipped.
    EXPECT_EQ(CurveRequest::contoursFromString("50,90"), (std::vector<double>{50, 90}));
    EXPECT_EQ(CurveRequest::contoursFromString(" 97.5 "), (std::vector<double>{97.5}));
    QString error;
    EXPECT_FALSE(CurveRequest::contoursFromString("50,,90", &error));
    EXPECT_TRUE(error.contains(QStringLiteral("share")));
    // The error argument may be left out, on failure too.
    EXPECT_FALSE(CurveRequest::contoursFromString("100"));
    EXPECT_FALSE(CurveRequest::contoursFromString("90,90", &error));
    EXPECT_TRUE(error.contains(QStringLiteral("twice")));
}

TEST(SeriesCurves, PanelChoicesMakeTheRequestAndShowItAgain)
{
    CurveChoices choices;
    choices.contours = true;
    choices.shares = QStringLiteral("90, 50");
    choices.bandwidth = 0.4;
    choices.samples = true;
    choices.level = 99.0;
    const std::optional<CurveRequest> request = choices.request();
    ASSERT_TRUE(request);
    // The shares keep the order in which they were typed, 90 before 50; the text made from the
    // request further down depends on that.
    EXPECT_EQ(request->contours, (std::vector<double>{90, 50}));
    EXPECT_EQ(request->bandwidth, 0.4);
    // The one level serves whichever regions are switched on, here the samples alone.
    EXPECT_EQ(request->regions, (std::vector<RegionRequest>{{RegionKind::Samples, 99.0}}));
    const CurveChoices shown = CurveChoices::of(*request);
    EXPECT_TRUE(shown.contours);
    EXPECT_EQ(shown.shares, QStringLiteral("90, 50"));
    EXPECT_FALSE(shown.mean);
    EXPECT_TRUE(shown.samples);
    EXPECT_EQ(shown.level, 99.0);
    // Going through the panel and back must lose nothing, or showing a request and applying it
    // unchanged would alter the drawing.
    EXPECT_EQ(shown.request(), request);

    // Contours off: their shares are not read, and nothing is drawn.
    choices = CurveChoices{};
    choices.shares = QStringLiteral("bad");
    ASSERT_TRUE(choices.request());
    EXPECT_TRUE(choices.request()->isEmpty());
    // The same text that was ignored a moment ago is now read and refused, and the message quotes
    // it.
    choices.contours = true;
    QString error;
    EXPECT_FALSE(choices.request(&error));
    EXPECT_TRUE(error.contains(QStringLiteral("\"bad\""))) << error.toStdString();
}

} // namespace
