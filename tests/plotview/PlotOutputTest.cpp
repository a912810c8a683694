// SPDX-License-Identifier: GPL-3.0-or-later
#include "PlotFixture.h"
#include "TestSupport.h"
#include "platform/Controls.h"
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
#include <vector>

namespace {

// Checks how a plot canvas takes a background template and what it puts out as PDF, SVG,
// pasteboard data, print and screen image. Each test builds a PlotFixture, usually gives its
// canvas a template by path or as a loaded PDFImageRep, then takes an output and examines its
// bytes, its recorded shapes or its pixels. The pixel tests render the PDF through poppler and
// compare it with the canvas's own image, or look for ink where a known line must lie. Small PDFs
// are built in memory, so their page size, text and fonts are known. The pasteboard, the shared
// print panel and Qt's message handler outlive a test; the print test puts the last two back.
const QString kBlank =
    TestSupport::buildShare() + QStringLiteral("/Earth Sciences/Blank/Blank.pdf");

QByteArray pageWithText(const QString &text)
{
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    // At 72 dots an inch one painter unit is one point, so the coordinates below are points from
    // the top left corner of the page.
    writer.setResolution(72);
    writer.setPageMargins(QMarginsF());
    // ExactMatch keeps the page at 340 by 340; a looser match may replace a size by a standard one
    // close to it.
    writer.setPageSize(QPageSize(QSizeF(340, 340), QPageSize::Point, {}, QPageSize::ExactMatch));
    QPainter painter(&writer);
    QFont font(PDFView::legendFontFamily());
    font.setPixelSize(20);
    painter.setFont(font);
    painter.drawText(QPointF(40, 40), text);
    painter.drawLine(QPointF(10, 300), QPointF(330, 300));
    // The writer finishes the PDF when the painter ends. Without this call the bytes would be
    // complete only once the destructors ran, after the return statement had used data.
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
    // Kept as a pointer, because the refusals below must leave this very object in place, not an
    // equal one loaded again.
    const PDFImageRep *blank = plot.canvas.PDFRepImage();
    ASSERT_NE(blank, nullptr);
    EXPECT_EQ(plot.canvas.changePDFImage(dir.filePath("missing.pdf")), TemplateChange::Unreadable);
    EXPECT_EQ(plot.canvas.changePDFImage(dir.path()), TemplateChange::Unreadable);
    EXPECT_EQ(plot.canvas.changePDFImage(writeFile(dir, "notes.pdf", "Sample\tTop\n")),
              TemplateChange::NotPDF);
    EXPECT_EQ(plot.canvas.PDFRepImage(), blank) << "the template stays as it was";
    // Four calls were made, one accepted and three refused, and the count must rise by four: a
    // refusal brings a redraw request too.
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
    // The spaces push the whole PDF down, so the offsets in its cross-reference table count from
    // the header and no longer from the first byte of the file. A loader that finds the header
    // must still cope with that.
    const QByteArray pdf = QByteArray(GetParam().junk, ' ') + blank.readAll();
    QTemporaryDir dir;
    PlotFixture plot;
    EXPECT_EQ(plot.canvas.changePDFImage(writeFile(dir, "offset.pdf", pdf)), GetParam().change);
    // The canvas starts without a template, so a refused file must leave the pointer null.
    EXPECT_EQ(plot.canvas.PDFRepImage() != nullptr, GetParam().change == TemplateChange::Changed);
}

// The header mark "%PDF-" is five bytes long. After 1019 bytes of junk it ends at byte 1024 and
// still counts; after 1020 it ends at byte 1025 and does not.
INSTANTIATE_TEST_SUITE_P(PDFView, TemplateHeaderOffset,
                         testing::ValuesIn(std::vector<HeaderOffsetCase>{
                             HeaderOffsetCase{"AtTheStart", 0, TemplateChange::Changed},
                             HeaderOffsetCase{"AfterALine", 17, TemplateChange::Changed},
                             HeaderOffsetCase{"EndingAtByte1024", 1019, TemplateChange::Changed},
                             HeaderOffsetCase{"PastTheFirstKilobyte", 1020,
                                              TemplateChange::NotPDF}}),
                         TestSupport::CaseName());

// What a user is told of a file that is no template: a damaged or encrypted PDF is not "not a
// PDF", and a folder is not a missing file.
TEST(PDFView, TemplateRefusalsSayWhatIsWrong)
{
    QTemporaryDir dir;
    // A gtest ASSERT cannot be used in a lambda that returns a value, so a failed open gives an
    // empty array, which the check below catches.
    const QByteArray blank = [] {
        QFile file(kBlank);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    ASSERT_FALSE(blank.isEmpty());
    // A catalog with an empty page tree. There is no cross-reference table, so a reader has to
    // find the objects by scanning before it can tell that there are no pages.
    const QByteArray noPages = "%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
                               "2 0 obj << /Type /Pages /Kids [] /Count 0 >> endobj\n"
                               "trailer << /Root 1 0 R >>\n%%EOF\n";
    // Each refusal is paired with a piece of its message. Reading /dev/zero to its end would never
    // finish, so the kind of file has to be settled before its contents. The first third of the
    // Blank PDF keeps the header but loses the end of the file, which makes it damaged rather than
    // no PDF.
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
        // The message must quote the full path as well as give the reason.
        EXPECT_TRUE(reason.contains("\"" + c.path + "\"")) << reason.toStdString();
        EXPECT_TRUE(reason.contains(QString::fromLatin1(c.reason))) << reason.toStdString();
    }
    // Filled beforehand, so that a successful change which merely left the string alone would fail
    // the test.
    QString reason = QStringLiteral("stale");
    EXPECT_EQ(plot.canvas.changePDFImage(kBlank, &reason), TemplateChange::Changed);
    EXPECT_TRUE(reason.isEmpty());
}

TEST(PDFView, WithATemplateThePlainTriangleIsNotDrawn)
{
    QTemporaryDir dir;
    PlotFixture plot;
    // A bare View draws nothing, so its PDF is a valid page without marks. A shape recorded below
    // can then come only from the canvas.
    View empty(Rect{0, 0, 340, 340});
    ASSERT_EQ(plot.canvas.changePDFImage(
                  writeFile(dir, "empty.pdf", empty.dataWithPDFInsideRect(empty.bounds()))),
              TemplateChange::Changed);
    EXPECT_TRUE(plot.record()->shapes().empty());
    // Null takes the template away, and the one shape the canvas draws by itself must come back.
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
    // The caller's object is destroyed before the canvas is asked for its template. Had the canvas
    // kept only the pointer, the page size below would be read from freed memory.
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
    // At 144 dots an inch a point is two pixels. The box runs from 40 to 100 points across and 25
    // to 42 down, round the baseline at (40, 40). The paper is left transparent, so opaque pixels
    // are ink, and the ruled line at 300 lies far outside.
    for (int y = 2 * 25; y < 2 * 42; ++y)
        for (int x = 2 * 40; x < 2 * 100; ++x)
            ink += qAlpha(raster.pixel(x, y)) > 128;
    EXPECT_GT(ink, 200);
}

namespace {

// A one-page PDF that writes a word in the font of the given dictionary, with a true xref table.
QByteArray pageWithFont(const QByteArray &font)
{
    // A diagonal line comes before the word, so the page has something to draw whatever becomes of
    // the font.
    const QByteArray content =
        "0 0 1 RG 2 w 10 10 m 90 90 l S BT /F1 12 Tf 20 50 Td (Corvane) Tj ET";
    // The position in this list sets the object number: index 0 becomes object 1, and the font at
    // index 4 becomes object 5, which /F1 refers to. A change of order breaks the references.
    const QList<QByteArray> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 4 0 R "
        "/Resources << /Font << /F1 5 0 R >> >> >>",
        "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content +
            "\nendstream",
        font,
    };
    QByteArray pdf = "%PDF-1.4\n";
    QList<qsizetype> offsets;
    for (qsizetype i = 0; i < objects.size(); ++i) {
        // Taken before the object is appended, because a cross-reference entry must point at the
        // first digit of the object's number.
        offsets.append(pdf.size());
        pdf += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const qsizetype xref = pdf.size();
    // Six entries: the free entry 0 and the five objects. With another object, this count and
    // /Size in the trailer must both change.
    pdf += "xref\n0 6\n0000000000 65535 f \n";
    // An entry is exactly 20 bytes, line end included, hence the padding. The first object follows
    // the nine bytes of the header line, so its offset is written 0000000009.
    for (const qsizetype offset : offsets)
        pdf += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    pdf +=
        "trailer\n<< /Size 6 /Root 1 0 R >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    return pdf;
}

} // namespace

// Poppler's painter output crashes on a font it can neither tell nor find: such a template goes
// into vector output as a picture, and a font it finds stays vectors.
TEST(PDFView, TemplateFontsPopplerCannotDrawGoIntoVectorOutputAsAPicture)
{
    // The first font names a standard face that can be found. The second lacks a name, and the
    // third lacks a subtype as well.
    const struct
    {
        const char *font;
        bool picture;
    } cases[] = {
        {"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>", false},
        {"<< /Type /Font /Subtype /Type1 >>", true},
        {"<< /Type /Font >>", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.font);
        auto rep = PDFImageRep::imageRepWithData(pageWithFont(c.font));
        ASSERT_TRUE(rep);
        PlotFixture plot;
        plot.canvas.setPDFRepImage(rep.get());
        const QByteArray pdf = plot.canvas.plotPDF();
        EXPECT_EQ(pdf.contains("/Subtype /Image"), c.picture);
        const auto document = Poppler::Document::loadFromData(pdf);
        ASSERT_TRUE(document);
        EXPECT_EQ(document->numPages(), 1);
    }
}

TEST(PDFView, ScreenShowsTheTemplateRaster)
{
    PlotFixture plot(680, 680);
    ASSERT_EQ(plot.canvas.changePDFImage(kBlank), TemplateChange::Changed);
    const QImage image = plot.image();
    // Half-way along the base of the Blank triangle (y 97, stretched to 194).
    int ink = 0;
    // Image rows count down while canvas y counts up, so y 194 is row 680 - 194 = 486. Rows 483 to
    // 488 are searched and the strongest ink kept, because the line may fall on either side of
    // that row.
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
    // Other data is put on the pasteboard first, so that the checks below prove the canvas
    // replaced it and did not just add its own type.
    pasteboard.declareTypes({"text/plain"}, nullptr);
    pasteboard.setData("old", "text/plain");
    plot.canvas.cut();
    EXPECT_EQ(pasteboard.types(), QStringList{Pasteboard::PDFType});
    EXPECT_EQ(pasteboard.owner(), &plot.canvas);
    EXPECT_TRUE(pasteboard.dataForType("text/plain").isEmpty());
    const auto rep = PDFImageRep::imageRepWithData(pasteboard.dataForType(Pasteboard::PDFType));
    ASSERT_TRUE(rep);
    EXPECT_EQ(rep->pageSize(), (Size{340, 340}));
    // A pixel near the top edge, away from the triangle, must be transparent: the copied plot
    // carries no background.
    EXPECT_EQ(qAlpha(rep->rasterOfSize(QSize(340, 340)).pixel(200, 10)), 0);
    // Although the action called is cut, the series must still hold its one point.
    EXPECT_EQ(plot.fileArray().front()->dataArray().size(), 1u);
}

// Takes the place of a print dialog: it calls the render callback at once on an image and keeps
// the content size and the page for the test to read. The image is 680 pixels wide for a plot of
// 340 units, so the plot comes out at twice its size.
struct ScriptedPrintPanel : PrintPanel
{
    bool runPrint(const QString &, Size contentSize, const RenderContent &render) override
    {
        size = contentSize;
        page = QImage(680, 680, QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds undefined pixels. Starting from transparent also lets the test see
        // whether a background was painted.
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
    // The message handler is a plain function pointer, so its lambda can capture nothing and needs
    // a static list. It is cleared because a repeated run in the same process would find the old
    // messages.
    static QStringList log;
    log.clear();
    const auto previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext &, const QString &message) { log << message; });
    PlotFixture plot;
    EXPECT_TRUE(plot.canvas.print());
    qInstallMessageHandler(previous);
    // The panel is a local object, so the shared pointer to it must be reset before the test
    // returns. The expectation above does not leave the function when it fails, so this line is
    // still reached.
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
    // The length is given because the text contains zero bytes, at which a plain C string would
    // end: two bytes of mark and six letters of two bytes make 14. Each byte becomes a character
    // of its own, so the title holds U+0000, which XML forbids.
    const QString title = QString::fromLatin1("\xff\xfe"
                                              "B\0a\0s\0a\0l\0t\0",
                                              14) +
                          "\x01<&>";
    Controller &serie =
        plot.addSerie({{100, 120}, {150, 150}}, Color::deviceRGB(1, 0, 0), gradient, title);
    // A control character and half of a surrogate pair, neither of which XML 1.0 allows even when
    // escaped.
    serie.columnNames()[1] = QString("Age\x1f") + QChar(0xD800);
    const QByteArray svg = plot.canvas.plotSVG();

