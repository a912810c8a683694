// SPDX-License-Identifier: GPL-3.0-or-later
#include "plotview/TemplateHelper.h"
#include "HostileTemplates.h"
#include "PlotFixture.h"
#include "TemplateLimits.h"
#include "TestSupport.h"
#include "plotview/PDFImageRep.h"
#include "plotview/TemplateWire_p.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QPdfWriter>
#include <QScopeGuard>

#include <gtest/gtest.h>

#include <poppler-qt6.h>

#include <chrono>
#include <functional>
#include <optional>

#include <signal.h>
#include <unistd.h>
#include <vector>

namespace {

using Problem = PDFImageRep::Problem;
using namespace HostileTemplates;

const QString kBlankPdf =
    TestSupport::buildShare() + QStringLiteral("/Earth Sciences/Blank/Blank.pdf");
constexpr qint64 kMostMemory = qint64(1) << 30;
constexpr qint64 kMostMilliseconds = 12000;

// An unreadable file gives empty bytes, so the trouble shows in the test that loads them.
QByteArray blank()
{
    QFile file(kBlankPdf);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

struct HostileCase
{
    // A plain function pointer, so registering the cases builds no template; each is built when
    // its own case runs.
    const char *name;
    QByteArray (*make)();
    /// None: drawn.
    Problem problem;
};

class HostileTemplate : public testing::TestWithParam<HostileCase>
{
};

// Each ends in time with a reason or a drawing in every output, the test and its helper within
// 1 GiB together.
TEST_P(HostileTemplate, EndsInTimeWithAReasonOrADrawing)
{
    // Built before the clock starts, so the time limit covers loading and drawing but not making
    // the bytes.
    const QByteArray pdf = GetParam().make();
    PeakMemory memory(getpid());
    QElapsedTimer clock;
    clock.start();
    Problem problem = Problem::None;
    const std::unique_ptr<PDFImageRep> rep = PDFImageRep::imageRepWithData(pdf, &problem);
    EXPECT_EQ(problem, GetParam().problem) << PDFImageRep::reasonFor(problem).toStdString();
    if (rep) {
        // The canvas is handed a bare pointer to the template. The plot lives in this inner block
        // and so is gone before rep is destroyed.
        PlotFixture plot;
        plot.canvas.setPDFRepImage(rep.get());
        EXPECT_FALSE(plot.canvas.plotImage(QSize(340, 340)).isNull());
        EXPECT_TRUE(plot.canvas.plotPDF().startsWith("%PDF-"));
        QByteArray svg;
        QBuffer buffer(&svg);
        buffer.open(QIODevice::WriteOnly);
        EXPECT_TRUE(plot.canvas.writePlotSVG(buffer));
        EXPECT_TRUE(svg.contains("<svg"));
    } else {
        // A refusal must come with words to show the user, not just a code.
        EXPECT_FALSE(PDFImageRep::reasonFor(problem).isEmpty());
    }
    // Counted from before the load until after the raster, PDF and SVG outputs, so a template that
    // loads fast but draws slowly fails too.
    EXPECT_LT(clock.elapsed(), kMostMilliseconds);
    EXPECT_LT(memory.stop(), kMostMemory);
}

INSTANTIATE_TEST_SUITE_P(TemplateHelper, HostileTemplate,
                         testing::ValuesIn(std::vector<HostileCase>{
                             HostileCase{"Type3WithoutProcedures", type3WithoutProcedures,
                                         Problem::None},
                             HostileCase{"RecursiveType3Glyph", recursiveType3Glyph, Problem::None},
                             HostileCase{"HugeImage", hugeImage, Problem::TooManyPixels},
                             HostileCase{"NestedForms", nestedForms, Problem::NestsTooDeep},
                             HostileCase{"ManyPages", manyPages, Problem::None},
                             HostileCase{"InflateBomb", inflateBomb, Problem::InflatesTooMuch}}),
                         TestSupport::CaseName());

// What the look through the bytes cannot see is stopped by the helper's limits: forms whose
// resources are objects of their own draw 3^30 lines until the time is up; an image of 4 * 10^8
// pixels, its width another object's, would take poppler's painter output 1.6 GB: it runs out
// of memory and dies, and the page comes back as a raster, or not at all in time. The next
// template is drawn by a new helper.
TEST(TemplateHelper, TheHelpersLimitsStopWhatTheLookCannotSee)
{
    // Each form draws the next three times over, so the work triples with every level while the
    // file grows by only two small objects. The last form draws a single line and ends the chain.
    QList<QByteArray> forms;
    constexpr int kForms = 30;
    for (int i = 0; i < kForms; ++i) {
        const QByteArray next = "/Fm" + QByteArray::number(i + 1);
        const QByteArray content = i == kForms - 1 ? QByteArray("0 0 m 10 10 l S")
                                                   : next + " Do " + next + " Do " + next + " Do";
        // Form i is object 5 + 2i, its resources object 6 + 2i.
        forms.append("<< /Type /XObject /Subtype /Form /BBox [0 0 340 340] /Resources " +
                     QByteArray::number(6 + 2 * i) + " 0 R /Length " +
                     QByteArray::number(content.size()) + " >>\nstream\n" + content +
                     "\nendstream");
        // The next form is object 5 + 2(i + 1) = 7 + 2i: the resources of form 0, object 6, point
        // to form 1 at object 7. Keeping them in an object of their own hides the nesting from a
        // look at the form's dictionary alone.
        forms.append(i == kForms - 1 ? QByteArray("<< >>")
                                     : "<< /XObject << " + next + " " +
                                           QByteArray::number(7 + 2 * i) + " 0 R >> >>");
    }
    const QByteArray content = "/Fm0 Do";
    QList<QByteArray> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 340 340] /Contents 4 0 R "
        "/Resources << /XObject << /Fm0 5 0 R >> >> >>",
        "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content +
            "\nendstream"};
    objects += forms;
    const QByteArray indirectForms = pdfOf(objects);

