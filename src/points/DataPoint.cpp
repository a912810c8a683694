// SPDX-License-Identifier: GPL-3.0-or-later
#include "DataPoint.h"

#include "SymbolGeometry.h"
#include "platform/Controls.h"
#include "platform/Fingerprint.h"

#include <QPainter>

#include <sys/mman.h>
#include <unistd.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CORVANE_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(CORVANE_ADDRESS_SANITIZER)
#include <sanitizer/asan_interface.h>
// A deleted point's place is marked, so that a use after its delete is told as on the heap.
#define CORVANE_POISON(address, size) ASAN_POISON_MEMORY_REGION(address, size)
#define CORVANE_UNPOISON(address, size) ASAN_UNPOISON_MEMORY_REGION(address, size)
#else
#define CORVANE_POISON(address, size) ((void)(address), (void)(size))
#define CORVANE_UNPOISON(address, size) ((void)(address), (void)(size))
#endif

#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <optional>
#include <unordered_map>

namespace {

// The symbol images of the points that made one, by point: a handful of icon points, where a
// member would cost every one of a million points eight bytes.
struct SymbolImages
{
    std::mutex mutex;
    std::unordered_map<const DataPoint *, std::unique_ptr<Image>> images;
};

SymbolImages &symbolImages()
{
    static SymbolImages *images = new SymbolImages; // points may outlive static destruction
    return *images;
}

} // namespace

DataPoint::DataPoint() : View(Rect{0.0f, 0.0f, 8.0f, 8.0f}) {}

// A block is one mapping: this header, then the points' slots. Its pages are counted by
// granules: a granule whose points have all gone is handed back once the maker is done.
struct DataPointBlock::Header
{
    static constexpr std::size_t kGranule = 64 * 1024;
    static constexpr std::size_t kSlotsOffset = 64;

    // One for each living point, and, while the maker lives, one for it and one for each place
    // not yet made.
    std::atomic<std::uint32_t> holders{1};
    std::atomic<bool> sealed{false};
    std::uint32_t capacity = 0;
    std::uint32_t made = 0;
    std::size_t bytes = 0;
    // The living points (and, while the maker lives, the places not yet made) touching each
    // granule; the header's own granule never goes.
    std::unique_ptr<std::atomic<std::uint16_t>[]> granules;

    char *base() { return reinterpret_cast<char *>(this); }
    char *slot(std::size_t index) { return base() + kSlotsOffset + index * sizeof(DataPoint); }
    static Header *of(DataPoint *point)
    {
        return reinterpret_cast<Header *>(reinterpret_cast<char *>(point) -
                                          point->m_blockSlot * sizeof(DataPoint) - kSlotsOffset);
    }
    std::size_t firstGranule(std::size_t index)
    {
        return std::size_t(slot(index) - base()) / kGranule;
    }
    std::size_t lastGranule(std::size_t index)
    {
        return std::size_t(slot(index) + sizeof(DataPoint) - 1 - base()) / kGranule;
    }
    // The whole pages of a granule whose points have all gone go back to the system; touched
    // again, they come back cleared.
    void handBack(std::size_t granule)
    {
        const auto page = std::uintptr_t(sysconf(_SC_PAGESIZE));
        const auto start = reinterpret_cast<std::uintptr_t>(base()) + granule * kGranule;
        const auto end =
            std::min(start + kGranule, reinterpret_cast<std::uintptr_t>(base()) + bytes);
        const std::uintptr_t from = (start + page - 1) & ~(page - 1);
        const std::uintptr_t to = end & ~(page - 1);
        if (from < to)
            madvise(reinterpret_cast<void *>(from), to - from, MADV_DONTNEED);
    }
    // One holder less; the last one unmaps the block.
    static void release(Header *header)
    {
        if (header->holders.fetch_sub(1, std::memory_order_acq_rel) != 1)
            return;
        const std::size_t bytes = header->bytes;
        header->~Header();
        // Unmarked, or later blocks of the heap at the same place would seem deleted.
        CORVANE_UNPOISON(header, bytes);
        ::operator delete(header);
    }
};

static_assert(sizeof(DataPointBlock::Header) <= DataPointBlock::Header::kSlotsOffset);

