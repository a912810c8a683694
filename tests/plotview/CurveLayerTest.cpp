// SPDX-License-Identifier: GPL-3.0-or-later
#include "plotview/CurveLayer.h"
#include "../analysis/LogisticNormal.h"
#include "PlotFixture.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <poppler-qt6.h>

namespace {

const QString kImages = QStringLiteral(CORVANE_TEST_DATA "/images/");

/// Gives serie count points drawn from population, placed by their components only (the
/// fixture's points have no symbol size, so they draw nothing and the curves show alone).
void fill(Controller &serie, const LogisticNormal &population, std::size_t count,
          std::uint64_t seed)
{
    for (const IlrPoint &z : population.draw(count, seed)) {
        const Parts p = Ilr::inverse(z);
        auto *point = new DataPoint;
        point->setTop(DecimalNumber::fromFloat(float(100.0 * p.top)));
        point->setLeft(DecimalNumber::fromFloat(float(100.0 * p.left)));
        point->setRight(DecimalNumber::fromFloat(float(100.0 * p.right)));
        serie.dataArray().push_back(point);
    }
}

CurveRequest everyCurve()
{
    CurveRequest request;
    request.contours = {50.0, 90.0};
    request.regions = {{RegionKind::Mean, 95.0}, {RegionKind::Samples, 95.0}};
    return request;
}

/// Two series of known populations with contours and both regions.
struct CurvesPlot : PlotFixture
{
    CurvesPlot()
    {
        Controller::Snapshot shown;
        shown.isDrawned = 1;
        Controller &a = addSerie({}, Color::deviceRGB(0.8f, 0.1f, 0.1f), shown, "a");
        fill(a, LogisticNormal{0.3, -0.2, 0.36, 0.12, 0.25}, 3000, 11);
        a.setCurveRequest(everyCurve());
        Controller &b = addSerie({}, Color::deviceRGB(0.1f, 0.2f, 0.8f), shown, "b");
        fill(b, LogisticNormal{-1.2, 1.0, 0.16, -0.04, 0.09}, 800, 12);
        b.setCurveRequest(everyCurve());
    }
};

/// Compares image with the reference PNG name, allowing colourTolerance per channel and
/// budget (a share of the pixels) beyond it. On failure the actual image and a map of the
/// differing pixels are written to the working folder. CORVANE_UPDATE_IMAGES=1 writes the
/// reference instead.
void expectLooksLike(const QImage &actual, const QString &name, int colourTolerance, double budget)
{
    const QString path = kImages + name;
    if (qEnvironmentVariableIntValue("CORVANE_UPDATE_IMAGES") == 1) {
        ASSERT_TRUE(actual.save(path));
        return;
    }
    const QImage reference = QImage(path).convertToFormat(QImage::Format_ARGB32);
    ASSERT_FALSE(reference.isNull()) << "no reference image " << path.toStdString();
    const QImage image = actual.convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(image.size(), reference.size());
    QImage diff(image.size(), QImage::Format_ARGB32);
    diff.fill(Qt::white);
    int differing = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb a = image.pixel(x, y), r = reference.pixel(x, y);
            const int d =
                std::max({std::abs(qRed(a) - qRed(r)), std::abs(qGreen(a) - qGreen(r)),
                          std::abs(qBlue(a) - qBlue(r)), std::abs(qAlpha(a) - qAlpha(r))});
            if (d > colourTolerance) {
                ++differing;
                diff.setPixel(x, y, qRgb(255, 0, 0));
            }
        }
    const double share = double(differing) / (double(image.width()) * image.height());
    if (share > budget) {
        const QString stem = QFileInfo(name).completeBaseName();
        image.save(stem + QStringLiteral("_actual.png"));
        diff.save(stem + QStringLiteral("_diff.png"));
        ADD_FAILURE() << differing << " pixels differ from " << path.toStdString() << "; see "
                      << QDir::current().filePath(stem + "_actual.png").toStdString() << " and "
                      << QDir::current().filePath(stem + "_diff.png").toStdString();
    }
}

