// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/SvgWriter.h"
#include "TestSupport.h"
#include "platform/XmlText.h"

#include <QBuffer>
#include <QPainter>
#include <QXmlStreamReader>

#include <gtest/gtest.h>
#include <vector>

namespace {

// Tests the SVG output from its text rules up to whole drawings. First a table checks how XmlText
// replaces and escapes characters; then a QPainter draws on an SvgWriter and the result is parsed
// again as XML. A device that records its writes shows that output leaves in bounded steps during
// drawing and that a failed write can be seen in ok().
struct XmlCase
{
    const char *name;
    QString text;
    // The text after replacement but before escaping, which is also what an XML reader should give
    // back.
    QString safe;
    // UTF-8 bytes with both the replacement and the escaping done.
    QByteArray escaped;
};

class XmlSafeText : public testing::TestWithParam<XmlCase>
{
};

// Both functions get the raw text, so escaped has to replace forbidden characters itself and
// cannot count on safe having run.
TEST_P(XmlSafeText, ReplacesWhatXmlCannotHoldAndEscapesTheRest)
{
    EXPECT_EQ(XmlText::safe(GetParam().text), GetParam().safe);
    EXPECT_EQ(XmlText::escaped(GetParam().text), GetParam().escaped);
}

// U+FFFD, which appears as the bytes EF BF BD in the escaped column.
const QString kReplacement(QChar::ReplacementCharacter);

// XML 1.0 forbids most control characters below 0x20, lone surrogates, U+FFFE and U+FFFF, but
// allows 0x7F. Tab, line feed and carriage return are allowed too, yet are written as references
// because a parser would otherwise normalise them in attributes. The literals are split after \x01
// and \x1f, since a following letter such as b would be read as another hex digit.
INSTANTIATE_TEST_SUITE_P(
    Xml, XmlSafeText,
    testing::ValuesIn(std::vector<XmlCase>{
        XmlCase{"Plain", "Basalt 12", "Basalt 12", "Basalt 12"},
        XmlCase{"Markup", "a<b>&\"c\"'", "a<b>&\"c\"'", "a&lt;b&gt;&amp;&quot;c&quot;&apos;"},
        XmlCase{"C0Controls",
                QString::fromUtf8("a\x01"
                                  "b\x1f"
                                  "c\x7f"),
                "a" + kReplacement + "b" + kReplacement + "c\x7f",
                "a\xef\xbf\xbd"
                "b\xef\xbf\xbd"
                "c\x7f"},
        XmlCase{"Nul", QString(QChar(0)) + "x", kReplacement + "x", "\xef\xbf\xbdx"},
        XmlCase{"TabLineFeedCarriageReturnStay", "a\tb\nc\rd", "a\tb\nc\rd", "a&#9;b&#10;c&#13;d"},
        XmlCase{"LoneSurrogates", QString(QChar(0xD800)) + "x" + QChar(0xDC00),
                kReplacement + "x" + kReplacement, "\xef\xbf\xbdx\xef\xbf\xbd"},
        XmlCase{"PairedSurrogatesStay", QString::fromUtf8("\xf0\x9f\x8c\x8b"),
                QString::fromUtf8("\xf0\x9f\x8c\x8b"), "\xf0\x9f\x8c\x8b"},
        XmlCase{"NonCharacters", QString(QChar(0xFFFE)) + QChar(0xFFFF),
                kReplacement + kReplacement, "\xef\xbf\xbd\xef\xbf\xbd"}}),
    TestSupport::CaseName());

/// The elements of an SVG document, failing the test where it is not well-formed XML.
struct ParsedSvg
{
    // Names of the start tags in document order, so the root comes first.
    QStringList elements;
    QString title;
    QStringList texts;
};

ParsedSvg parse(const QByteArray &svg)
{
    ParsedSvg parsed;
    QXmlStreamReader reader(svg);
    // atEnd also turns true on a parse error, so malformed input ends the loop and is reported
    // below.
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        const QString name = reader.name().toString();
        parsed.elements << name;
        // readElementText reads on to the matching end tag and by default treats a child element
        // as an error, so nested markup in a title or text fails the test.
        if (name == QLatin1String("title"))
            parsed.title = reader.readElementText();
        else if (name == QLatin1String("text"))
            parsed.texts << reader.readElementText();
    }
    // EXPECT rather than ASSERT, because ASSERT returns without a value and this function has to
    // return one.
    EXPECT_FALSE(reader.hasError())
        << reader.errorString().toStdString() << " at line " << reader.lineNumber();
    return parsed;
}

