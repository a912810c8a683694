// SPDX-License-Identifier: GPL-3.0-or-later
#include "LinkRaster.h"

#include "PixelBlend_p.h"

#include <QColor>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

constexpr int kBlock = 8;              // pixels a side of a counted block
constexpr int kGroup = 8;              // blocks a side of a group
constexpr int kFull = kBlock * kBlock; // pixels of a block, and blocks of a group
constexpr int kGroupPixels = kBlock * kGroup;

std::int64_t floorDiv(std::int64_t a, std::int64_t b)
{
    const std::int64_t q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

std::int64_t ceilDiv(std::int64_t a, std::int64_t b)
{
    return -floorDiv(-a, b);
}

/// Cuts the line to the rectangle; false when none of it is inside.
bool cutLine(double &x1, double &y1, double &x2, double &y2, double left, double top, double right,
             double bottom)
{
    double t0 = 0.0, t1 = 1.0;
    const double dx = x2 - x1, dy = y2 - y1;
    const auto edge = [&](double p, double q) {
        // p * t <= q along the line.
        if (p == 0.0)
            return q >= 0.0;
        const double t = q / p;
        if (p < 0.0) {
            if (t > t1)
                return false;
            t0 = std::max(t0, t);
        } else {
            if (t < t0)
                return false;
            t1 = std::min(t1, t);
        }
        return true;
    };
    if (!edge(-dx, x1 - left) || !edge(dx, right - x1) || !edge(-dy, y1 - top) ||
        !edge(dy, bottom - y1))
        return false;
    if (t1 < 1.0) {
        x2 = x1 + t1 * dx;
        y2 = y1 + t1 * dy;
    }
    if (t0 > 0.0) {
        x1 += t0 * dx;
        y1 += t0 * dy;
    }
    return true;
}

/// The area under clamp(s, 0, 1) from 0 to z.
inline double ramp(double z)
{
    return z <= 0.0 ? 0.0 : z < 1.0 ? 0.5 * z * z : z - 0.5;
}

/// Adds the edge from (xa, ya) to (xb, yb) to the rows of cover, each columns + 1 wide: in every
/// pixel the share of it right of the edge, signed by the edge's direction, as a change from the
/// pixel to its left. Summed along a row, the edges of a closed outline give each pixel the part
/// of it the outline covers. Columns left of the first fold into it.
void addEdge(float *cover, int columns, int rows, double xa, double ya, double xb, double yb)
{
    if (ya == yb)
        return;
    double direction = 1.0;
    if (ya > yb) {
        std::swap(xa, xb);
        std::swap(ya, yb);
        direction = -1.0;
    }
    const double dxdy = (xb - xa) / (yb - ya);
    const int rowFrom = std::max(0, int(std::floor(ya)));
    const int rowTo = std::min(rows - 1, int(std::ceil(yb)) - 1);
    for (int row = rowFrom; row <= rowTo; ++row) {
        const double top = std::max(ya, double(row)), bottom = std::min(yb, double(row + 1));
        if (bottom <= top)
            continue;
        const double height = (bottom - top) * direction;
        double left = xa + (top - ya) * dxdy, right = xa + (bottom - ya) * dxdy;
        if (left > right)
            std::swap(left, right);
        const double width = right - left;
        float *line = cover + std::ptrdiff_t(row) * (columns + 1);
        const int from = int(std::floor(left)), to = std::min(columns, int(std::floor(right)) + 1);
        double before = 0.0;
        for (int i = from; i <= to; ++i) {
            const double edge = i + 1.0;
            const double share = width < 1e-9 ? std::clamp(edge - left, 0.0, 1.0)
                                              : (ramp(edge - left) - ramp(edge - right)) / width;
            line[std::max(i, 0)] += float(height * (share - before));
            before = share;
        }
    }
}

} // namespace

LinkRaster::LinkRaster(uchar *bits, qsizetype stride, QSize size, const QRect &clip,
                       std::uint32_t premultiplied)
    : m_bits(bits), m_stride(stride), m_size(size), m_clip(clip & QRect(QPoint(0, 0), size)),
      m_color(premultiplied), m_opaque(qAlpha(premultiplied) == 255)
{
    if (m_opaque && !m_clip.isEmpty())
        countSaturated();
}