    // The reader stops at the end or at the first error, so hasError afterwards tells whether the
    // whole document parsed. It turns entities back into characters, which is why the escaped
    // title must read as <&> again.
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

namespace {
/// The ink (dark or coloured pixels) of an image on white, as a mask.
std::vector<bool> inkOf(const QImage &image)
{
    // Filled row by row, so pixel (x, y) is at y * width + x. The tests rely on this to compare
    // two masks.
    std::vector<bool> ink;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = QColor::fromRgba(image.pixel(x, y));
            // The lowest channel decides: pure red has two channels at 0 and counts as ink, while
            // white at 255 or a pale edge such as (255, 210, 210) does not.
            ink.push_back(c.alpha() > 128 && std::min({c.red(), c.green(), c.blue()}) < 200);
        }
    return ink;
}

/// An empty page for a template: nothing but what the canvas draws over it shows.
std::unique_ptr<PDFImageRep> blankTemplate()
{
    QByteArray empty;
    {
        // The inner block ends the painter, then the writer, then the buffer, so the PDF is
        // complete before its bytes are loaded below.
        QBuffer buffer(&empty);
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        QPainter painter(&writer);
    }
    return PDFImageRep::imageRepWithData(empty);
}

/// The canvas as the screen shows it and as poppler draws its PDF, k pixels a unit, on white.
std::pair<QImage, QImage> shownAndPrinted(PDFView &canvas, int k)
{
    const QSize side(int(canvas.bounds().width) * k, int(canvas.bounds().height) * k);
    QImage shown(side, QImage::Format_ARGB32_Premultiplied);
    shown.fill(Qt::white);
    // The temporary painter ends with this statement, so it no longer holds the image when that is
    // copied into the result.
    QPainter(&shown).drawImage(0, 0, canvas.imageOfRect(canvas.bounds(), side));
    QImage printed(side, QImage::Format_ARGB32_Premultiplied);
    printed.fill(Qt::white);
    const auto document = Poppler::Document::loadFromData(canvas.plotPDF());
    // If the PDF cannot be read, the second image stays white, and the comparison in the test then
    // fails on the missing ink.
    if (document) {
        document->setRenderHint(Poppler::Document::Antialiasing);
        // A canvas unit is a point in the PDF, so 72 * k dots an inch gives k pixels a unit: with
        // k = 4, 120 units become 480 pixels, the size of the screen image.
        QPainter(&printed).drawImage(0, 0, document->page(0)->renderToImage(72.0 * k, 72.0 * k));
    }
    return {shown, printed};
}
} // namespace

struct SymbolCase
{
    const char *name;
    // The index of the item to select in the shape menu.
    int shape;
};

class VectorSymbols : public testing::TestWithParam<SymbolCase>
{
};

// On screen every symbol is clipped to its frame; PDF, SVG and print drew square outlines at
// their full width and circles without the flats the frame cuts. The PDF of one large symbol,
// drawn by poppler, now inks what the screen inks, and nothing outside the frame.
TEST_P(VectorSymbols, LookAsOnTheScreen)
{
    PlotFixture plot(120, 120);
    plot.canvas.toggleDrawLegend();
    PopUpButton shapes;
    // The shape is handed over as a menu selection, so the menu needs items for indexes 0 to 7;
    // their contents play no part here.
    for (int i = 0; i < 8; ++i)
        shapes.addItem(MenuItem{});
    shapes.selectItemAtIndex(GetParam().shape);
    Slider size;
    size.setMaxValue(1000);
    size.setDoubleValue(500); // an 80-unit symbol
    DataPoint point;
    point.setShape(shapes);
    point.setFactor(size);
    // Sizes are relative to a canvas of 340 units, and this one has 120.
    point.setViewRatio(120.0f / 340.0f);
    point.setColor(Color::deviceRGB(1, 0, 0));
    point.setTop(DecimalNumber::fromFloat(1));
    point.setLeft(DecimalNumber::fromFloat(1));
    point.setRight(DecimalNumber::fromFloat(1));
    point.calculateRect();
    plot.canvas.addSubview(&point);
    const auto blank = blankTemplate();
    ASSERT_TRUE(blank);
    plot.canvas.setPDFRepImage(blank.get());

    // Four pixels a unit, so that the half unit the frame cuts off shows.
    constexpr int k = 4, side = 120 * k;
    const QImage screen = plot.canvas.imageOfRect(plot.canvas.bounds(), QSize(side, side));
    const auto document = Poppler::Document::loadFromData(plot.canvas.plotPDF());
    ASSERT_TRUE(document);
    document->setRenderHint(Poppler::Document::Antialiasing);
    QImage printed(side, side, QImage::Format_ARGB32_Premultiplied);
    printed.fill(Qt::white);
    {
        QPainter painter(&printed);
        painter.drawImage(0, 0, document->page(0)->renderToImage(72.0 * k, 72.0 * k));
    }
    QImage shown(side, side, QImage::Format_ARGB32_Premultiplied);
    shown.fill(Qt::white);
    {
        QPainter painter(&shown);
        painter.drawImage(0, 0, screen);
    }
    // The point is a local object declared after the plot, so it is destroyed first. Taking it out
    // here leaves the canvas no reference to it.
    point.removeFromSuperview();
    ASSERT_EQ(printed.size(), shown.size());

    const std::vector<bool> a = inkOf(shown), b = inkOf(printed);
    const Rect f = point.frame();
    int inked = 0, differ = 0, outside = 0;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            const std::size_t i = std::size_t(y * side + x);
            // Canvas y grows upward.
            const double cy = (side - y - 0.5) / k, cx = (x + 0.5) / k, slack = 1.0 / k;
            // The slack is one pixel, a quarter of a unit, so that a smoothed edge does not count
            // as ink outside the frame.
            const bool out = cx < f.x - slack || cx > f.maxX() + slack || cy < f.y - slack ||
                             cy > f.maxY() + slack;
            // Only the frame and a margin of two units round it are compared, which keeps anything
            // else on the canvas out of the counts.
            if (cx < f.x - 2 || cx > f.maxX() + 2 || cy < f.y - 2 || cy > f.maxY() + 2)
                continue;
            // Ink beyond the frame counts only where the screen has none at that pixel.
            outside += out && b[i] && !a[i];
            inked += a[i];
            differ += a[i] != b[i];
        }
    // At least 100 square units, or 1600 pixels, must be inked. Without this, two empty images
    // would agree and the test would pass.
    EXPECT_GT(inked, 100 * k * k);
    EXPECT_EQ(outside, 0) << "ink outside the frame";
    EXPECT_LT(differ, inked / 10) << "of " << inked;
}