DataPointBlock::DataPointBlock(std::size_t capacity)
{
    capacity = std::min(capacity, kCapacity);
    // From the heap, as any point: one allocation that can fail as the others do. (Large pages,
    // MADV_HUGEPAGE on a mapping of its own, took a third of the page faults but more time in
    // all, clearing 2 MiB at a time, and up to a large page more memory a block.)
    const std::size_t bytes = Header::kSlotsOffset + capacity * sizeof(DataPoint);
    void *memory = ::operator new(bytes);
    const std::size_t granules = (bytes + Header::kGranule - 1) / Header::kGranule;
    std::unique_ptr<std::atomic<std::uint16_t>[]> counts;
    try {
        counts.reset(new std::atomic<std::uint16_t>[granules]);
    } catch (...) {
        ::operator delete(memory);
        throw;
    }
#if defined(MADV_POPULATE_WRITE)
    // The block is filled from end to end at once: its pages are put in by one call rather
    // than by a fault each (best effort; older systems fault them in as before).
    {
        const auto page = std::uintptr_t(sysconf(_SC_PAGESIZE));
        const auto start = reinterpret_cast<std::uintptr_t>(memory);
        const std::uintptr_t from = (start + page - 1) & ~(page - 1);
        const std::uintptr_t to = (start + bytes) & ~(page - 1);
        if (from < to)
            madvise(reinterpret_cast<void *>(from), to - from, MADV_POPULATE_WRITE);
    }
#endif
    m_header = new (memory) Header;
    Header *h = m_header;
    h->capacity = std::uint32_t(capacity);
    h->bytes = bytes;
    // Every place is counted, as a holder and in its granules, before its point is made:
    // making a point then takes no atomic step. The places left unmade are given back when
    // the maker goes.
    h->holders.store(1 + std::uint32_t(capacity), std::memory_order_relaxed);
    for (std::size_t g = 0; g < granules; ++g)
        counts[g].store(g == 0 ? 1 : 0, std::memory_order_relaxed);
    for (std::size_t index = 0; index < capacity; ++index)
        for (std::size_t g = h->firstGranule(index); g <= h->lastGranule(index); ++g)
            counts[g].store(counts[g].load(std::memory_order_relaxed) + 1,
                            std::memory_order_relaxed);
    h->granules = std::move(counts);
}

DataPointBlock::~DataPointBlock()
{
    Header *h = m_header;
    // The places left unmade (a reader stopped short) are no longer counted.
    for (std::size_t index = h->made; index < h->capacity; ++index)
        for (std::size_t g = h->firstGranule(index); g <= h->lastGranule(index); ++g)
            h->granules[g].fetch_sub(1, std::memory_order_acq_rel);
    if (h->made < h->capacity)
        h->holders.fetch_sub(h->capacity - h->made, std::memory_order_acq_rel);
    // Granules whose points went while the block was being filled go now.
    h->sealed.store(true, std::memory_order_release);
    for (std::size_t g = 1; h->made > 0 && g <= h->lastGranule(h->made - 1); ++g)
        if (h->granules[g].load(std::memory_order_acquire) == 0)
            h->handBack(g);
    Header::release(h);
}

std::size_t DataPointBlock::room() const
{
    return m_header->capacity - m_header->made;
}

DataPoint *DataPointBlock::make()
{
    Header *h = m_header;
    if (h->made == h->capacity)
        return nullptr;
    const std::size_t index = h->made++;
    auto *point = new (h->slot(index)) DataPoint();
    point->m_inBlock = true;
    point->m_blockSlot = std::uint16_t(index);
    return point;
}

void DataPoint::operator delete(DataPoint *point, std::destroying_delete_t)
{
    if (!point->m_inBlock) {
        point->~DataPoint();
        ::operator delete(point);
        return;
    }
    using Header = DataPointBlock::Header;
    Header *h = Header::of(point);
    const std::size_t index = point->m_blockSlot;
    point->~DataPoint();
    CORVANE_POISON(point, sizeof(DataPoint));
    const bool sealed = h->sealed.load(std::memory_order_acquire);
    for (std::size_t g = h->firstGranule(index); g <= h->lastGranule(index); ++g)
        if (h->granules[g].fetch_sub(1, std::memory_order_acq_rel) == 1 && sealed)
            h->handBack(g);
    Header::release(h);
}

DataPoint::~DataPoint()
{
    if (m_hasImage) {
        SymbolImages &table = symbolImages();
        std::unique_ptr<Image> image;
        {
            const std::lock_guard lock(table.mutex);
            const auto it = table.images.find(this);
            if (it != table.images.end()) {
                image = std::move(it->second);
                table.images.erase(it);
            }
        }
    }
}