TEST(SvgWriter, UserTextIsValidXmlAndReadsBackAsDrawn)
{
    // Two control characters, markup, quotes and a lone low surrogate, used both as the title and
    // as drawn text.
    const QString hostile = QString::fromUtf8("Quartz\x01 & <Feldspar> \"x\"\x1b") + QChar(0xDFFF);
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    SvgWriter svg(buffer, QSizeF(200, 100), hostile);
    QPainter painter(&svg);
    painter.setPen(Qt::black);
    painter.setFont(QFont("Liberation Sans", 12));
    painter.drawText(QPointF(10, 20), hostile);
    painter.setBrush(QColor(255, 0, 0));
    painter.drawRect(QRectF(5, 5, 10, 10));
    painter.setClipRect(QRectF(0, 0, 50, 50));
    painter.drawEllipse(QRectF(20, 20, 10, 10));
    painter.setPen(QPen(Qt::blue, 2, Qt::DashLine));
    painter.drawLine(QLineF(0, 0, 200, 100));
    // The painter has to end before data is parsed, as the document is not complete until then.
    ASSERT_TRUE(painter.end());
    ASSERT_TRUE(svg.ok());

    const ParsedSvg parsed = parse(data);
    // value(0) gives an empty string for an empty list, so a failed parse does not crash here.
    EXPECT_EQ(parsed.elements.value(0), "svg");
    EXPECT_EQ(parsed.title, XmlText::safe(hostile));
    // The text may come in several items, as the fonts that draw its characters change.
    EXPECT_EQ(parsed.texts.join(QString()), XmlText::safe(hostile));
    for (const char *element : {"rect", "ellipse", "clipPath", "path"})
        EXPECT_TRUE(parsed.elements.contains(element)) << element;
}

/// Takes what is written and remembers the largest single write.
class CountingDevice : public QIODevice
{
public:
    // QIODevice refuses to write unless it is open, so the device opens itself.
    CountingDevice() { open(WriteOnly); }
    qint64 total = 0, largestWrite = 0;
    bool failing = false;

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *, qint64 size) override
    {
        // QIODevice takes -1 as a write error; total and largestWrite stay as they were.
        if (failing)
            return -1;
        total += size;
        largestWrite = std::max(largestWrite, size);
        return size;
    }
};

TEST(SvgWriter, WritesAsItIsDrawnInStepsOfAMegabyteAtMost)
{
    CountingDevice device;
    SvgWriter svg(device, QSizeF(340, 340));
    QPainter painter(&svg);
    // The brush changes with every rectangle, and the many shapes push the output past the 4 MiB
    // checked below.
    for (int i = 0; i < 100000; ++i) {
        painter.setBrush(QColor::fromHsv(i % 360, 200, 200));
        painter.drawRect(QRectF(i % 300, i % 290, 8, 8));
    }
    // Taken before end() so that what was written while drawing can be told from what end() adds.
    const qint64 beforeEnd = device.total;
    ASSERT_TRUE(painter.end());
    EXPECT_TRUE(svg.ok());
    EXPECT_GT(device.total, 4 << 20);
    // Less than 1 MiB may be left for end() to write.
    EXPECT_GT(beforeEnd, device.total - (1 << 20)) << "most of it went out while drawing";
    // Allows 4096 bytes above 1 MiB for a single write.
    EXPECT_LE(device.largestWrite, (1 << 20) + 4096);
}

TEST(SvgWriter, AFailedWriteIsReported)
{
    CountingDevice device;
    device.failing = true;
    SvgWriter svg(device, QSizeF(10, 10));
    QPainter painter(&svg);
    painter.drawRect(QRectF(1, 1, 2, 2));
    painter.end();
    // Asked after end(), so a failure in a late write counts as well.
    EXPECT_FALSE(svg.ok());
}

} // namespace