void LinkRaster::Cells::reset(int cellsAcross, int cellsDown)
{
    across = cellsAcross;
    down = cellsDown;
    wordsPerRow = (across + 63) / 64;
    wordsPerColumn = (down + 63) / 64;
    rows.assign(std::size_t(wordsPerRow) * std::size_t(down), 0);
    columns.assign(std::size_t(wordsPerColumn) * std::size_t(across), 0);
}

void LinkRaster::Cells::mark(int x, int y)
{
    rows[std::size_t(y * wordsPerRow + x / 64)] |= std::uint64_t(1) << (x % 64);
    columns[std::size_t(x * wordsPerColumn + y / 64)] |= std::uint64_t(1) << (y % 64);
}

bool LinkRaster::Cells::full(bool alongColumn, int line, int from, int to) const
{
    const std::uint64_t *words = alongColumn ? columns.data() + std::size_t(line * wordsPerColumn)
                                             : rows.data() + std::size_t(line * wordsPerRow);
    for (int w = from / 64; w <= to / 64; ++w) {
        const int low = std::max(from - w * 64, 0), high = std::min(to - w * 64, 63);
        const std::uint64_t mask = (~std::uint64_t(0) >> (63 - high)) & (~std::uint64_t(0) << low);
        if ((words[w] & mask) != mask)
            return false;
    }
    return true;
}

void LinkRaster::countSaturated()
{
    const int width = m_clip.width(), height = m_clip.height();
    const int blocksAcross = (width + kBlock - 1) / kBlock;
    const int blocksDown = (height + kBlock - 1) / kBlock;
    const int groupsAcross = (blocksAcross + kGroup - 1) / kGroup;
    const int groupsDown = (blocksDown + kGroup - 1) / kGroup;
    m_blocks.reset(blocksAcross, blocksDown);
    m_groups.reset(groupsAcross, groupsDown);
    m_blockCount.assign(std::size_t(blocksAcross) * std::size_t(blocksDown), 0);
    m_groupCount.assign(std::size_t(groupsAcross) * std::size_t(groupsDown), 0);
    // Pixels beyond the clip's right and bottom edges count as having the colour, and blocks
    // beyond them as full.
    for (int by = 0; by < blocksDown; ++by)
        for (int bx = 0; bx < blocksAcross; ++bx) {
            const int inside =
                std::min(kBlock, width - bx * kBlock) * std::min(kBlock, height - by * kBlock);
            m_blockCount[std::size_t(by * blocksAcross + bx)] = std::uint8_t(kFull - inside);
        }
    for (int y = 0; y < height; ++y) {
        const auto *row =
            reinterpret_cast<const std::uint32_t *>(m_bits + (m_clip.top() + y) * m_stride) +
            m_clip.left();
        std::uint8_t *blocks = m_blockCount.data() + std::size_t(y / kBlock * blocksAcross);
        for (int x = 0; x < width; ++x)
            blocks[x / kBlock] += row[x] == m_color;
    }
    for (int gy = 0; gy < groupsDown; ++gy)
        for (int gx = 0; gx < groupsAcross; ++gx) {
            const int across = std::min(kGroup, blocksAcross - gx * kGroup);
            const int down = std::min(kGroup, blocksDown - gy * kGroup);
            int full = kFull - across * down;
            for (int by = gy * kGroup; by < gy * kGroup + down; ++by)
                for (int bx = gx * kGroup; bx < gx * kGroup + across; ++bx)
                    if (m_blockCount[std::size_t(by * blocksAcross + bx)] == kFull) {
                        m_blocks.mark(bx, by);
                        ++full;
                    }
            m_groupCount[std::size_t(gy * groupsAcross + gx)] = std::uint8_t(full);
            if (full == kFull)
                m_groups.mark(gx, gy);
        }
    measureClearance();
    fitInside();
}