DataPoint::DataPoint(LegendTag, const Rect &frame) : View(frame)
{
    m_isDrawn = false;
}

std::unique_ptr<DataPoint> DataPoint::initForLegendAtPoint(float x, float y, const Color &color,
                                                           int shape)
{
    std::unique_ptr<DataPoint> point(new DataPoint(LegendTag{}, Rect{x, y, 8.0f, 8.0f}));
    point->setShapeForRep(shape);
    point->setColor(color);
    return point;
}

void DataPoint::setSample(const QString &sample)
{
    m_sample = sample;
}

void DataPoint::setShape(const PopUpButton &shapePopUp)
{
    m_plotShape = shapeByte(shapePopUp.indexOfSelectedItem());
}

void DataPoint::setShapeForRep(int shape)
{
    m_plotShape = shapeByte(shape);
    m_isIcon = true;
    setViewRatio(1.0f);
    m_isDrawn = true;
    noteLayoutChange();
}

void DataPoint::setFactor(const Slider &sizeSlider)
{
    setFactorValue(sizeSlider.floatValue());
}

void DataPoint::setFactorValue(float value)
{
    const std::int32_t factor = std::isfinite(value) ? std::int32_t(std::trunc(value)) : 0;
    if (factor != m_plotFactor)
        m_frameFromValues = false;
    m_plotFactor = factor;
}

// A million points are held at once: a point's bytes are a table's memory, row by row.
static_assert(sizeof(DataPoint) <= 160);

DataSerieHold::DataSerieHold(DataSerie serie)
{
    if (serie)
        m_share = new Share{{1}, std::move(serie)};
}

const DataSerie &DataSerieHold::noSerie()
{
    static const DataSerie none;
    return none;
}

