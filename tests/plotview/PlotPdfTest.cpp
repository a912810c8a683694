// SPDX-License-Identifier: GPL-3.0-or-later
// The plot PDF, whose links and symbols our own code writes into the page: it must look as the
// same pass drawn through Qt's PDF writer alone, stay a valid PDF, and fail when its output does.
#include "PlotFixture.h"
#include "TestSupport.h"
#include "plotview/PDFImageRep.h"

#include <QBuffer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <poppler-qt6.h>

#include <random>
#include <vector>

// Named: the tests of this folder are compiled together, a few files to a unit.
namespace PlotPdfChecks {

const QString kBlank =
    TestSupport::buildShare() + QStringLiteral("/Earth Sciences/Blank/Blank.pdf");

QImage rendered(const QByteArray &pdf, double dpi)
{
    const auto document = Poppler::Document::loadFromData(pdf);
    if (!document || document->numPages() != 1)
        return {};
    document->setRenderHint(Poppler::Document::Antialiasing);
    document->setRenderHint(Poppler::Document::IgnorePaperColor);
    return document->page(0)->renderToImage(dpi, dpi).convertToFormat(
        QImage::Format_ARGB32_Premultiplied);
}

/// Pixels whose channels differ by more than a faint edge's shade.
int differingPixels(const QImage &a, const QImage &b)
{
    if (a.size() != b.size())
        return -1;
    int differing = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto *p = reinterpret_cast<const QRgb *>(a.constScanLine(y));
        const auto *q = reinterpret_cast<const QRgb *>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            const int d = std::max(
                {std::abs(qRed(p[x]) - qRed(q[x])), std::abs(qGreen(p[x]) - qGreen(q[x])),
                 std::abs(qBlue(p[x]) - qBlue(q[x])), std::abs(qAlpha(p[x]) - qAlpha(q[x]))});
            differing += d > 40;
        }
    }
    return differing;
}

int inkedPixels(const QImage &image)
{
    int inked = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            inked += qAlpha(image.pixel(x, y)) > 0;
    return inked;
}

/// A view that is not a point, among the points: Qt draws it, in its turn.
struct Badge : View
{
    explicit Badge(const Rect &frame) : View(frame) {}
    void drawRect(DrawContext &context, const Rect &) override
    {
        context.painter.fillRect(QRectF(0, 0, frame().width, frame().height), QColor(0, 160, 0));
    }
};

struct LookCase
{
    const char *name;
    int shape = 0;
    bool selected = false;
    float alpha = 1.0f;
    bool linked = false;
    bool gradient = false;
    bool grid = false;
    bool legend = true;
    bool blank = false; // the Blank template
    bool badge = false;
    float canvas = 340.0f;
    float sizeValue = 55.0f;
};

void PrintTo(const LookCase &c, std::ostream *out)
{
    *out << c.name;
}

class PlotPdfLook : public testing::TestWithParam<LookCase>
{
};

/// A plot of the case's look: 60 points of one series spread over the diagram.
struct LookPlot
{
    explicit LookPlot(const LookCase &c) : fixture(c.canvas, c.canvas)
    {
        Controller::Snapshot style;
        style.isDrawned = 1;
        style.isLinked = c.linked;
        style.selectedShape = c.shape;
        Controller &serie = fixture.addSerie({}, Color::deviceRGB(0.8f, 0.1f, 0.2f, c.alpha), style,
                                             QStringLiteral("Quartz"));
        std::mt19937 random(7);
        std::uniform_real_distribution<float> component(1.0f, 100.0f);
        Slider size;
        size.setMaxValue(300);
        size.setDoubleValue(c.sizeValue);
        for (int i = 0; i < 60; ++i) {
            const float along = float(i) / 60.0f;
            const Color color = c.gradient ? Color::deviceRGB(1.0f - along, 0.2f, along, c.alpha)
                                           : Color::deviceRGB(0.8f, 0.1f, 0.2f, c.alpha);
            DataPoint *point = fixture.placePoint(serie, component(random), component(random),
                                                  component(random), color);
            point->setFactor(size);
            point->setViewRatio(c.canvas / 340.0f);
            point->setShapeForPlot(c.shape);
            point->calculateRect();
            if (c.selected && i % 3 == 0)
                point->select();
            if (c.badge && i == 30)
                fixture.canvas.addSubview(&badge);
        }
        if (c.blank) {
            EXPECT_EQ(fixture.canvas.changePDFImage(kBlank), TemplateChange::Changed);
        }
        if (c.grid) {
            Matrix grid;
            grid.setCellTags({0, 1});
            grid.selectCellWithTag(1);
            fixture.canvas.toggleDrawGrid(grid);
        }
        if (!c.legend)
            fixture.canvas.toggleDrawLegend();
    }
    ~LookPlot() { badge.removeFromSuperview(); }