void LinkRaster::measureClearance()
{
    const int across = m_blocks.across, down = m_blocks.down;
    m_clearance.resize(std::size_t(across) * std::size_t(down));
    const auto at = [&](int x, int y) -> int {
        // Beyond the clip nothing is drawn: as if full as far as can be.
        if (x < 0 || y < 0 || x >= across || y >= down)
            return 255;
        return m_clearance[std::size_t(y * across + x)];
    };
    for (int y = 0; y < down; ++y)
        for (int x = 0; x < across; ++x) {
            int d = 0;
            if (m_blockCount[std::size_t(y * across + x)] == kFull)
                d = std::min({at(x - 1, y), at(x - 1, y - 1), at(x, y - 1), at(x + 1, y - 1)}) + 1;
            m_clearance[std::size_t(y * across + x)] = std::uint8_t(std::min(d, 255));
        }
    for (int y = down - 1; y >= 0; --y)
        for (int x = across - 1; x >= 0; --x) {
            const int d = std::min({int(m_clearance[std::size_t(y * across + x)]), at(x + 1, y) + 1,
                                    at(x + 1, y + 1) + 1, at(x, y + 1) + 1, at(x - 1, y + 1) + 1});
            m_clearance[std::size_t(y * across + x)] = std::uint8_t(std::min(d, 255));
        }
    m_newlyFull = 0;
    m_drawsSinceMeasure = 0;
}

void LinkRaster::fitInside()
{
    m_insideRows = 0;
    const int across = m_blocks.across, down = m_blocks.down;
    // About the block farthest from any not full.
    int centre = 0;
    for (int i = 1; i < across * down; ++i)
        if (m_clearance[std::size_t(i)] > m_clearance[std::size_t(centre)])
            centre = i;
    if (m_clearance[std::size_t(centre)] < 2)
        return;
    const double cx = m_clip.left() + (centre % across) * kBlock + kBlock / 2.0;
    const double cy = m_clip.top() + (centre / across) * kBlock + kBlock / 2.0;
    double *nx = m_sideX, *ny = m_sideY, *limit = m_sideLimit;
    m_centreX = cx;
    m_centreY = cy;
    for (int i = 0; i < kSides; ++i) {
        nx[i] = std::cos(2.0 * M_PI * i / kSides);
        ny[i] = std::sin(2.0 * M_PI * i / kSides);
        limit[i] = 1e9;
    }
    // Only the blocks not full beside a full one need cutting off: the straight way from any
    // other block not full to the centre crosses one of them, and a convex polygon that held the
    // first would hold that one too.
    const int centreX = centre % across, centreY = centre / across;
    const auto full = [&](int bx, int by) {
        return bx < 0 || by < 0 || bx >= across || by >= down ||
               m_blockCount[std::size_t(by * across + bx)] == kFull;
    };
    struct Edge
    {
        int distance;
        double reach[kSides];
    };
    std::vector<Edge> edges;
    for (int by = 0; by < down; ++by)
        for (int bx = 0; bx < across; ++bx) {
            if (full(bx, by) ||
                !(full(bx - 1, by) || full(bx + 1, by) || full(bx, by - 1) || full(bx, by + 1)))
                continue;
            Edge edge{std::max(std::abs(bx - centreX), std::abs(by - centreY)), {}};
            const double dx = (bx - centreX) * kBlock, dy = (by - centreY) * kBlock;
            // Its nearest point along each side's normal, less the margin: the side cuts it off
            // while its limit is no more than that.
            for (int i = 0; i < kSides; ++i)
                edge.reach[i] = nx[i] * dx + ny[i] * dy -
                                kBlock / 2.0 * (std::abs(nx[i]) + std::abs(ny[i])) - kInsideMargin -
                                1e-3;
            edges.push_back(edge);
        }
    const auto cutByAnother = [&](const Edge &edge, int side) {
        for (int i = 0; i < kSides; ++i)
            if (i != side && limit[i] <= edge.reach[i])
                return true;
        return false;
    };
    // Nearer blocks first, each not yet cut off by the side facing it most nearly; sides only
    // move in, so a block once cut off stays so.
    std::sort(edges.begin(), edges.end(),
              [](const Edge &a, const Edge &b) { return a.distance < b.distance; });
    for (const Edge &edge : edges) {
        const int side = int(std::max_element(edge.reach, edge.reach + kSides) - edge.reach);
        if (limit[side] > edge.reach[side] && !cutByAnother(edge, side))
            limit[side] = edge.reach[side];
    }
    // Then each side out as far as the blocks that no other side cuts off allow, with how many
    // sides cut off each block kept as they move.
    std::vector<std::uint8_t> cutters(edges.size(), 0);
    for (std::size_t e = 0; e < edges.size(); ++e)
        for (int i = 0; i < kSides; ++i)
            cutters[e] += limit[i] <= edges[e].reach[i];
    for (int round = 0; round < 2; ++round)
        for (int side = 0; side < kSides; ++side) {
            double most = 1e9;
            for (std::size_t e = 0; e < edges.size(); ++e)
                if (cutters[e] == (limit[side] <= edges[e].reach[side]))
                    most = std::min(most, edges[e].reach[side]);
            for (std::size_t e = 0; e < edges.size(); ++e)
                cutters[e] = std::uint8_t(cutters[e] - (limit[side] <= edges[e].reach[side]) +
                                          (most <= edges[e].reach[side]));
            limit[side] = most;
        }
    // Row by row, where the polygon lies at both the row's top and bottom edges.
    const auto span = [&](double y, double &left, double &right) {
        left = -1e9;
        right = 1e9;
        for (int i = 0; i < kSides; ++i) {
            const double rest = limit[i] - ny[i] * (y - cy);
            if (std::abs(nx[i]) < 1e-12) {
                if (rest < 0.0)
                    right = -1e9;
            } else if (nx[i] > 0.0) {
                right = std::min(right, cx + rest / nx[i]);
            } else {
                left = std::max(left, cx + rest / nx[i]);
            }
        }
    };
    m_insideTop = m_clip.top() - kInsideRowsBeyond;
    const int rows = m_clip.height() + 2 * kInsideRowsBeyond;
    m_insideLeft.resize(std::size_t(rows));
    m_insideRight.resize(std::size_t(rows));
    double left, right;
    span(m_insideTop, left, right);
    for (int r = 0; r < rows; ++r) {
        double nextLeft, nextRight;
        span(m_insideTop + r + 1, nextLeft, nextRight);
        m_insideLeft[std::size_t(r)] = std::max(left, nextLeft);
        m_insideRight[std::size_t(r)] = std::min(right, nextRight);
        left = nextLeft;
        right = nextRight;
    }
    m_insideRows = rows;
}