TEST(CurveLayer, ScreenImageMatchesItsReference)
{
    CurvesPlot plot;
    expectLooksLike(plot.image(true), QStringLiteral("curves_screen.png"), 24, 0.002);
}

TEST(CurveLayer, PDFHoldsTheCurvesAsVectorsAndLooksLikeTheScreen)
{
    CurvesPlot plot;
    const QByteArray pdf = plot.canvas.plotPDF();
    EXPECT_FALSE(pdf.contains("/Subtype /Image"));
    auto document = Poppler::Document::loadFromData(pdf);
    ASSERT_TRUE(document);
    document->setRenderHint(Poppler::Document::Antialiasing);
    document->setRenderHint(Poppler::Document::TextAntialiasing);
    QImage raster = document->page(0)->renderToImage(72, 72);
    ASSERT_EQ(raster.size(), QSize(340, 340));
    // Poppler's antialiasing is not Qt's: more pixels may differ a little, none by much.
    expectLooksLike(raster, QStringLiteral("curves_screen.png"), 96, 0.02);
    // The labels are text of the page.
    const QString text = document->page(0)->text(QRectF());
    EXPECT_TRUE(text.contains(QStringLiteral("50 %"))) << text.toStdString();
}

TEST(CurveLayer, SVGDrawsRegionsDashedAndContoursSolid)
{
    CurvesPlot plot;
    const QByteArray svg = plot.canvas.plotSVG();
    EXPECT_TRUE(svg.contains("stroke-dasharray")) << "the regions";
    EXPECT_GE(svg.count("<path"), 8);
}

TEST(CurveLayer, IsDrawnAfterTheGridAndBeforeTheLinksInTheSeriesColour)
{
    CurvesPlot plot;
    for (DataPoint *point : plot.fileArray()[0]->dataArray())
        delete point;
    plot.fileArray()[0]->dataArray().clear();
    plot.fileArray()[0]->setCurveRequest({});
    Matrix grid;
    grid.setCellTags({0, 1});
    grid.selectCellWithTag(1);
    plot.canvas.toggleDrawGrid(grid);
    const std::unique_ptr<RecordingDevice> device = plot.record();
    const QColor blue = Color::deviceRGB(0.1f, 0.2f, 0.8f).toQColor();
    std::vector<int> kinds; // 0 other, 1 solid curve, 2 dashed curve
    for (const RecordingDevice::Shape &shape : device->shapes()) {
        if (shape.pen.color() != blue)
            continue;
        EXPECT_EQ(shape.pen.widthF(), 1.0);
        kinds.push_back(shape.pen.style() == Qt::SolidLine ? 1 : 2);
    }
    // 50 % and 90 % solid, then the mean's and the samples' regions dashed.
    EXPECT_EQ(kinds, (std::vector<int>{1, 1, 2, 2}));
}

TEST(CurveLayer, AHiddenSeriesOrOneWithoutARequestDrawsNoCurves)
{
    const auto hide = [](Controller &serie) {
        Controller::Snapshot hidden = serie.snapshot();
        hidden.isDrawned = 0;
        serie.setSnapshot(hidden);
    };
    CurvesPlot plot;
    const QImage before = plot.image();
    hide(*plot.fileArray()[0]);
    plot.fileArray()[1]->setCurveRequest({});
    const QImage after = plot.image();
    CurvesPlot bare;
    hide(*bare.fileArray()[0]);
    bare.fileArray()[0]->setCurveRequest({});
    bare.fileArray()[1]->setCurveRequest({});
    EXPECT_NE(after, before);
    EXPECT_EQ(after, bare.image());
}