    PlotFixture fixture;
    Badge badge{Rect{150, 150, 30, 20}};
};

// The page our content writes is the page Qt's PDF writer makes of the same pass: the plot
// rendered from both is the same but for edges a hundredth of a point apart.
TEST_P(PlotPdfLook, IsThePageQtDrawsOfTheSamePass)
{
    const LookCase &c = GetParam();
    LookPlot plot(c);
    PDFView &canvas = plot.fixture.canvas;
    const QByteArray ours = canvas.plotPDF();
    const QByteArray qts = canvas.dataWithPDFInsideRect(canvas.bounds());
    const double dpi = 144.0 * 340.0 / c.canvas;
    const QImage expected = rendered(qts, dpi);
    const QImage actual = rendered(ours, dpi);
    ASSERT_FALSE(expected.isNull());
    ASSERT_FALSE(actual.isNull());
    ASSERT_GT(inkedPixels(expected), 2000) << "the plot shows its points";
    const int budget = expected.width() * expected.height() / 2000;
    const int differing = differingPixels(actual, expected);
    EXPECT_GE(differing, 0) << "the same page size";
    EXPECT_LE(differing, budget);
    if (differing > budget) {
        actual.save(QStringLiteral("PlotPdfLook-%1-ours.png").arg(c.name));
        expected.save(QStringLiteral("PlotPdfLook-%1-qt.png").arg(c.name));
        for (const auto &[suffix, pdf] : {std::pair("ours", ours), std::pair("qt", qts)}) {
            QFile file(QStringLiteral("PlotPdfLook-%1-%2.pdf").arg(c.name, suffix));
            if (file.open(QIODevice::WriteOnly))
                file.write(pdf);
        }
    }
    // A translucent colour stays translucent, and no symbol becomes a picture.
    EXPECT_FALSE(ours.contains("/Subtype /Image") && !c.blank);
}

INSTANTIATE_TEST_SUITE_P(
    PDFView, PlotPdfLook,
    testing::ValuesIn(std::vector<LookCase>{
        LookCase{"Square"}, LookCase{"Circle", 1}, LookCase{"Triangle", 2}, LookCase{"Diamond", 3},
        LookCase{"LeftHalfDiamond", 4}, LookCase{"RightHalfDiamond", 5}, LookCase{"Plus", 6},
        LookCase{"Times", 7}, LookCase{"SelectedSquares", 0, true},
        LookCase{"SelectedCircles", 1, true}, LookCase{"TranslucentSquares", 0, false, 0.5f},
        LookCase{"TranslucentHalfDiamonds", 4, true, 0.4f},
        LookCase{"Linked", 0, false, 1.0f, true},
        LookCase{"LinkedTranslucent", 1, false, 0.5f, true},
        LookCase{"LinkedGradientGridNoLegend", 2, false, 1.0f, true, true, true, false},
        LookCase{"OnTheBlankTemplate", 3, false, 1.0f, true, false, false, true, true},
        LookCase{"WithASubviewThatIsNoPoint", 1, false, 1.0f, false, false, false, true, false,
                 true},
        LookCase{"DoubleCanvas", 7, true, 1.0f, true, true, false, true, false, false, 680.0f},
        LookCase{"TinySquares", 0, false, 1.0f, false, false, false, true, false, false, 340.0f,
                 1.0f},
        // Qt's page sizes are whole points: our content flips about Qt's height.
        LookCase{"FractionalCanvas", 1, false, 1.0f, true, false, false, true, false, false,
                 340.6f}}),
    TestSupport::CaseName());