void LinkRaster::keepFresh()
{
    // Blocks only ever fill, so an old measure is too small, never too large; measures come
    // further apart as the picture settles.
    if (!m_newlyFull || ++m_drawsSinceMeasure < m_drawsBetweenMeasures)
        return;
    measureClearance();
    fitInside();
    m_drawsBetweenMeasures = std::min(2 * m_drawsBetweenMeasures, kMostDrawsBetweenMeasures);
}

bool LinkRaster::saturated(int x0, int x1, int y0, int y1) const
{
    if (x0 > x1 || y0 > y1)
        return true;
    const int lx0 = x0 - m_clip.left(), lx1 = x1 - m_clip.left();
    const int ly0 = y0 - m_clip.top(), ly1 = y1 - m_clip.top();
    // Row of groups by row, and where a group is not full, row of blocks by row.
    for (int gy = ly0 / kGroupPixels; gy <= ly1 / kGroupPixels; ++gy) {
        if (m_groups.full(false, gy, lx0 / kGroupPixels, lx1 / kGroupPixels))
            continue;
        const int byTo = std::min(ly1 / kBlock, gy * kGroup + kGroup - 1);
        for (int by = std::max(ly0 / kBlock, gy * kGroup); by <= byTo; ++by)
            if (!m_blocks.full(false, by, lx0 / kBlock, lx1 / kBlock))
                return false;
    }
    return true;
}

bool LinkRaster::isSaturated(const QRect &rect) const
{
    if (!m_opaque)
        return false;
    // Corners within the polygon: the whole rectangle is.
    if (m_insideRows && inside(rect.left(), rect.top()) && inside(rect.right() + 1.0, rect.top()) &&
        inside(rect.left(), rect.bottom() + 1.0) && inside(rect.right() + 1.0, rect.bottom() + 1.0))
        return true;
    const QRect within = rect & m_clip;
    return saturated(within.left(), within.right(), within.top(), within.bottom());
}