TEST(CurveLayer, CurvesAreRemadeOnlyWhenThePointsOrTheRequestChange)
{
    CurvesPlot plot;
    Controller &a = *plot.fileArray()[0];
    const std::shared_ptr<const SeriesCurves> first = plot.canvas.curveLayer().curvesFor(a);
    EXPECT_EQ(plot.canvas.curveLayer().curvesFor(a), first);
    // An edit in place is known by the series' count of them.
    a.dataArray()[5]->setTop(DecimalNumber::fromFloat(1.0f));
    a.noteCompositionEdit();
    const std::shared_ptr<const SeriesCurves> edited = plot.canvas.curveLayer().curvesFor(a);
    EXPECT_NE(edited, first);
    // Points that leave the list change it, whichever they are.
    DataPoint *last = a.dataArray().back();
    a.dataArray().pop_back();
    const std::shared_ptr<const SeriesCurves> fewer = plot.canvas.curveLayer().curvesFor(a);
    EXPECT_NE(fewer, edited);
    a.dataArray().push_back(last);
    EXPECT_NE(plot.canvas.curveLayer().curvesFor(a), fewer);
    CurveRequest other = a.curveRequest();
    other.bandwidth = 0.5;
    a.setCurveRequest(other);
    EXPECT_NE(plot.canvas.curveLayer().curvesFor(a), edited);
}

