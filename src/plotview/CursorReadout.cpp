// SPDX-License-Identifier: GPL-3.0-or-later
#include "CursorReadout.h"

#include "PagePlacement.h"
#include "platform/Parallel.h"
#include "platform/Prefetch.h"
#include "platform/View.h"
#include "points/DataPoint.h"

#include <algorithm>
#include <cmath>

namespace {
/// A frame that reaches into more cells than this is tested on every look-up instead.
constexpr std::size_t kMaxCellsPerView = 64;
/// About this many views to a cell, on average over the canvas.
constexpr double kViewsPerCell = 2.0;
// Bounds the grid at 2048 * 2048 cells and keeps column and row numbers within the 16 bits that
// build stores them in.
constexpr int kMaxCellsPerSide = 2048;
constexpr std::size_t kViewsPerPart = 65536;
} // namespace

void PointIndex::clear()
{
    *this = PointIndex();
}

// A coordinate outside the grid goes to the nearest border column, so the result can index a cell.
// Needs a built grid: with m_columns at 0 the clamp would have no valid range.
int PointIndex::cellX(float x) const
{
    return std::clamp(int(std::floor((x - m_x0) / m_cellWidth)), 0, m_columns - 1);
}

int PointIndex::cellY(float y) const
{
    return std::clamp(int(std::floor((y - m_y0) / m_cellHeight)), 0, m_rows - 1);
}

// Reads its own range and writes only to into, so several ranges can be collected at once as long
// as each has its own vector.
void PointIndex::collect(const std::vector<View *> &views, std::size_t first, std::size_t last,
                         std::vector<Shown> &into)
{
    // The views lie all over the heap: each is asked for ahead of its turn.
    for (std::size_t i = first; i < last; ++i) {
        if (i + kPrefetchAhead < last)
            __builtin_prefetch(views[i + kPrefetchAhead]);
        const View *view = views[i];
        if (!view->countsInLayout())
            continue;
        const Rect f = view->frame();
        // A NaN or infinite frame has no cell to go to, and converting such a value to an integer
        // is undefined.
        if (f.isEmpty() || !std::isfinite(f.x) || !std::isfinite(f.y) || !std::isfinite(f.width) ||
            !std::isfinite(f.height))
            continue;
        into.push_back(Shown{f, view});
    }
}

void PointIndex::build(const std::vector<View *> &views, const Rect &bounds)
{
    // Each core reads the frames of its part; the parts are joined in order.
    std::vector<std::vector<Shown>> parts(Parallel::partCount(views.size(), kViewsPerPart));
    Parallel::forParts(views.size(), kViewsPerPart,
                       [&](std::size_t part, std::size_t first, std::size_t last) {
                           parts[part].reserve(last - first);
                           collect(views, first, last, parts[part]);
                       });
    std::vector<Shown> shown;
    if (parts.size() == 1) {
        shown = std::move(parts.front());
    } else {
        // Joining in part order keeps subview order, which viewAt relies on: there a higher place
        // in m_shown means nearer the top.
        std::size_t total = 0;
        for (const auto &part : parts)
            total += part.size();
        shown.reserve(total);
        for (const auto &part : parts)
            shown.insert(shown.end(), part.begin(), part.end());
    }
    build(std::move(shown), bounds);
}