bool LinkRaster::lineSaturated(double x1, double y1, double x2, double y2) const
{
    const bool steep = std::abs(x2 - x1) < std::abs(y2 - y1);
    double u1 = steep ? y1 : x1, v1 = steep ? x1 : y1, u2 = steep ? y2 : x2, v2 = steep ? x2 : y2;
    if (u1 > u2) {
        std::swap(u1, u2);
        std::swap(v1, v2);
    }
    if (!(u1 > -1e6 && u2 < 1e6 && v1 > -1e6 && v1 < 1e6 && v2 > -1e6 && v2 < 1e6))
        return false;
    const int alongOrigin = steep ? m_clip.top() : m_clip.left();
    const int acrossOrigin = steep ? m_clip.left() : m_clip.top();
    const int from = std::max(floorToInt(u1), alongOrigin);
    const int to = std::min(floorToInt(u2), steep ? m_clip.bottom() : m_clip.right());
    if (from > to)
        return true;
    const double slope = u2 > u1 ? (v2 - v1) / (u2 - u1) : 0.0;
    const double va = v1 + (from - u1) * slope, vb = v1 + (to + 1 - u1) * slope;
    // The pixels across lie within a pixel of the line; a second allows for its stepping.
    const int low = std::max(acrossOrigin, floorToInt(std::min(va, vb)) - 2) - acrossOrigin;
    const int high =
        std::min(steep ? m_clip.right() : m_clip.bottom(), floorToInt(std::max(va, vb)) + 2) -
        acrossOrigin;
    if (low > high)
        return true;
    const bool flat = std::abs(slope) < 1e-9;
    const double inverse = flat ? 0.0 : 1.0 / slope;
    // Along, the pixels the line can reach in the lines of pixels across from first to last.
    const auto along = [&](int first, int last, int &a, int &b) {
        a = from;
        b = to;
        if (!flat) {
            double t0 = u1 + (first + acrossOrigin - 3 - v1) * inverse;
            double t1 = u1 + (last + acrossOrigin + 3 - v1) * inverse;
            if (t0 > t1)
                std::swap(t0, t1);
            if (t0 > b)
                a = b + 1;
            else if (t0 > a)
                a = floorToInt(t0) - 1;
            if (t1 < a)
                b = a - 1;
            else if (t1 < b)
                b = floorToInt(t1) + 1;
        }
        a -= alongOrigin;
        b -= alongOrigin;
    };
    for (int g = low / kGroupPixels; g <= high / kGroupPixels; ++g) {
        const int first = std::max(low, g * kGroupPixels);
        const int last = std::min(high, g * kGroupPixels + kGroupPixels - 1);
        int a, b;
        along(first, last, a, b);
        if (a > b || m_groups.full(steep, g, a / kGroupPixels, b / kGroupPixels))
            continue;
        for (int k = first / kBlock; k <= last / kBlock; ++k) {
            along(std::max(first, k * kBlock), std::min(last, k * kBlock + kBlock - 1), a, b);
            if (a <= b && !m_blocks.full(steep, k, a / kBlock, b / kBlock))
                return false;
        }
    }
    return true;
}

inline void LinkRaster::blendPixel(int x, int y, unsigned coverage)
{
    auto &pixel = reinterpret_cast<std::uint32_t *>(m_bits + y * m_stride)[x];
    if (!m_opaque) {
        const std::uint32_t source = byteMul(m_color, coverage);
        pixel = source + byteMul(pixel, 255 - (source >> 24));
        return;
    }
    if (pixel == m_color)
        return;
    pixel = byteMul(m_color, coverage) + byteMul(pixel, 255 - coverage);
    if (pixel != m_color)
        return;
    const int bx = (x - m_clip.left()) / kBlock, by = (y - m_clip.top()) / kBlock;
    if (++m_blockCount[std::size_t(by * m_blocks.across + bx)] != kFull)
        return;
    m_blocks.mark(bx, by);
    ++m_newlyFull;
    const int gx = bx / kGroup, gy = by / kGroup;
    if (++m_groupCount[std::size_t(gy * m_groups.across + gx)] == kFull)
        m_groups.mark(gx, gy);
}