TEST(CurveLayer, InTheBackgroundTheWindowGetsTheCurvesWhenReady)
{
    CurvesPlot plot;
    CurveLayer &layer = plot.canvas.curveLayer();
    int readies = 0;
    layer.setComputesInBackground([&readies] { ++readies; });
    Controller &a = *plot.fileArray()[0];
    EXPECT_FALSE(layer.curvesFor(a)) << "nothing before the first curves are made";
    EXPECT_TRUE(layer.isComputing());
    QElapsedTimer timer;
    timer.start();
    while (readies == 0 && timer.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_GT(readies, 0);
    const std::shared_ptr<const SeriesCurves> made = layer.curvesFor(a);
    ASSERT_TRUE(made);
    EXPECT_FALSE(layer.isComputing());
    const SeriesCurves direct = Curves::compute(CurveLayer::samplesOf(a), a.curveRequest());
    ASSERT_EQ(made->levels.size(), direct.levels.size());
    EXPECT_EQ(made->levels[0].curves[0].size(), direct.levels[0].curves[0].size());

    // While newer curves are made the last ones stay shown.
    a.dataArray()[0]->setTop(DecimalNumber::fromFloat(2.0f));
    a.noteCompositionEdit();
    EXPECT_EQ(layer.curvesFor(a), made);
    while (layer.isComputing() && timer.elapsed() < 30000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        layer.curvesFor(a);
    }
    EXPECT_NE(layer.curvesFor(a), made);
}

TEST(CurveLayer, ANewRequestForTheSamePointsGivesWhatMakingThemAfreshGives)
{
    CurvesPlot plot;
    Controller &a = *plot.fileArray()[0];
    CurveLayer &layer = plot.canvas.curveLayer();
    layer.curvesFor(a);
    CurveRequest other;
    other.contours = {75.0};
    other.regions = {{RegionKind::Samples, 99.0}};
    a.setCurveRequest(other);
    const std::shared_ptr<const SeriesCurves> reused = layer.curvesFor(a);
    const SeriesCurves fresh = Curves::compute(CurveLayer::samplesOf(a), other);
    ASSERT_EQ(reused->levels.size(), 2u);
    ASSERT_EQ(fresh.levels.size(), 2u);
    for (std::size_t l = 0; l < 2; ++l) {
        ASSERT_EQ(reused->levels[l].curves.size(), fresh.levels[l].curves.size());
        const std::vector<Parts> &r = reused->levels[l].curves[0], &f = fresh.levels[l].curves[0];
        ASSERT_EQ(r.size(), f.size());
        EXPECT_EQ(r[0].top, f[0].top);
        EXPECT_EQ(r.back().right, f.back().right);
    }
    // In the background a new request for the same points comes back too.
    layer.setComputesInBackground([] {});
    other.contours = {60.0};
    a.setCurveRequest(other);
    layer.curvesFor(a);
    QElapsedTimer timer;
    timer.start();
    while (layer.isComputing() && timer.elapsed() < 30000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        layer.curvesFor(a);
    }
    ASSERT_EQ(layer.curvesFor(a)->levels.size(), 2u);
    EXPECT_EQ(layer.curvesFor(a)->levels[0].percent, 60.0);
}

/// Whether two sets of curves have the same levels and the very same vertices.
void expectSameCurves(const SeriesCurves &actual, const SeriesCurves &expected)
{
    EXPECT_EQ(actual.used, expected.used);
    EXPECT_EQ(actual.leftOut, expected.leftOut);
    ASSERT_EQ(actual.levels.size(), expected.levels.size());
    for (std::size_t l = 0; l < actual.levels.size(); ++l) {
        const LevelCurves &a = actual.levels[l], &e = expected.levels[l];
        EXPECT_EQ(a.name(), e.name());
        ASSERT_EQ(a.curves.size(), e.curves.size()) << e.name().toStdString();
        for (std::size_t c = 0; c < a.curves.size(); ++c) {
            ASSERT_EQ(a.curves[c].size(), e.curves[c].size());
            for (std::size_t v = 0; v < a.curves[c].size(); ++v)
                ASSERT_TRUE(a.curves[c][v].top == e.curves[c][v].top &&
                            a.curves[c][v].left == e.curves[c][v].left &&
                            a.curves[c][v].right == e.curves[c][v].right)
                    << e.name().toStdString() << " curve " << c << " vertex " << v;
        }
    }
}

/// Turns of the event loop, the canvas asking for serie's curves before and after each, as its
/// passes do, until the layer has nothing under way.
std::shared_ptr<const SeriesCurves> settle(CurveLayer &layer, const Controller &serie)
{
    QElapsedTimer timer;
    timer.start();
    layer.curvesFor(serie);
    while (layer.isComputing() && timer.elapsed() < 30000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        layer.curvesFor(serie);
    }
    return layer.curvesFor(serie);
}

// In the background the components are copied a part at each turn of the event loop; the
// curves are those made at once, and a change of the points half way gives those of the
// points as they are then.
TEST(CurveLayer, InTheBackgroundPointsCopiedAPartAtATurnGiveTheSameCurves)
{
    CurvesPlot plot;
    CurveLayer &layer = plot.canvas.curveLayer();
    layer.setComputesInBackground([] {});
    layer.setPointsPerTurn(7);
    Controller &a = *plot.fileArray()[0];
    a.dataArray()[17]->setRight(DecimalNumber());
    EXPECT_FALSE(layer.curvesFor(a));
    EXPECT_TRUE(layer.isComputing());
    const std::shared_ptr<const SeriesCurves> made = settle(layer, a);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->leftOut, 1u);
    expectSameCurves(*made, Curves::compute(CurveLayer::samplesOf(a), a.curveRequest()));

    // Half way through the copy, a point edited and another request: both are those drawn.
    a.dataArray()[2000]->setTop(DecimalNumber::fromFloat(90.0f));
    a.noteCompositionEdit();
    EXPECT_EQ(layer.curvesFor(a), made);
    for (int turn = 0; turn < 20; ++turn)
        QCoreApplication::processEvents();
    ASSERT_TRUE(layer.isComputing());
    // A point whose components are already copied.
    a.dataArray()[3]->setLeft(DecimalNumber::fromFloat(0.5f));
    a.noteCompositionEdit();
    CurveRequest other = a.curveRequest();
    other.contours = {75.0};
    a.setCurveRequest(other);
    EXPECT_EQ(layer.curvesFor(a), made);
    const std::shared_ptr<const SeriesCurves> edited = settle(layer, a);
    ASSERT_NE(edited, made);
    expectSameCurves(*edited, Curves::compute(CurveLayer::samplesOf(a), other));

    // Points released half way: the copy never reads them (the sanitizer build would see it).
    a.dataArray()[4]->setTop(DecimalNumber::fromFloat(70.0f));
    a.noteCompositionEdit();
    layer.curvesFor(a);
    for (int turn = 0; turn < 20; ++turn)
        QCoreApplication::processEvents();
    ASSERT_TRUE(layer.isComputing());
    for (int i = 0; i < 1000; ++i) {
        delete a.dataArray().back();
        a.dataArray().pop_back();
    }
    for (int turn = 0; turn < 5; ++turn)
        QCoreApplication::processEvents();
    expectSameCurves(*settle(layer, a), Curves::compute(CurveLayer::samplesOf(a), other));
}