void PointIndex::build(std::vector<Shown> shown, const Rect &bounds)
{
    clear();
    m_shown = std::move(shown);
    // A view larger than an eighth of the canvas takes no part in the cell size: it is looked
    // at on every look-up anyway. No cell is smaller than the largest symbol, so that a symbol
    // reaches into four cells at most.
    float largestSymbol = 0.0f;
    // On a canvas 800 units square, views under 100 units on both sides are measured here.
    for (const Shown &s : m_shown)
        if (s.frame.width < bounds.width / 8.0f && s.frame.height < bounds.height / 8.0f)
            largestSymbol = std::max({largestSymbol, s.frame.width, s.frame.height});
    // At least one unit a side, so that an empty canvas does not lead to a division by zero.
    const double width = std::max(bounds.width, 1.0f), height = std::max(bounds.height, 1.0f);
    // For example, 20000 views on a 1000 by 1000 canvas ask for 10000 cells, so a side of 10 and
    // 100 columns by 100 rows. If the largest symbol were 25, the side would be 25 and the grid 40
    // by 40.
    const double cells = std::max(1.0, double(m_shown.size()) / kViewsPerCell);
    const double cellSide = std::max(std::sqrt(width * height / cells), double(largestSymbol));
    m_columns = std::clamp(int(std::ceil(width / cellSide)), 1, kMaxCellsPerSide);
    m_rows = std::clamp(int(std::ceil(height / cellSide)), 1, kMaxCellsPerSide);
    m_x0 = bounds.x;
    m_y0 = bounds.y;
    m_cellWidth = float(width / m_columns);
    m_cellHeight = float(height / m_rows);

    // Counted, then filled: every cell's views lie together, in subview order. The cells a
    // view reaches are worked out once, by multiplication, for both passes.
    m_start.assign(std::size_t(m_columns) * std::size_t(m_rows) + 1, 0);
    struct Span
    {
        std::uint16_t x0, x1, y0, y1;
    };
    std::vector<Span> spans(m_shown.size());
    std::vector<std::uint32_t> inCells(m_shown.size());
    const float toColumn = 1.0f / m_cellWidth, toRow = 1.0f / m_cellHeight;
    const float lastColumn = float(m_columns - 1), lastRow = float(m_rows - 1);
    // Clamped before the cast, so the value is never negative, truncation rounds down, and it fits
    // 16 bits.
    const auto column = [&](float x) {
        return std::uint16_t(std::clamp((x - m_x0) * toColumn, 0.0f, lastColumn));
    };
    const auto row = [&](float y) {
        return std::uint16_t(std::clamp((y - m_y0) * toRow, 0.0f, lastRow));
    };
    std::size_t kept = 0;
    for (std::size_t k = 0; k < m_shown.size(); ++k) {
        const Rect &f = m_shown[k].frame;
        const Span span{column(f.x), column(f.maxX()), row(f.y), row(f.maxY())};
        // A span of 8 by 8 cells makes 64 and stays in the grid; 9 by 8 makes 72 and goes to
        // m_large. As k rises, m_large is in subview order as well.
        if (std::size_t(span.x1 - span.x0 + 1) * std::size_t(span.y1 - span.y0 + 1) >
            kMaxCellsPerView) {
            m_large.push_back(std::uint32_t(k));
            continue;
        }
        // Packed without gaps for the large views, so spans[i] belongs to the view
        // m_shown[inCells[i]].
        spans[kept] = span;
        inCells[kept++] = std::uint32_t(k);
        for (int y = span.y0; y <= span.y1; ++y)
            for (int x = span.x0; x <= span.x1; ++x)
                ++m_start[std::size_t(y) * std::size_t(m_columns) + std::size_t(x) + 1];
    }
    // Counts were put one slot late, so that running sums turn them into starts. Counts of 2, 0
    // and 3 stand as 0, 2, 0, 3 and become 0, 2, 2, 5: the first cell has entries 0 and 1, the
    // second none, the third 2 to 4.
    for (std::size_t c = 1; c < m_start.size(); ++c)
        m_start[c] += m_start[c - 1];
    m_entries.resize(m_start.back());
    // A write position for each cell, on a copy because m_start must keep the starts for viewAt.
    // Views are placed in rising order, which leaves each cell's list sorted.
    std::vector<std::uint32_t> fill(m_start.begin(), m_start.end() - 1);
    for (std::size_t k = 0; k < kept; ++k) {
        const Span &span = spans[k];
        for (int y = span.y0; y <= span.y1; ++y)
            for (int x = span.x0; x <= span.x1; ++x)
                m_entries[fill[std::size_t(y) * std::size_t(m_columns) + std::size_t(x)]++] =
                    inCells[k];
    }
}

const View *PointIndex::viewAt(Point p) const
{
    // A cleared index has no cells at all, so this must come before the cell is worked out.
    if (m_shown.empty() || !std::isfinite(p.x) || !std::isfinite(p.y))
        return nullptr;
    const auto holds = [&](std::uint32_t i) {
        const Rect &f = m_shown[i].frame;
        return p.x >= f.x && p.x <= f.maxX() && p.y >= f.y && p.y <= f.maxY();
    };
    std::ptrdiff_t found = -1;
    const std::size_t cell =
        std::size_t(cellY(p.y)) * std::size_t(m_columns) + std::size_t(cellX(p.x));
    // The cell's views in subview order: the first that holds p from the end is on top.
    for (std::uint32_t k = m_start[cell + 1]; k > m_start[cell]; --k)
        if (holds(m_entries[k - 1])) {
            found = m_entries[k - 1];
            break;
        }
    // Large views are in no cell, so they compete here by place in the order. The walk stops at
    // the first one below what the cell gave: with 7 found and 3 and 9 large, 9 is tested and 3 is
    // not.
    for (auto it = m_large.rbegin(); it != m_large.rend() && std::ptrdiff_t(*it) > found; ++it)
        if (holds(*it)) {
            found = *it;
            break;
        }
    return found < 0 ? nullptr : m_shown[std::size_t(found)].view;
}

CursorReadout::CursorReadout() = default;
CursorReadout::~CursorReadout() = default;