QString qpdf()
{
    return QStandardPaths::findExecutable(QStringLiteral("qpdf"));
}

// qpdf reads every object, the cross-reference table and each stream through its filters.
TEST(PDFView, PlotPdfIsAValidPdfToQpdf)
{
    if (qpdf().isEmpty())
        GTEST_SKIP() << "qpdf is not installed (scripts/install-deps)";
    QTemporaryDir dir;
    for (const LookCase &c :
         {LookCase{"Circles", 1, true, 0.5f, true, true, true},
          LookCase{"Template", 0, false, 1.0f, false, false, false, true, true, true}}) {
        SCOPED_TRACE(c.name);
        LookPlot plot(c);
        const QString path = TestSupport::writeFile(dir, QString::fromLatin1(c.name) + ".pdf",
                                                    plot.fixture.canvas.plotPDF());
        QProcess check;
        check.start(qpdf(), {QStringLiteral("--check"), path});
        ASSERT_TRUE(check.waitForFinished(30000));
        EXPECT_EQ(check.exitCode(), 0) << check.readAllStandardOutput().toStdString()
                                       << check.readAllStandardError().toStdString();
    }
}

/// An output that takes limit bytes, then refuses every write; it keeps how many bytes each
/// write brought.
class LimitedDevice : public QIODevice
{
public:
    explicit LimitedDevice(qint64 limit) : m_limit(limit) { open(QIODevice::WriteOnly); }
    std::vector<qint64> writes;
    qint64 taken = 0;

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *, qint64 length) override
    {
        if (taken + length > m_limit)
            return -1;
        taken += length;
        writes.push_back(length);
        return length;
    }

private:
    qint64 m_limit;
};

// The page of many symbols goes out in parts as it is made, never as one block of the whole; an
// output that stops taking bytes fails the PDF, wherever it stops.
TEST(PDFView, PlotPdfGoesOutInPartsAndFailsWithItsOutput)
{
    PlotFixture plot;
    Controller::Snapshot style;
    style.isDrawned = 1;
    style.isLinked = true;
    Controller &serie = plot.addSerie({}, Color::deviceRGB(0, 0, 1), style);
    std::mt19937 random(3);
    std::uniform_real_distribution<float> component(1.0f, 100.0f);
    for (int i = 0; i < 60000; ++i)
        plot.placePoint(serie, component(random), component(random), component(random),
                        Color::deviceRGB(float(i % 7) / 7.0f, 0, 1));
    LimitedDevice whole(qint64(1) << 40);
    ASSERT_TRUE(plot.canvas.writePlotPDF(whole));
    const qint64 largest = *std::max_element(whole.writes.begin(), whole.writes.end());
    EXPECT_GT(whole.taken, qint64(512) << 10);
    EXPECT_LT(largest * 4, whole.taken) << "no write holds most of the page";
    EXPECT_FALSE(rendered(
                     [&] {
                         QByteArray data;
                         QBuffer buffer(&data);
                         buffer.open(QIODevice::WriteOnly);
                         plot.canvas.writePlotPDF(buffer);
                         return data;
                     }(),
                     18)
                     .isNull());
    for (const qint64 limit : {qint64(0), qint64(100), whole.taken / 2, whole.taken - 1}) {
        LimitedDevice cut(limit);
        EXPECT_FALSE(plot.canvas.writePlotPDF(cut)) << "limit " << limit;
    }
}

} // namespace PlotPdfChecks
