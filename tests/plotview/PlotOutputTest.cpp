#include "PlotFixture.h"
#include "TestSupport.h"
#include "platform/Pasteboard.h"
#include "platform/PrintPanel.h"
#include "plotview/PDFImageRep.h"

#include <QBuffer>
#include <QFile>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <poppler-qt6.h>

namespace {

const QString kBlank = QStringLiteral(CORVANE_BUILD_SHARE "/Earth Sciences/Blank/Blank.pdf");

QByteArray pageWithText(const QString &text)
{
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setResolution(72);
    writer.setPageMargins(QMarginsF());
    writer.setPageSize(QPageSize(QSizeF(340, 340), QPageSize::Point, {}, QPageSize::ExactMatch));
    QPainter painter(&writer);
    QFont font(PDFView::legendFontFamily());
    font.setPixelSize(20);
    painter.setFont(font);
    painter.drawText(QPointF(40, 40), text);
    painter.drawLine(QPointF(10, 300), QPointF(330, 300));
    painter.end();
    return data;
}

using TestSupport::writeFile;

TEST(PDFView, TemplateChangesOnlyForAFileThatIsAPDF)
{
    QTemporaryDir dir;
    PlotFixture plot;
    const unsigned requests = plot.canvas.displayRequests();
    EXPECT_EQ(plot.canvas.changePDFImage(kBlank), TemplateChange::Changed);
    const PDFImageRep *blank = plot.canvas.PDFRepImage();
    ASSERT_NE(blank, nullptr);
    EXPECT_EQ(plot.canvas.changePDFImage(dir.filePath("missing.pdf")), TemplateChange::Unreadable);
    EXPECT_EQ(plot.canvas.changePDFImage(dir.path()), TemplateChange::Unreadable);
    EXPECT_EQ(plot.canvas.changePDFImage(writeFile(dir, "notes.pdf", "Sample\tTop\n")),
              TemplateChange::NotPDF);
    EXPECT_EQ(plot.canvas.PDFRepImage(), blank) << "the template stays as it was";
    EXPECT_EQ(plot.canvas.displayRequests(), requests + 4);
}

struct HeaderOffsetCase
{
    const char *name;
    int junk; // bytes before "%PDF-"
    TemplateChange change;
};
class TemplateHeaderOffset : public testing::TestWithParam<HeaderOffsetCase>
{
};

// PDF readers look for the header within the first 1,024 bytes, and so does the template loader.
TEST_P(TemplateHeaderOffset, HeaderWithinTheFirstKilobyteIsAPDF)
{
    QFile blank(kBlank);
    ASSERT_TRUE(blank.open(QIODevice::ReadOnly));
    const QByteArray pdf = QByteArray(GetParam().junk, ' ') + blank.readAll();
    QTemporaryDir dir;
    PlotFixture plot;
    EXPECT_EQ(plot.canvas.changePDFImage(writeFile(dir, "offset.pdf", pdf)), GetParam().change);
    EXPECT_EQ(plot.canvas.PDFRepImage() != nullptr, GetParam().change == TemplateChange::Changed);
}

INSTANTIATE_TEST_SUITE_P(
    PDFView, TemplateHeaderOffset,
    testing::Values(HeaderOffsetCase{"AtTheStart", 0, TemplateChange::Changed},
                    HeaderOffsetCase{"AfterALine", 17, TemplateChange::Changed},
                    HeaderOffsetCase{"EndingAtByte1024", 1019, TemplateChange::Changed},
                    HeaderOffsetCase{"PastTheFirstKilobyte", 1020, TemplateChange::NotPDF}),
    [](const auto &info) { return std::string(info.param.name); });

// What a user is told of a file that is no template: a damaged or encrypted PDF is not "not a
// PDF", and a folder is not a missing file.
TEST(PDFView, TemplateRefusalsSayWhatIsWrong)
{
    QTemporaryDir dir;
    const QByteArray blank = [] {
        QFile file(kBlank);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    ASSERT_FALSE(blank.isEmpty());
    const QByteArray noPages = "%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
                               "2 0 obj << /Type /Pages /Kids [] /Count 0 >> endobj\n"
                               "trailer << /Root 1 0 R >>\n%%EOF\n";
    const struct
    {
        QString path;
        TemplateChange change;
        const char *reason;
    } cases[] = {
        {dir.filePath("missing.pdf"), TemplateChange::Unreadable, "no such file"},
        {dir.path(), TemplateChange::Unreadable, "it is a folder, not a file"},
        {"/dev/zero", TemplateChange::Unreadable, "it is a device, not a file or a pipe"},
        {writeFile(dir, "empty.pdf", ""), TemplateChange::NotPDF, "the file is empty"},
        {writeFile(dir, "notes.pdf", "Sample\tTop\n"), TemplateChange::NotPDF, "it is not a PDF"},
        {writeFile(dir, "cut.pdf", blank.left(blank.size() / 3)), TemplateChange::NotPDF,
         "the PDF is damaged"},
        {writeFile(dir, "none.pdf", noPages), TemplateChange::NotPDF, "the PDF has no pages"},
        {QStringLiteral(CORVANE_TEST_DATA "/encrypted_with_password.pdf"), TemplateChange::NotPDF,
         "the PDF is encrypted"},
    };
    PlotFixture plot;
    for (const auto &c : cases) {
        QString reason;
        EXPECT_EQ(plot.canvas.changePDFImage(c.path, &reason), c.change) << c.path.toStdString();
        EXPECT_TRUE(reason.contains("\"" + c.path + "\"")) << reason.toStdString();
        EXPECT_TRUE(reason.contains(QString::fromLatin1(c.reason))) << reason.toStdString();
    }
    QString reason = QStringLiteral("stale");
    EXPECT_EQ(plot.canvas.changePDFImage(kBlank, &reason), TemplateChange::Changed);
    EXPECT_TRUE(reason.isEmpty());
}

TEST(PDFView, WithATemplateThePlainTriangleIsNotDrawn)
{
    QTemporaryDir dir;
    PlotFixture plot;
    View empty(Rect{0, 0, 340, 340});
    ASSERT_EQ(plot.canvas.changePDFImage(
                  writeFile(dir, "empty.pdf", empty.dataWithPDFInsideRect(empty.bounds()))),
              TemplateChange::Changed);
    EXPECT_TRUE(plot.record()->shapes().empty());
    plot.canvas.setPDFRepImage(nullptr);
    EXPECT_EQ(plot.record()->shapes().size(), 1u);
}

TEST(PDFView, SetPDFRepImageKeepsACopyAndAsksForNoRedraw)
{
    auto rep = PDFImageRep::imageRepWithContentsOfFile(kBlank);
    ASSERT_TRUE(rep);
    PlotFixture plot;
    const unsigned requests = plot.canvas.displayRequests();
    plot.canvas.setPDFRepImage(rep.get());
    rep.reset();
    ASSERT_NE(plot.canvas.PDFRepImage(), nullptr);
    EXPECT_EQ(plot.canvas.displayRequests(), requests);
    EXPECT_EQ(plot.canvas.PDFRepImage()->pageSize(), (Size{340, 340}));
}

TEST(PDFView, PlotPDFKeepsTheTemplateAsVectors)
{
    auto rep = PDFImageRep::imageRepWithData(pageWithText("Quartz"));
    ASSERT_TRUE(rep);
    PlotFixture plot;
    plot.canvas.setPDFRepImage(rep.get());
    const QByteArray pdf = plot.canvas.plotPDF();
    EXPECT_FALSE(pdf.contains("/Subtype /Image")) << "no picture of the template";
    const auto document = Poppler::Document::loadFromData(pdf);
    ASSERT_TRUE(document);
    ASSERT_EQ(document->numPages(), 1);
    const auto page = document->page(0);
    EXPECT_EQ(page->pageSizeF(), QSizeF(340, 340));
    // The template's glyphs arrive as outlines: still vectors, drawn where the text was.
    document->setRenderHint(Poppler::Document::IgnorePaperColor);
    const QImage raster = page->renderToImage(144, 144);
    int ink = 0;
    for (int y = 2 * 25; y < 2 * 42; ++y)
        for (int x = 2 * 40; x < 2 * 100; ++x)
            ink += qAlpha(raster.pixel(x, y)) > 128;
    EXPECT_GT(ink, 200);
}

TEST(PDFView, ScreenShowsTheTemplateRaster)
{
    PlotFixture plot(680, 680);
    ASSERT_EQ(plot.canvas.changePDFImage(kBlank), TemplateChange::Changed);
    const QImage image = plot.image();
    // Half-way along the base of the Blank triangle (y 97, stretched to 194).
    int ink = 0;
    for (int y = 680 - 197; y < 680 - 191; ++y)
        ink = std::max(ink, inkAt(image, 330, y));
    EXPECT_GT(ink, 100);
}

TEST(PDFView, CopyPutsThePlotPDFAloneOnTheGeneralPasteboard)
{
    PlotFixture plot;
    Controller::Snapshot shown;
    shown.isDrawned = 1;
    plot.addSerie({{100, 120}}, Color::deviceRGB(0, 0, 1), shown);
    Pasteboard &pasteboard = Pasteboard::generalPasteboard();
    pasteboard.declareTypes({"text/plain"}, nullptr);
    pasteboard.setData("old", "text/plain");
    plot.canvas.cut();
    EXPECT_EQ(pasteboard.types(), QStringList{Pasteboard::PDFType});
    EXPECT_EQ(pasteboard.owner(), &plot.canvas);
    EXPECT_TRUE(pasteboard.dataForType("text/plain").isEmpty());
    const auto rep = PDFImageRep::imageRepWithData(pasteboard.dataForType(Pasteboard::PDFType));
    ASSERT_TRUE(rep);
    EXPECT_EQ(rep->pageSize(), (Size{340, 340}));
    EXPECT_EQ(qAlpha(rep->rasterOfSize(QSize(340, 340)).pixel(200, 10)), 0);
    EXPECT_EQ(plot.fileArray().front()->dataArray().size(), 1u);
}

struct ScriptedPrintPanel : PrintPanel
{
    bool runPrint(const QString &, Size contentSize, const RenderContent &render) override
    {
        size = contentSize;
        page = QImage(680, 680, QImage::Format_ARGB32_Premultiplied);
        page.fill(Qt::transparent);
        QPainter painter(&page);
        render(painter, QRectF(0, 0, 680, 680));
        return true;
    }
    Size size;
    QImage page;
};

TEST(PDFView, PrintDrawsTheOutputPassIntoThePrintersPainter)
{
    ScriptedPrintPanel panel;
    PrintPanel::setSharedPrintPanel(&panel);
    static QStringList log;
    log.clear();
    const auto previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext &, const QString &message) { log << message; });
    PlotFixture plot;
    EXPECT_TRUE(plot.canvas.print());
    qInstallMessageHandler(previous);
    PrintPanel::setSharedPrintPanel(nullptr);
    EXPECT_TRUE(log.contains("Printing..."));
    EXPECT_EQ(panel.size, (Size{340, 340}));
    EXPECT_EQ(qAlpha(panel.page.pixel(5, 5)), 0) << "no background in print";
    int ink = 0; // the base of the triangle at y 97, printed twice as large
    for (int y = 680 - 197; y < 680 - 191; ++y)
        ink = std::max(ink, inkAt(panel.page, 330, y));
    EXPECT_GT(ink, 100);
}

} // namespace