// The line from (u1, v1) to (u2, v2) in 64ths of a pixel, u along the axis it runs most along
// (y when Steep). One pixel along u at a time, its ink is shared between the two pixels across
// it nearest the line's centre by how near each is; the pixels at the ends take the part of
// their length the line covers.
template <bool Steep, class Plot>
void LinkRaster::walk(std::int64_t u1, std::int64_t v1, std::int64_t u2, std::int64_t v2,
                      const QRect &clip, bool skipsSaturated, const Plot &plot)
{
    // The step across for each pixel along, in 65536ths.
    const std::int64_t step = (v2 - v1) * 65536 / (u2 - u1);
    if (u1 > u2) {
        std::swap(u1, u2);
        std::swap(v1, v2);
    }
    // Across, less half a pixel, at the centre of the first pixel along; in 65536ths.
    const std::int64_t start = (v1 - 32) * 1024 - ((((u1 & 63) - 32) * step) >> 6);
    const std::int64_t first = u1 >> 6, last = u2 >> 6;
    const int firstPart = first == last ? int(u2 - u1) : 64 - int(u1 & 63);
    const int lastPart = first == last ? 0 : int(u2 & 63);
    const int alongLow = Steep ? clip.top() : clip.left();
    const int alongHigh = Steep ? clip.bottom() : clip.right();
    const int acrossLow = Steep ? clip.left() : clip.top();
    const int acrossHigh = Steep ? clip.right() : clip.bottom();
    std::int64_t from = std::max<std::int64_t>(first, alongLow);
    std::int64_t to = std::min<std::int64_t>(lastPart ? last : last - (first != last), alongHigh);
    // Where either pixel across can fall within the clip.
    const std::int64_t lowest = std::int64_t(acrossLow - 1) * 65536;
    const std::int64_t past = std::int64_t(acrossHigh + 1) * 65536;
    const std::int64_t end = start + (last - first) * step;
    if (std::min(start, end) >= lowest && std::max(start, end) < past) {
        // Wholly within the clip across.
    } else if (step > 0) {
        from = std::max(from, first + ceilDiv(lowest - start, step));
        to = std::min(to, first + floorDiv(past - 1 - start, step));
    } else if (step < 0) {
        from = std::max(from, first + ceilDiv(past - 1 - start, step));
        to = std::min(to, first + floorDiv(lowest - start, step));
    } else if (start < lowest || start >= past) {
        return;
    }
    if (from > to)
        return;
    const auto acrossAt = [&](std::int64_t u) { return start + (u - first) * step; };
    const auto draw = [&](std::int64_t a, std::int64_t b) {
        std::int64_t across = acrossAt(a);
        for (std::int64_t u = a; u <= b; ++u, across += step) {
            const int near = int(across >> 16);
            const unsigned share = unsigned(across >> 8) & 255;
            unsigned nearInk = 255 - share, farInk = share;
            const int part = u == first ? firstPart : u == last ? lastPart : 64;
            if (part != 64) {
                nearInk = nearInk * unsigned(part) >> 6;
                farInk = farInk * unsigned(part) >> 6;
            }
            if (nearInk && near >= acrossLow && near <= acrossHigh) {
                if constexpr (Steep)
                    plot(near, int(u), nearInk);
                else
                    plot(int(u), near, nearInk);
            }
            if (farInk && near + 1 >= acrossLow && near + 1 <= acrossHigh) {
                if constexpr (Steep)
                    plot(near + 1, int(u), farInk);
                else
                    plot(int(u), near + 1, farInk);
            }
        }
    };
    if (!skipsSaturated || !m_opaque) {
        draw(from, to);
        return;
    }
    const auto covered = [&](std::int64_t a, std::int64_t b) {
        std::int64_t low = acrossAt(a), high = acrossAt(b);
        if (low > high)
            std::swap(low, high);
        const int acrossFrom = std::max(acrossLow, int(low >> 16));
        const int acrossTo = std::min(acrossHigh, int(high >> 16) + 1);
        return Steep ? saturated(acrossFrom, acrossTo, int(a), int(b))
                     : saturated(int(a), int(b), acrossFrom, acrossTo);
    };
    // Stretches over whole groups first, then over blocks.
    for (std::int64_t u = from; u <= to;) {
        const std::int64_t groupEnd =
            std::min(to, alongLow + ((u - alongLow) | (kGroupPixels - 1)));
        if (covered(u, groupEnd)) {
            u = groupEnd + 1;
            continue;
        }
        while (u <= groupEnd) {
            const std::int64_t blockEnd =
                std::min(groupEnd, alongLow + ((u - alongLow) | (kBlock - 1)));
            if (!covered(u, blockEnd))
                draw(u, blockEnd);
            u = blockEnd + 1;
        }
    }
}