    // One row of 20000 grey pixels, where the image claims 20000 such rows, so the file stays
    // small. qCompress puts a four-byte length before the zlib stream; FlateDecode expects the
    // stream alone, so those bytes are cut off.
    QByteArray rows = qCompress(QByteArray(20000, '\x80'));
    rows.remove(0, 4);
    const QByteArray draw = "q 300 0 0 300 20 20 cm /Im1 Do Q";
    // The width is a reference to object 6, the last entry of this list, which holds just the
    // number 20000. The ImageOfAWidthElsewhere case below shows that the byte check lets such an
    // image pass.
    const QByteArray image = pdfOf(
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 340 340] /Contents 4 0 R "
         "/Resources << /XObject << /Im1 5 0 R >> >> >>",
         "<< /Length " + QByteArray::number(draw.size()) + " >>\nstream\n" + draw + "\nendstream",
         "<< /Type /XObject /Subtype /Image /Width 6 0 R /Height 20000 /ColorSpace /DeviceGray "
         "/BitsPerComponent 8 /Filter /FlateDecode /Length " +
             QByteArray::number(rows.size()) + " >>\nstream\n" + rows + "\nendstream",
         "20000"});

    for (const QByteArray &pdf : {indirectForms, image}) {
        SCOPED_TRACE(pdf == image ? "image" : "forms");
        // The forms draw until any limit is up: a second stops them as the whole limit would.
        const std::chrono::milliseconds limit = TemplateHelper::timeLimit();
        if (pdf == indirectForms)
            TemplateHelper::setTimeLimit(std::chrono::seconds(1));
        // The limit is shared by the whole program. Restoring it at the end of each round keeps
        // the one second given to the forms from applying to the image, or to later tests.
        const auto restore = qScopeGuard([limit] { TemplateHelper::setTimeLimit(limit); });
        PeakMemory memory(getpid());
        QElapsedTimer clock;
        clock.start();
        Problem problem = Problem::None;
        const std::unique_ptr<PDFImageRep> rep = PDFImageRep::imageRepWithData(pdf, &problem);
        // The forms can never finish, so they must be refused, for time or for size. The image may
        // be refused in the same way or come back, but then only as a raster.
        if (pdf == indirectForms || !rep)
            EXPECT_TRUE(problem == Problem::TooSlow || problem == Problem::TooLarge)
                << PDFImageRep::reasonFor(problem).toStdString();
        else
            EXPECT_FALSE(rep->drawsAsVectors());
        EXPECT_LT(clock.elapsed(), kMostMilliseconds);
        // The sanitizers' helper runs without its memory limit.
        if (!TestSupport::runsSanitized())
            EXPECT_LT(memory.stop(), kMostMemory);
    }
    // Whatever became of the helper in the loop, an ordinary template must still load afterwards.
    EXPECT_TRUE(PDFImageRep::imageRepWithData(blank()));
}

TEST(TemplateHelper, IsStartedOnceForEveryTemplate)
{
    // The first load makes sure a helper is running, so that its process id can be compared after
    // two further, different templates.
    ASSERT_TRUE(PDFImageRep::imageRepWithData(blank()));
    const qint64 helper = TemplateHelper::processId();
    ASSERT_GT(helper, 0);
    EXPECT_NE(helper, getpid());
    ASSERT_TRUE(PDFImageRep::imageRepWithData(manyPages()));
    ASSERT_TRUE(PDFImageRep::imageRepWithData(type3WithoutProcedures()));
    EXPECT_EQ(TemplateHelper::processId(), helper);
}