void DataSerieHold::release() noexcept
{
    // The last holder sees every other holder's writes before the list goes.
    if (m_share && m_share->holds.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete m_share;
    m_share = nullptr;
}

void DataPoint::setDraw(const Button &visibilityButton)
{
    setDrawn(visibilityButton.state() == Button::OnState);
}

float DataPoint::gradientFraction(bool byHeight) const
{
    const DataSerie &serie = m_dataSerie.serie();
    if (!serie || serie->empty())
        return 0.0f;
    float f;
    if (byHeight) {
        const float min = serie->front()->height().floatValue();
        const float max = serie->back()->height().floatValue();
        // Equal end heights give no scale: every point keeps the series colour.
        if (min == max)
            return 0.0f;
        f = (m_height.floatValue() - min) / (max - min);
    } else {
        f = float(m_indexInSerie) / float(serie->size());
    }
    if (!std::isfinite(f))
        return 0.0f;
    return std::clamp(f, 0.0f, 1.0f);
}

void DataPoint::setGradient(const GradientDictionary &gradient)
{
    setGradient(gradient.altColor, gradient.button && gradient.button->state() == Button::OnState,
                gradient.gradientType && gradient.gradientType->state() == Button::OnState);
}

void DataPoint::setGradient(const Color &altColor, bool on, bool byHeight)
{
    const float f = gradientFraction(byHeight);
    if (!on)
        return;
    if (const auto blended = m_pointColor.blendedColorWithFraction(f, altColor))
        m_pointColor = *blended;
}

std::optional<Rect> DataPoint::placedFrame() const
{
    const double S = kHeight, T = kSlope;
    const double t = m_top.doubleValue();
    const double l = m_left.doubleValue();
    const double r = m_right.doubleValue();
    const double sum = (t + r) + l;
    const double pt = t / sum;
    const double pl = l / sum;
    const double a = ((S - pl * S) + (S - pl * S)) / T;
    const double Q = T * a;
    const double Yt = pt * S;
    const double Xt = -((Yt - Q) / T);
    const double cx = (Xt + kLeftX) * double(m_sizeRatio);
    const double cy = (Yt + kBaseY) * double(m_sizeRatio);
    const std::int32_t half = (8 * m_plotFactor) / 100;
    const std::int32_t side = (8 * m_plotFactor) / 50;
    const Rect frame{float(cx - half), float(cy - half), float(side), float(side)};
    // Components summing to zero, or not finite, give no place.
    if (!std::isfinite(frame.x) || !std::isfinite(frame.y))
        return std::nullopt;
    return frame;
}

void DataPoint::calculateRect()
{
    if (m_frameFromValues)
        return;
    // Not yet styled: no scale and no size put every point at the origin with no extent. A
    // point without a place draws nothing.
    const bool styled = m_sizeRatio != 0.0f || m_plotFactor != 0;
    View::setFrame(styled ? placedFrame().value_or(Rect{}) : Rect{});
    m_frameFromValues = true;
}

void DataPoint::setFrame(const Rect &frame)
{
    View::setFrame(frame);
    m_frameFromValues = false;
}

bool DataPoint::hasPlace() const
{
    // Only a point without a place, or not yet styled, has the empty frame at the origin.
    const Rect f = frame();
    if (f.x != 0.0f || f.y != 0.0f || f.width != 0.0f || f.height != 0.0f)
        return true;
    return (m_sizeRatio != 0.0f || m_plotFactor != 0) && placedFrame().has_value();
}

void DataPoint::plotDataInView(View &canvas)
{
    calculateRect();
    canvas.addSubview(this);
    m_plotReady = true;
}

void DataPoint::placeForPlotting()
{
    calculateRect();
    m_plotReady = true;
}

void DataPoint::removeDataInView(View *)
{
    removeFromSuperview();
}

float DataPoint::Xlocation() const
{
    const Rect f = frame();
    return f.x + f.width / 2.0f;
}

float DataPoint::Ylocation() const
{
    const Rect f = frame();
    return f.y + f.height / 2.0f;
}

void DataPoint::drawRect(DrawContext &context, const Rect &)
{
    if (!m_isIcon)
        calculateRect();
    if (!m_isDrawn || frame().isEmpty())
        return;
    QPainter &painter = context.painter;
    painter.save();
    painter.setClipRect(bounds().toQRectF(), Qt::IntersectClip);
    drawSymbol(painter);
    painter.restore();
}

void DataPoint::drawSymbolAt(QPainter &painter, QPointF origin, const QTransform &place) const
{
    if (!m_isDrawn || frame().isEmpty() || !m_pointColor.isValid())
        return;
    const double w = frame().width, h = frame().height;
    const Color drawing =
        m_isSelected ? m_pointColor.highlightWithLevel(0.3f).value_or(m_pointColor) : m_pointColor;
    const QColor fill = drawing.toQColor();

    // A cosmetic pen is the 1-unit line at one device unit per unit, and far smaller in PDF.
    const QTransform t = place * painter.worldTransform();
    const bool unitScale = isUnitScale(t);
    auto pen = [unitScale](const QColor &color) {
        QPen p(color, 1.0, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
        p.setCosmetic(unitScale);
        return p;
    };
    const QPen outline = pen(Qt::black);
    const bool axisAligned = !place.isRotating();
    // Hundredths of a unit are far below what any output shows, and short numbers keep a PDF
    // of many symbols small and quick to compress.
    const auto snap = [](double v) { return std::round(v * 100.0) / 100.0; };
    const auto at = [&](const QPainterPath &path) {
        QPainterPath placed = place.map(path.translated(origin));
        for (int i = 0; i < placed.elementCount(); ++i) {
            const QPainterPath::Element e = placed.elementAt(i);
            placed.setElementPositionAt(i, snap(e.x), snap(e.y));
        }
        return placed;
    };
    const auto rect = [&](double x, double y, double width, double height) {
        const QRectF r = place.mapRect(QRectF(x, y, width, height));
        return QRectF(snap(r.x()), snap(r.y()), snap(r.width()), snap(r.height()));
    };
    // QPainter tells brushes apart by identity, and every new brush is a new state in PDF.
    const auto setBrush = [&painter](const QBrush &brush) {
        if (painter.brush() != brush)
            painter.setBrush(brush);
    };

    namespace G = SymbolGeometry;
    switch (symbolShapeForIndex(m_plotShape)) {
    case SymbolShape::Square:
        painter.setPen(outline);
        setBrush(fill);
        if (axisAligned)
            painter.drawRect(rect(origin.x(), origin.y(), w, h));
        else
            painter.drawPolygon(place.map(QPolygonF(QRectF(origin.x(), origin.y(), w, h))));
        break;
    case SymbolShape::Circle: {
        painter.setPen(outline);
        setBrush(fill);
        QPainterPath circle;
        circle.addEllipse(QRectF(origin.x(), origin.y(), w, h));
        if (axisAligned)
            painter.drawEllipse(rect(origin.x(), origin.y(), w, h));
        else
            painter.drawPath(place.map(circle));
        break;
    }
    case SymbolShape::Triangle:
        painter.setPen(outline);
        setBrush(fill);
        painter.drawPath(at(G::trianglePath(w, h)));
        break;
    case SymbolShape::Diamond:
        painter.setPen(outline);
        setBrush(fill);
        painter.drawPath(at(G::diamondPath(w, h)));
        break;
    case SymbolShape::LeftHalfDiamond:
    case SymbolShape::RightHalfDiamond: {
        const bool left = symbolShapeForIndex(m_plotShape) == SymbolShape::LeftHalfDiamond;
        painter.setPen(Qt::NoPen);
        setBrush(fill);
        painter.drawPath(at(G::halfDiamondColoredPath(w, h, left)));
        setBrush(Qt::white);
        painter.drawPath(at(G::halfDiamondWhitePath(w, h, left)));
        painter.setPen(outline);
        setBrush(Qt::NoBrush);
        painter.drawPath(at(G::halfDiamondOutlinePath(w, h, left)));
        break;
    }
    case SymbolShape::Plus:
        painter.setPen(pen(fill));
        setBrush(Qt::NoBrush);
        painter.drawPath(at(G::plusPath(w, h)));
        break;
    case SymbolShape::Times:
        painter.setPen(pen(fill));
        setBrush(Qt::NoBrush);
        painter.drawPath(at(G::timesPath(w, h)));
        break;
    }

    if (m_isSelected) {
        const QColor mark = Color::selectedControlColor().toQColor();
        const double x = origin.x(), y = origin.y();
        painter.fillRect(rect(x, y, 3, 3), mark);
        painter.fillRect(rect(x + w - 3, y, 3, 3), mark);
        painter.fillRect(rect(x + w - 3, y + h - 3, 3, 3), mark);
        painter.fillRect(rect(x, y + h - 3, 3, 3), mark);
    }
}

const Image &DataPoint::symbolImage()
{
    SymbolImages &table = symbolImages();
    std::unique_ptr<Image> previous;
    if (m_hasImage) {
        const std::lock_guard lock(table.mutex);
        previous = std::move(table.images[this]);
    }
    previous.reset();
    const Rect b = bounds();
    QByteArray pdf = dataWithPDFInsideRect(b);
    // Four pixels a unit keeps the row icon sharp on dense screens; its size stays 8 by 8.
    QImage raster = imageOfRect(b, QSize(32, 32));
    auto image = std::make_unique<Image>(std::move(pdf), std::move(raster), Size{8.0f, 8.0f});
    const Image &made = *image;
    {
        const std::lock_guard lock(table.mutex);
        table.images[this] = std::move(image);
    }
    m_hasImage = true;
    return made;
}

namespace {
using Fingerprint::bitsOf;
using Fingerprint::mix;
using Fingerprint::mixDecimal;
} // namespace

std::uint64_t DataPoint::drawingFingerprint() const
{
    std::uint64_t h = 0x243f6a8885a308d3ULL;
    h = mixDecimal(mixDecimal(mixDecimal(h, m_top), m_left), m_right);
    const Rect f = frame();
    h = mix(h, bitsOf(f.x) << 32 | bitsOf(f.y));
    h = mix(h, bitsOf(f.width) << 32 | bitsOf(f.height));
    h = mix(h, bitsOf(m_sizeRatio) << 32 | std::uint32_t(m_plotFactor));
    h = mix(h, std::uint64_t(std::uint32_t(m_plotShape)) << 8 | std::uint64_t(m_isDrawn) << 1 |
                   std::uint64_t(m_isSelected) << 2 | std::uint64_t(m_isIcon) << 3);
    const auto &c = m_pointColor.components();
    h = mix(h, bitsOf(c[0]) << 32 | bitsOf(c[1]));
    h = mix(h, bitsOf(c[2]) << 32 | bitsOf(c[3]));
    h = mix(h, bitsOf(m_pointColor.alphaComponent()) << 32 |
                   std::uint64_t(m_pointColor.colorSpace()) << 1 | m_pointColor.isValid());
    return h;
}
