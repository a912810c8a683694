// SPDX-License-Identifier: GPL-3.0-or-later
// The command-line tool's own two zlib entry points: the fastest level while Corvane writes its
// plot PDF, and exactly zlib's own behaviour for every other caller.
#include "platform/PDFOutput.h"
#include "platform/View.h"

#include <QBuffer>
#include <QPainter>
#include <QPdfWriter>

#include <gtest/gtest.h>
#include <zlib.h>

namespace {

// Compresses one fixed text through zlib's entry points and compares the resulting bytes, so equal
// output stands for an equal level. deflated2() is the yardstick: it is expected to keep the level
// it is given even inside a PDFOutput::Scope, where compress() and deflateInit() must drop to the
// fastest. The last test then compares file sizes for one page drawn by View and by a plain
// QPdfWriter. The comparisons rely on sample() giving the same text at each call.
QByteArray sample()
{
    QByteArray text;
    // The numbers run out of order but repeat exactly from call to call: i = 13 gives 102947 %
    // 100003 = 2944.
    for (int i = 0; i < 20000; ++i)
        text += QByteArray::number(i * 7919 % 100003) + " 8 8 re B\n";
    return text;
}

QByteArray compressed(int level)
{
    const QByteArray in = sample();
    QByteArray out(int(compressBound(uLong(in.size()))), '\0');
    // Holds the buffer's capacity going in and the compressed length coming out, which the resize
    // below needs.
    uLongf size = uLongf(out.size());
    // -2 is no zlib level; it selects compress(), which takes no level argument.
    const int status =
        level == -2
            ? compress(reinterpret_cast<Bytef *>(out.data()), &size,
                       reinterpret_cast<const Bytef *>(in.constData()), uLong(in.size()))
            : compress2(reinterpret_cast<Bytef *>(out.data()), &size,
                        reinterpret_cast<const Bytef *>(in.constData()), uLong(in.size()), level);
    EXPECT_EQ(status, Z_OK);
    out.resize(int(size));
    return out;
}

QByteArray deflated(int level)
{
    const QByteArray in = sample();
    z_stream stream{};
    EXPECT_EQ(deflateInit(&stream, level), Z_OK);
    // deflateBound() leaves room for the whole result, so one Z_FINISH call must reach
    // Z_STREAM_END.
    QByteArray out(int(deflateBound(&stream, uLong(in.size()))), '\0');
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.constData()));
    stream.avail_in = uInt(in.size());
    stream.next_out = reinterpret_cast<Bytef *>(out.data());
    stream.avail_out = uInt(out.size());
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    out.resize(int(stream.total_out));
    deflateEnd(&stream);
    return out;
}

QByteArray deflated2(int level)
{
    const QByteArray in = sample();
    z_stream stream{};
    // Window bits, memory level and strategy repeat deflateInit()'s defaults, so only the level
    // can make the two outputs differ.
    EXPECT_EQ(deflateInit2(&stream, level, Z_DEFLATED, MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
    QByteArray out(int(deflateBound(&stream, uLong(in.size()))), '\0');
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.constData()));
    stream.avail_in = uInt(in.size());
    stream.next_out = reinterpret_cast<Bytef *>(out.data());
    stream.avail_out = uInt(out.size());
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    out.resize(int(stream.total_out));
    deflateEnd(&stream);
    return out;
}

TEST(FastCompression, OtherCallersGetTheLevelTheyAskFor)
{
    ASSERT_FALSE(PDFOutput::isWritingOurs());
    EXPECT_EQ(compressed(-2), compressed(Z_DEFAULT_COMPRESSION));
    for (int level : {Z_DEFAULT_COMPRESSION, 1, 9})
        EXPECT_EQ(deflated(level), deflated2(level)) << level;
    // Shows that levels 9 and 1 differ on this text; otherwise the equalities above would prove
    // nothing.
    EXPECT_NE(deflated(9), deflated2(1));
}

TEST(FastCompression, OurPlotPDFDeflatesAtTheFastestLevel)
{
    {
        const PDFOutput::Scope writing;
        EXPECT_EQ(compressed(-2), compressed(Z_BEST_SPEED));
        EXPECT_EQ(deflated(Z_DEFAULT_COMPRESSION), deflated2(Z_BEST_SPEED));
    }
    // The Scope has ended with its block, so the default level must be back.
    EXPECT_EQ(deflated(Z_DEFAULT_COMPRESSION), deflated2(Z_DEFAULT_COMPRESSION));

    // The same page, through our writer and through a PDF writer of someone else's.
    class Squares : public View
    {
    public:
        Squares() : View(Rect{0, 0, 340, 340}) {}
        void drawRect(DrawContext &context, const Rect &) override
        {
            // The product still fits an int: 19999 * 104729 is 2094475271. Squares start at 330 at
            // most and end at 338, inside the page.
            for (int i = 0; i < 20000; ++i)
                context.painter.drawRect(QRectF(i * 7919 % 331, i * 104729 % 331, 8, 8));
        }
    } squares;
    // No Scope is opened here, so the size check below depends on this call choosing the fast
    // level itself.
    const QByteArray ours = squares.dataWithPDFInsideRect(squares.bounds());
    QByteArray theirs;
    {
        QBuffer buffer(&theirs);
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        // At 72 dots per inch one unit is one point, so both pages have the same scale.
        writer.setResolution(72);
        writer.setCreator(QStringLiteral("Corvane"));
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        writer.setPageSize(
            QPageSize(QSizeF(340, 340), QPageSize::Point, QString(), QPageSize::ExactMatch));
        // Painter, writer and buffer are destroyed in that order at the block's end, which
        // completes the PDF before its size is read.
        QPainter painter(&writer);
        squares.renderInto(painter, squares.bounds(), QRectF(0, 0, 340, 340), false);
    }
    EXPECT_GT(ours.size(), theirs.size() + 1000) << "the fastest level makes a larger file";
}

} // namespace