TEST(TemplateHelper, AHelperKilledFromOutsideIsReplaced)
{
    // The added line is a PDF comment: it makes the bytes differ from those of the HostileTemplate
    // case without changing the content. The template is refused, yet a helper must be running
    // afterwards for the kill to have a target.
    ASSERT_TRUE(PDFImageRep::imageRepWithData(nestedForms() + "%killed\n") == nullptr);
    const qint64 helper = TemplateHelper::processId();
    ASSERT_GT(helper, 0);
    ASSERT_EQ(kill(pid_t(helper), SIGKILL), 0);
    // Until it has ended; the client reaps it.
    for (int i = 0; i < 500; ++i) {
        // Waits at most 500 times 10 ms, about five seconds. A file that cannot be opened means
        // the process is already gone and reaped.
        QFile stat(QStringLiteral("/proc/%1/stat").arg(helper));
        if (!stat.open(QIODevice::ReadOnly))
            break;
        const QByteArray line = stat.readAll();
        // The state letter follows the command name, which stands in parentheses and may itself
        // hold spaces or parentheses, hence the search for the last one. In "123 (a b) Z 1" it is
        // at index 8, and index 10 is the Z of a process that has ended but is not yet reaped.
        if (line.mid(line.lastIndexOf(')') + 2, 1) == "Z")
            break;
        usleep(10000);
    }
    // Loading has to notice that the old helper is dead and start another within the same call:
    // the caller sees a normal vector page and no error.
    const auto rep = PDFImageRep::imageRepWithData(blank() + "%after a kill\n");
    ASSERT_TRUE(rep);
    EXPECT_TRUE(rep->drawsAsVectors());
    EXPECT_NE(TemplateHelper::processId(), helper);
}

// The page comes back as vectors where it can, drawn where poppler itself draws it: on the
// screen, and into a PDF at another resolution than the points of the page.
TEST(TemplateHelper, TheRecordedPageLiesWherePopplerDrawsIt)
{
    const QByteArray pdf = blank();
    const auto rep = PDFImageRep::imageRepWithData(pdf);
    ASSERT_TRUE(rep);
    EXPECT_TRUE(rep->drawsAsVectors());
    const auto document = Poppler::Document::loadFromData(pdf);
    ASSERT_TRUE(document);
    document->setRenderHint(Poppler::Document::Antialiasing);
    // Without the paper colour, unpainted pixels stay transparent, so the alpha value alone tells
    // ink from background in the comparison below.
    document->setRenderHint(Poppler::Document::IgnorePaperColor);
    // 144 dots per inch is two pixels a point, so the page of 340 points gives 680 pixels a side.
    const QImage expected = document->page(0)->renderToImage(144, 144).convertToFormat(
        QImage::Format_ARGB32_Premultiplied);
    ASSERT_EQ(expected.size(), QSize(680, 680));

    QByteArray written;
    {
        // The block ends the painter and the writer before the bytes are read; the PDF is complete
        // only once painting has ended.
        QBuffer buffer(&written);
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        writer.setResolution(300);
        writer.setPageMargins(QMarginsF());
        // An exact match keeps Qt from swapping the size for a standard paper close to it; with
        // the margins at zero, the painter's origin is the corner of the page.
        writer.setPageSize(
            QPageSize(QSizeF(340, 340), QPageSize::Point, {}, QPageSize::ExactMatch));
        QPainter painter(&writer);
        // About 4.17 device units a point. Moving down by the page height and then flipping y
        // gives the y-up page coordinates drawInRect is called with: y = 0 lands at the bottom
        // edge, y = 340 at the top.
        const double unit = 300.0 / 72.0;
        painter.translate(0, 340 * unit);
        painter.scale(unit, -unit);
        rep->drawInRect(painter, Rect{0, 0, 340, 340}, false);
    }
    // A page that had fallen back to a raster would be embedded as an image object.
    EXPECT_FALSE(written.contains("/Subtype /Image"));
    const auto back = Poppler::Document::loadFromData(written);
    ASSERT_TRUE(back);
    back->setRenderHint(Poppler::Document::Antialiasing);
    back->setRenderHint(Poppler::Document::IgnorePaperColor);
    const QImage inPdf = back->page(0)->renderToImage(144, 144);

    for (const QImage &actual : {rep->rasterOfSize(QSize(680, 680)), inPdf}) {
        ASSERT_EQ(actual.size(), expected.size());
        int inked = 0, both = 0;
        // The outermost pixels are left out so that the neighbours looked at below, one step each
        // way, stay inside 0 to 679.
        for (int y = 1; y < 679; ++y)
            for (int x = 1; x < 679; ++x) {
                if (qAlpha(expected.pixel(x, y)) < 128)
                    continue;
                ++inked;
                bool near = false;
                // Two renderers place anti-aliased edges slightly differently, so ink counts as
                // found when any of the nine pixels around it is at least a quarter opaque, though
                // the expected pixel had to be half opaque.
                for (int dy = -1; dy <= 1 && !near; ++dy)
                    for (int dx = -1; dx <= 1 && !near; ++dx)
                        near = qAlpha(actual.pixel(x + dx, y + dy)) >= 64;
                both += near;
            }
        // The floor makes sure the page holds enough ink for the share to mean something. With
        // 2000 inked pixels, more than 1900 must be found again.
        EXPECT_GT(inked, 1000);
        EXPECT_GT(both, inked * 95 / 100);
    }
}