template <class Plot>
void LinkRaster::walkLine(double x1, double y1, double x2, double y2, const QRect &clip,
                          bool skipsSaturated, const Plot &plot)
{
    // Within a pixel of the image, a line outside it steps as the part inside would.
    if (!cutLine(x1, y1, x2, y2, -1.0, -1.0, m_size.width() + 1.0, m_size.height() + 1.0))
        return;
    const auto u1 = std::int64_t(x1 * 64.0), v1 = std::int64_t(y1 * 64.0);
    const auto u2 = std::int64_t(x2 * 64.0), v2 = std::int64_t(y2 * 64.0);
    if (std::abs(u2 - u1) < std::abs(v2 - v1))
        walk<true>(v1, u1, v2, u2, clip, skipsSaturated, plot);
    else if (u2 != u1)
        walk<false>(u1, v1, u2, v2, clip, skipsSaturated, plot);
}

bool LinkRaster::cutToInside(QPointF p1, QPointF p2, double &t0, double &t1) const
{
    t0 = 0.0;
    t1 = 1.0;
    const double ax = p1.x() - m_centreX, ay = p1.y() - m_centreY;
    const double dx = p2.x() - p1.x(), dy = p2.y() - p1.y();
    for (int i = 0; i < kSides; ++i) {
        const double a = m_sideX[i] * ax + m_sideY[i] * ay;
        const double b = m_sideX[i] * dx + m_sideY[i] * dy;
        if (b == 0.0) {
            if (a > m_sideLimit[i])
                return false;
        } else if (b > 0.0) {
            t1 = std::min(t1, (m_sideLimit[i] - a) / b);
        } else {
            t0 = std::max(t0, (m_sideLimit[i] - a) / b);
        }
    }
    return t0 < t1;
}

void LinkRaster::drawLine(QPointF p1, QPointF p2)
{
    if (m_clip.isEmpty())
        return;
    if (p1 == p2) {
        const int x = qRound(p1.x()), y = qRound(p1.y());
        if (m_clip.contains(x, y))
            blendPixel(x, y, 255);
        return;
    }
    const auto ink = [this](int x, int y, unsigned coverage) { blendPixel(x, y, coverage); };
    if (!m_opaque) {
        walkLine(p1.x(), p1.y(), p2.x(), p2.y(), m_clip, false, ink);
        return;
    }
    keepFresh();
    // No polygon, or none of the line in it: t0 = t1.
    double t0 = 1.0, t1 = 1.0;
    if (m_insideRows) {
        // Within the polygon at both ends, the line lies within it all along.
        if (inside(p1.x(), p1.y()) && inside(p2.x(), p2.y()))
            return;
        if (!cutToInside(p1, p2, t0, t1))
            t0 = t1 = 1.0;
    }
    const QPointF d = p2 - p1;
    const bool steep = std::abs(d.x()) < std::abs(d.y());
    const auto along = [&](double t) { return steep ? p1.y() + t * d.y() : p1.x() + t * d.x(); };
    // The part of the line from t = a to b, where it leaves the polygon: only the pixels along
    // it, and two more either way, are walked.
    const auto part = [&](double a, double b) {
        const QPointF from = p1 + a * d, to = p1 + b * d;
        if (lineSaturated(from.x(), from.y(), to.x(), to.y()))
            return;
        if (a == 0.0 && b == 1.0) {
            walkLine(p1.x(), p1.y(), p2.x(), p2.y(), m_clip, true, ink);
            return;
        }
        const double low = std::min(along(a), along(b)), high = std::max(along(a), along(b));
        const int first = floorToInt(std::max(low, -1e6)) - 2;
        const int last = floorToInt(std::min(high, 1e6)) + 2;
        const QRect stretch = steep ? QRect(m_clip.left(), first, m_clip.width(), last - first + 1)
                                    : QRect(first, m_clip.top(), last - first + 1, m_clip.height());
        walkLine(p1.x(), p1.y(), p2.x(), p2.y(), stretch & m_clip, true, ink);
    };
    if (t0 >= t1) {
        part(0.0, 1.0);
        return;
    }
    // Parts this near along would share pixels: one walk then.
    if (t0 > 0.0 && t1 < 1.0 && std::abs(along(t1) - along(t0)) < 8.0) {
        part(0.0, 1.0);
        return;
    }
    if (t0 > 0.0)
        part(0.0, t0);
    if (t1 < 1.0)
        part(t1, 1.0);
}

