// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPointF>
#include <QRect>
#include <QSize>
#include <QtGlobal>

#include <cstdint>
#include <vector>

/// Links of one colour drawn straight into the pixels of a premultiplied ARGB32 image at one
/// device pixel per unit, as the raster painter draws them antialiased: a line as a cosmetic
/// 1-pixel pen with flat caps draws it, an arrowhead as a filled triangle outlined with that pen.
/// Coordinates are device pixels; only the pixels of the clip are written.
///
/// With an opaque colour a pixel that has the colour keeps it (blending a colour over itself gives
/// the colour back), so the blocks of 8 by 8 pixels that are wholly of it are counted, and the
/// stretches of links that fall only on such blocks are stepped over without being walked: at
/// 10^6 links the crowded middle of a diagram costs hardly more than its thin edge.
class LinkRaster
{
public:
    /// The image is size pixels at bits, stride bytes a row; clip lies within it. Geometry is cut
    /// to the whole image, whatever the clip, so that bands of one image draw a line alike.
    LinkRaster(uchar *bits, qsizetype stride, QSize size, const QRect &clip,
               std::uint32_t premultiplied);

    /// A line from p1 to p2; from a point to itself, the pixel there.
    void drawLine(QPointF p1, QPointF p2);
    /// The triangle of the three corners, filled and outlined.
    void drawTriangle(const QPointF corners[3]);
    /// Whether the pixels of rect within the clip all have the colour already, so that nothing
    /// drawn there can change them; never with a colour that is not opaque.
    bool isSaturated(const QRect &rect) const;

private:
    static int floorToInt(double v)
    {
        const int i = int(v);
        return i - (v < double(i));
    }
    template <bool Steep, class Plot>
    void walk(std::int64_t u1, std::int64_t v1, std::int64_t u2, std::int64_t v2, const QRect &clip,
              bool skipsSaturated, const Plot &plot);
    template <class Plot>
    void walkLine(double x1, double y1, double x2, double y2, const QRect &clip,
                  bool skipsSaturated, const Plot &plot);
    void blendPixel(int x, int y, unsigned coverage);
    /// Whether every pixel of the rectangle (inclusive, within the clip) has the colour, as far
    /// as the full blocks tell.
    bool saturated(int x0, int x1, int y0, int y1) const;
    /// Whether the line would fall only on pixels that have the colour; may say no when it would.
    bool lineSaturated(double x1, double y1, double x2, double y2) const;
    void countSaturated();
    void measureClearance();
    /// Fits a convex polygon of kSides sides about the block farthest from any not full, such
    /// that every pixel within kInsideMargin of it is in a full block.
    void fitInside();
    bool inside(double x, double y) const
    {
        const double row = y - m_insideTop;
        if (!(row >= 0.0 && row < m_insideRows))
            return false;
        const auto r = std::size_t(row);
        return x >= m_insideLeft[r] && x <= m_insideRight[r];
    }
    void keepFresh();
    /// Where the line from p1 to p2 runs within the polygon, from t0 to t1 along it; false for
    /// nowhere.
    bool cutToInside(QPointF p1, QPointF p2, double &t0, double &t1) const;

    uchar *m_bits;
    qsizetype m_stride;
    QSize m_size;
    QRect m_clip;
    std::uint32_t m_color;
    bool m_opaque;
    /// Which cells of a grid are full, as bits along each row and along each column, so that a
    /// stretch of a row or a column is asked about a word at a time.
    struct Cells
    {
        void reset(int cellsAcross, int cellsDown);
        void mark(int x, int y);
        /// Whether cells from to to (inclusive) of row line, or of column line, are all full.
        bool full(bool alongColumn, int line, int from, int to) const;
        int across = 0, down = 0, wordsPerRow = 0, wordsPerColumn = 0;
        std::vector<std::uint64_t> rows, columns;
    };
    // Blocks of 8 by 8 pixels from the clip's top-left corner, with how many pixels of each have
    // the colour (pixels outside the clip count as having it); groups of 8 by 8 blocks, with how
    // many blocks of each are full.
    Cells m_blocks, m_groups;
    std::vector<std::uint8_t> m_blockCount;
    std::vector<std::uint8_t> m_groupCount;
    // Measured now and then: per block, how many blocks away the nearest one not full is; and
    // the polygon, as where it lies across each row of pixels from m_insideTop (none when
    // m_insideRows is 0).
    static constexpr int kSides = 24;
    static constexpr double kInsideMargin = 4.0;
    static constexpr int kInsideRowsBeyond = 16;
    static constexpr int kMostDrawsBetweenMeasures = 65536;
    std::vector<std::uint8_t> m_clearance;
    double m_sideX[kSides] = {}, m_sideY[kSides] = {}, m_sideLimit[kSides] = {};
    double m_centreX = 0.0, m_centreY = 0.0;
    int m_insideTop = 0;
    int m_insideRows = 0;
    std::vector<double> m_insideLeft, m_insideRight;
    int m_newlyFull = 0;
    int m_drawsSinceMeasure = 0;
    int m_drawsBetweenMeasures = 1024;
    // The coverage of the triangle being drawn, over its bounding box.
    std::vector<float> m_cover;
};