void CursorReadout::setDiagram(std::optional<Diagram> diagram)
{
    // Diagram and locator are replaced together, since textAt uses the locator's result as an
    // index into m_diagram->fields.
    m_diagram = std::move(diagram);
    m_locator = m_diagram && !m_diagram->fields.empty() ? std::make_unique<FieldLocator>(*m_diagram)
                                                        : nullptr;
}

void CursorReadout::indexViews(const std::vector<View *> &views, const Rect &bounds)
{
    // Built aside and then swapped in, so anyone sharing the old index keeps it unchanged.
    auto index = std::make_shared<PointIndex>();
    index->build(views, bounds);
    m_index = std::move(index);
}

const DataPoint *CursorReadout::pointAt(Point canvasPoint) const
{
    if (!m_index)
        return nullptr;
    // The cast reads the view through the plain pointer the index holds, so an index must be
    // dropped before a view in it is destroyed. Only the topmost view is considered: one that is
    // no data point hides a point beneath it.
    const auto *point = dynamic_cast<const DataPoint *>(m_index->viewAt(canvasPoint));
    // Legend symbols and icons are no samples.
    return point && point->dataSerie() && !point->isIcon() ? point : nullptr;
}

std::optional<Composition> CursorReadout::compositionAt(Point canvasPoint, float canvasWidth)
{
    // Written as a negation so that NaN is turned away along with zero and negative widths.
    if (!(canvasWidth > 0.0f))
        return std::nullopt;
    // The one factor serves both axes: on a canvas twice kPageSize wide, x = 300 is 150 on the
    // page.
    const double scale = double(canvasWidth) / PagePlacement::kPageSize;
    const Composition c =
        PagePlacement::compositionAt(QPointF(canvasPoint.x / scale, canvasPoint.y / scale));
    // Pointer positions are floats: on a side is within a thousandth of a percent of it.
    constexpr double kEdge = 1e-3;
    if (!(c.top >= -kEdge && c.left >= -kEdge && c.right >= -kEdge))
        return std::nullopt;
    // A share let through slightly below zero, such as -0.0005, is shown as 0.
    return Composition{std::max(c.top, 0.0), std::max(c.left, 0.0), std::max(c.right, 0.0)};
}

QString CursorReadout::compositionText(const Composition &c, const QStringList &titles)
{
    const double values[] = {c.top, c.left, c.right};
    QStringList parts;
    // Each share is rounded on its own, so the three need not add up to 100: equal thirds read
    // 33.3 each. A missing title comes out empty.
    for (int k = 0; k < 3; ++k)
        parts << QStringLiteral("%1 %2 %").arg(titles.value(k)).arg(values[k], 0, 'f', 1);
    return parts.join(QStringLiteral("  "));
}

QString CursorReadout::pointText(const DataPoint &point, const QStringList &titles)
{
    // All nine are filled in by one call, so a percent sign followed by a digit in a sample name
    // or title is not taken for a placeholder. The first title, the sample column's, is not shown.
    return QStringLiteral("%1  %2 %3  %4 %5  %6 %7  %8 %9")
        .arg(point.sample(), titles.value(1), point.height().stringValue(), titles.value(2),
             point.top().stringValue(), titles.value(3), point.left().stringValue(),
             titles.value(4), point.right().stringValue());
}

QString CursorReadout::textAt(Point canvasPoint, float canvasWidth) const
{
    // A plotted point goes before the composition, and is reported even where it lies outside the
    // triangle.
    if (const DataPoint *point = pointAt(canvasPoint)) {
        QStringList titles = m_titlesOf ? m_titlesOf(*point) : QStringList();
        // A short list is replaced whole, so that given and default titles never mix.
        if (titles.size() < 5)
            titles = {QStringLiteral("Sample Name"), QStringLiteral("Height/Age"),
                      QStringLiteral("Top"), QStringLiteral("Left"), QStringLiteral("Right")};
        return pointText(*point, titles);
    }
    const std::optional<Composition> c = compositionAt(canvasPoint, canvasWidth);
    if (!c)
        return QString();
    QStringList titles = m_componentTitles;
    if (titles.size() < 3 && m_diagram && !m_diagram->topApex.isEmpty())
        titles = {m_diagram->topApex, m_diagram->leftApex, m_diagram->rightApex};
    if (titles.size() < 3)
        titles = {QStringLiteral("Top"), QStringLiteral("Left"), QStringLiteral("Right")};
    QString text = compositionText(*c, titles);
    if (m_locator) {
        // A negative result means that no field holds the composition, and the text then ends with
        // the shares. A locator exists only alongside a diagram, so m_diagram needs no test here.
        const int field = m_locator->fieldAt(c->top, c->left, c->right);
        if (field >= 0)
            text += QStringLiteral("  \u00b7  ") + m_diagram->fields[std::size_t(field)].name;
    }
    return text;
}