// The numbers are the menu indexes the test selects, so they must stay below the eight items it
// adds.
INSTANTIATE_TEST_SUITE_P(PDFView, VectorSymbols,
                         testing::ValuesIn(std::vector<SymbolCase>{
                             SymbolCase{"Square", 0}, SymbolCase{"Circle", 1},
                             SymbolCase{"Triangle", 2}, SymbolCase{"Diamond", 3},
                             SymbolCase{"DiamondLeft", 4}, SymbolCase{"DiamondRight", 5},
                             SymbolCase{"Plus", 6}, SymbolCase{"Times", 7}}),
                         TestSupport::CaseName());

// Into a PDF the links go in hundredths of a point under a transform of their own: lines and
// arrowheads drawn by poppler lie where the screen shows them, as wide.
TEST(PDFView, LinksInPdfLookAsOnTheScreen)
{
    PlotFixture plot(120, 120);
    plot.canvas.toggleDrawLegend();
    const auto blank = blankTemplate();
    ASSERT_TRUE(blank);
    plot.canvas.setPDFRepImage(blank.get());
    Controller::Snapshot linked;
    linked.isLinked = true;
    // Five points give four links. The positions are fractional, so the lines do not start on
    // whole pixels even at four pixels a unit.
    plot.addSerie({{15.3, 20.7}, {104.1, 31.2}, {61.45, 101.9}, {24.8, 68.35}, {90.2, 88.6}},
                  Color::deviceRGB(0.2f, 0.6f, 0.1f), linked);

    constexpr int k = 4;
    const auto [shown, printed] = shownAndPrinted(plot.canvas, k);
    const std::vector<bool> a = inkOf(shown), b = inkOf(printed);
    // The loop reads both masks by the same index, so their sizes must agree first.
    ASSERT_EQ(a.size(), b.size());
    int inked = 0, differ = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        inked += a[i];
        differ += a[i] != b[i];
    }
    // Four lines of a unit (four pixels) over some 290 units, and four arrowheads.
    EXPECT_GT(inked, 200 * k * k);
    EXPECT_LT(differ, inked / 10) << "of " << inked;
}