// A change undone before its curves are ready: what they would have shown comes too late and
// is never drawn, and the curves shown stay those of the series as it is.
TEST(CurveLayer, CurvesOfAChangeUndoneInTheMeantimeAreNeverShown)
{
    CurvesPlot plot;
    CurveLayer &layer = plot.canvas.curveLayer();
    layer.setComputesInBackground([] {});
    Controller &a = *plot.fileArray()[0];
    const std::shared_ptr<const SeriesCurves> made = settle(layer, a);
    ASSERT_TRUE(made);
    const CurveRequest asked = a.curveRequest();
    CurveRequest other = asked;
    other.contours = {30.0};
    a.setCurveRequest(other);
    EXPECT_EQ(layer.curvesFor(a), made);
    EXPECT_TRUE(layer.isComputing());
    a.setCurveRequest(asked);
    EXPECT_EQ(layer.curvesFor(a), made);
    EXPECT_FALSE(layer.isComputing());
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    EXPECT_EQ(layer.curvesFor(a), made);
    EXPECT_FALSE(layer.isComputing());
}

// A series taken out of the document, its points released, while its components are being
// copied: the copy ends without reading them (the sanitizer build would see it).
TEST(CurveLayer, ASeriesGoneHalfWayThroughItsCopyIsNoFault)
{
    CurvesPlot plot;
    CurveLayer &layer = plot.canvas.curveLayer();
    int readies = 0;
    layer.setComputesInBackground([&readies] { ++readies; });
    layer.setPointsPerTurn(5);
    layer.curvesFor(*plot.fileArray()[0]);
    for (int turn = 0; turn < 10; ++turn)
        QCoreApplication::processEvents();
    ASSERT_TRUE(layer.isComputing());
    plot.removeSerie(0);
    for (int turn = 0; turn < 10; ++turn)
        QCoreApplication::processEvents();
    EXPECT_FALSE(layer.isComputing());
    EXPECT_EQ(readies, 0);
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    EXPECT_EQ(readies, 0);
}

TEST(CurveLayer, AnExportDrawsTheCurvesOfThePointsAsTheyAreWhileTheWorkerIsBusy)
{
    CurvesPlot background, direct;
    background.canvas.curveLayer().setComputesInBackground([] {});
    // The screen has nothing to show yet; the PDF is drawn with the curves, as without a worker.
    EXPECT_FALSE(background.canvas.curveLayer().curvesFor(*background.fileArray()[0]));
    EXPECT_EQ(background.canvas.plotSVG(), direct.canvas.plotSVG());
    EXPECT_TRUE(background.canvas.curveLayer().curvesFor(*background.fileArray()[0]));
    EXPECT_FALSE(background.canvas.curveLayer().isComputing());
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
}

TEST(CurveLayer, ALayerGoneBeforeItsWorkerEndsIsNoFault)
{
    int readies = 0;
    {
        CurvesPlot plot;
        plot.canvas.curveLayer().setComputesInBackground([&readies] { ++readies; });
        plot.canvas.curveLayer().curvesFor(*plot.fileArray()[0]);
    }
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    EXPECT_EQ(readies, 0);
}

TEST(CurveLayer, PlacesACompositionWhereAPointOfItIsPlaced)
{
    DataPoint point;
    point.setTop(DecimalNumber::fromFloat(20.0f));
    point.setLeft(DecimalNumber::fromFloat(30.0f));
    point.setRight(DecimalNumber::fromFloat(50.0f));
    point.setViewRatio(2.0f);
    point.calculateRect();
    const QPointF at = CurveLayer::canvasPoint(Parts{0.2, 0.3, 0.5}, 2.0f);
    EXPECT_NEAR(at.x(), point.Xlocation(), 1e-3);
    EXPECT_NEAR(at.y(), point.Ylocation(), 1e-3);
}

} // namespace