// The template is made when its case runs: the two inflate bombs alone take a second and more to
// deflate, which every other test of the program would pay at its start.
struct LimitCase
{
    const char *name;
    std::function<QByteArray()> pdf;
    // Empty when the look through the bytes finds nothing to refuse.
    std::optional<TemplateWire::Outcome> outcome;
};

// A chain of forms, each naming the next in its resources, with form i as object 5 + i. With
// circle set, the last one names object 5 again: formChain(2, true) makes object 5 point to 6 and
// 6 back to 5, a nesting without end.
QByteArray formChain(int forms, bool circle)
{
    QList<QByteArray> objects = {"<< /Type /Catalog /Pages 2 0 R >>",
                                 "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                 "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 340 340] "
                                 "/Contents 4 0 R /Resources << /XObject << /F 5 0 R >> >> >>",
                                 "<< /Length 6 >>\nstream\n/F0 Do\nendstream"};
    for (int i = 0; i < forms; ++i) {
        const int next = i + 1 < forms ? 6 + i : (circle ? 5 : -1);
        const QByteArray resources =
            next < 0 ? QByteArray("<< >>")
                     : "<< /XObject << /F " + QByteArray::number(next) + " 0 R >> >>";
        objects.append("<< /Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources " + resources +
                       " /Length 5 >>\nstream\n/F Do\nendstream");
    }
    return pdfOf(objects);
}

// The size entries are passed as text, so a case can choose their order or put a reference in
// place of a number. No page uses the image, and its data is a single byte: only the dictionary
// can give its size away.
QByteArray image(const QByteArray &size)
{
    return pdfOf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>",
                  "<< /Type /XObject /Subtype /Image " + size +
                      " /ColorSpace /DeviceGray /BitsPerComponent 8 /Length 1 >>\nstream\n"
                      "\x80\nendstream"});
}

// The size is that of the inflated data; runs of spaces deflate to a small fraction of it. As
// above, the length qCompress puts first is removed to leave a bare zlib stream.
QByteArray deflated(qsizetype size)
{
    QByteArray data = qCompress(QByteArray(size, ' '), 9);
    data.remove(0, 4);
    return pdfOf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>",
                  "<< /Filter /FlateDecode /Length " + QByteArray::number(data.size()) +
                      " >>\nstream\n" + data + "\nendstream"});
}

class Limits : public testing::TestWithParam<LimitCase>
{
};

TEST_P(Limits, AreSeenInTheBytes)
{
    // Calls the byte check directly, with no helper and no poppler, so a failure here points to
    // the check itself.
    EXPECT_EQ(TemplateLimits::check(GetParam().pdf()), GetParam().outcome);
}

// The cases come in pairs on either side of a limit: 16 forms pass and 17 do not; 10000 by 10000
// pixels pass and one more row does not; 64 MiB, 67108864 bytes, pass and one more byte does not.
// A change to a limit must move both cases of its pair.
INSTANTIATE_TEST_SUITE_P(
    TemplateHelper, Limits,
    testing::ValuesIn(std::vector<LimitCase>{
        LimitCase{"SixteenFormsDeep", [] { return formChain(16, false); }, std::nullopt},
        LimitCase{"SeventeenFormsDeep", [] { return formChain(17, false); },
                  TemplateWire::Outcome::NestsTooDeep},
        LimitCase{"FormsInACircle", [] { return formChain(2, true); },
                  TemplateWire::Outcome::NestsTooDeep},
        LimitCase{"ImageOf10To8Pixels", [] { return image("/Width 10000 /Height 10000"); },
                  std::nullopt},
        LimitCase{"ImageBeyond10To8Pixels", [] { return image("/Height 10001 /Width 10000"); },
                  TemplateWire::Outcome::TooManyPixels},
        LimitCase{"ImageOfAWidthElsewhere", [] { return image("/Width 7 0 R /Height 100000"); },
                  std::nullopt},
        LimitCase{"Inflates64MiB", [] { return deflated(qsizetype(64) << 20); }, std::nullopt},
        LimitCase{"InflatesBeyond64MiB", [] { return deflated((qsizetype(64) << 20) + 1); },
                  TemplateWire::Outcome::InflatesTooMuch}}),
    TestSupport::CaseName());

} // namespace