// Poppler's painter output sets transforms of its own: the template in PDF and SVG landed as if
// the canvas were 340 units wide, at any other size.
TEST(PDFView, TemplateInVectorOutputLiesWhereTheScreenShowsIt)
{
    // One size below 340 and one above, so a template laid out for 340 units would come out too
    // large in one and too small in the other.
    for (const float width : {200.0f, 500.0f}) {
        PlotFixture plot(width, width);
        plot.canvas.toggleDrawLegend();
        ASSERT_EQ(plot.canvas.changePDFImage(kBlank), TemplateChange::Changed);
        const int side = int(width);
        QImage shown(side, side, QImage::Format_ARGB32_Premultiplied);
        shown.fill(Qt::white);
        QPainter(&shown).drawImage(0, 0, plot.image());
        const auto fromPdf = Poppler::Document::loadFromData(plot.canvas.plotPDF());
        ASSERT_TRUE(fromPdf);
        fromPdf->setRenderHint(Poppler::Document::Antialiasing);
        QImage printed(side, side, QImage::Format_ARGB32_Premultiplied);
        printed.fill(Qt::white);
        QPainter(&printed).drawImage(0, 0, fromPdf->page(0)->renderToImage(72.0, 72.0));
        const std::vector<bool> a = inkOf(shown), b = inkOf(printed);
        int inked = 0, both = 0;
        for (std::size_t i = 0; i < a.size(); ++i) {
            inked += a[i];
            // Lines of one pixel may fall on either of two: look one pixel around.
            const int x = int(i) % side, y = int(i) / side;
            bool near = false;
            for (int dy = -1; dy <= 1 && !near; ++dy)
                for (int dx = -1; dx <= 1 && !near; ++dx) {
                    const int nx = x + dx, ny = y + dy;
                    // The limits are tested before the mask is read, so pixels on the border never
                    // index outside it or wrap into the next row.
                    near = nx >= 0 && ny >= 0 && nx < side && ny < side &&
                           b[std::size_t(ny * side + nx)];
                }
            both += a[i] && near;
        }
        EXPECT_GT(inked, side);
        // The test runs one way: nine tenths of the screen's ink must have PDF ink within a pixel.
        // Extra ink in the PDF is not counted.
        EXPECT_GT(both, inked * 9 / 10) << "canvas " << width;
    }
}