void LinkRaster::drawTriangle(const QPointF corners[3])
{
    double minX = corners[0].x(), maxX = minX, minY = corners[0].y(), maxY = minY;
    for (int i = 1; i < 3; ++i) {
        minX = std::min(minX, corners[i].x());
        maxX = std::max(maxX, corners[i].x());
        minY = std::min(minY, corners[i].y());
        maxY = std::max(maxY, corners[i].y());
    }
    // The outline reaches a pixel beyond the corners.
    if (!(minX > -1e6 && maxX < 1e6 && minY > -1e6 && maxY < 1e6))
        return;
    const QRect box = QRect(QPoint(int(std::floor(minX)) - 2, int(std::floor(minY)) - 2),
                            QPoint(int(std::floor(maxX)) + 2, int(std::floor(maxY)) + 2)) &
                      m_clip;
    if (box.isEmpty())
        return;
    if (m_opaque) {
        keepFresh();
        if (saturated(box.left(), box.right(), box.top(), box.bottom()))
            return;
    }
    const int columns = box.width(), rows = box.height();
    m_cover.assign(std::size_t(columns + 1) * std::size_t(rows), 0.0f);
    for (int i = 0; i < 3; ++i) {
        const QPointF a = corners[i], b = corners[(i + 1) % 3];
        addEdge(m_cover.data(), columns, rows, a.x() - box.left(), a.y() - box.top(),
                b.x() - box.left(), b.y() - box.top());
    }
    for (int y = 0; y < rows; ++y) {
        float *line = m_cover.data() + std::ptrdiff_t(y) * (columns + 1);
        float sum = 0.0f;
        for (int x = 0; x < columns; ++x) {
            sum += line[x];
            line[x] = std::min(1.0f, std::abs(sum));
        }
    }
    // The outline over the fill: ink a over ink f leaves f + a - alpha f a.
    const float alpha = float(qAlpha(m_color)) / 255.0f;
    const auto outline = [&](int x, int y, unsigned coverage) {
        float &f = m_cover[std::size_t(y - box.top()) * std::size_t(columns + 1) +
                           std::size_t(x - box.left())];
        const float a = float(coverage) / 255.0f;
        f = f + a - alpha * f * a;
    };
    for (int i = 0; i < 3; ++i) {
        const QPointF a = corners[i], b = corners[(i + 1) % 3];
        walkLine(a.x(), a.y(), b.x(), b.y(), box, false, outline);
    }
    for (int y = 0; y < rows; ++y) {
        const float *line = m_cover.data() + std::ptrdiff_t(y) * (columns + 1);
        for (int x = 0; x < columns; ++x) {
            if (line[x] <= 1.0f) {
                if (const auto coverage = unsigned(line[x] * 255.0f + 0.5f))
                    blendPixel(box.left() + x, box.top() + y, coverage);
                continue;
            }
            // A colour not opaque outlined over its own fill: more of it than one coat gives.
            std::uint32_t source = 0;
            for (int shift = 0; shift < 32; shift += 8) {
                const float channel = float((m_color >> shift) & 255) * line[x] + 0.5f;
                source |= std::min(255u, unsigned(channel)) << shift;
            }
            auto &pixel = reinterpret_cast<std::uint32_t *>(m_bits + (box.top() + y) *
                                                                         m_stride)[box.left() + x];
            pixel = source + byteMul(pixel, 255 - (source >> 24));
        }
    }
}