// A title read from a file name with \x01 in it, or a UTF-16 file read as Latin-1, made the SVG
// ill-formed: every user string in it must be valid XML.
TEST(PDFView, SvgOfHostileTitlesAndColumnNamesIsWellFormedXml)
{
    PlotFixture plot;
    Controller::Snapshot gradient;
    gradient.isDrawned = 1;
    gradient.hasGradient = true;
    const QString title = QString::fromLatin1("\xff\xfe" "B\0a\0s\0a\0l\0t\0", 14) + "\x01<&>";
    Controller &serie = plot.addSerie({{100, 120}, {150, 150}}, Color::deviceRGB(1, 0, 0),
                                      gradient, title);
    serie.columnNames()[1] = QString("Age\x1f") + QChar(0xD800);
    const QByteArray svg = plot.canvas.plotSVG();

    QXmlStreamReader reader(svg);
    QString texts;
    while (!reader.atEnd())
        if (reader.readNext() == QXmlStreamReader::StartElement && reader.name() == u"text")
            texts += reader.readElementText();
    EXPECT_FALSE(reader.hasError()) << reader.errorString().toStdString();
    EXPECT_TRUE(texts.contains("<&>")) << texts.toStdString();
    EXPECT_TRUE(texts.contains("Age")) << texts.toStdString();
    EXPECT_FALSE(texts.contains(QChar(1)));
}
