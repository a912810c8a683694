// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/Color.h"
#include "platform/DecimalNumber.h"
#include "platform/Image.h"
#include "platform/View.h"

#include <QPointF>
#include <QString>
#include <QTransform>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <utility>
#include <vector>

class Button;
class DataPoint;
struct Event;
class PopUpButton;
class Slider;

/// The points of one series in series order, shared by every point of the series for one
/// styling pass (one list, not one copy per point).
using DataSerie = std::shared_ptr<const std::vector<DataPoint *>>;

/// A hold on a series list that many points share through one count of their own: a point
/// keeps 8 bytes for its list instead of a shared_ptr's 16, and the points of one styling part
/// count their holds on the part's counter, not on one that every core writes.
class DataSerieHold
{
public:
    DataSerieHold() = default;
    /// A hold of serie of its own; none for no list. Throws std::bad_alloc.
    explicit DataSerieHold(DataSerie serie);
    DataSerieHold(const DataSerieHold &other) noexcept : m_share(other.m_share)
    {
        if (m_share)
            m_share->holds.fetch_add(1, std::memory_order_relaxed);
    }
    DataSerieHold(DataSerieHold &&other) noexcept : m_share(std::exchange(other.m_share, nullptr))
    {
    }
    DataSerieHold &operator=(const DataSerieHold &other) noexcept
    {
        if (other.m_share != m_share)
            DataSerieHold(other).swap(*this);
        return *this;
    }
    DataSerieHold &operator=(DataSerieHold &&other) noexcept
    {
        DataSerieHold(std::move(other)).swap(*this);
        return *this;
    }
    ~DataSerieHold() { release(); }
    void swap(DataSerieHold &other) noexcept { std::swap(m_share, other.m_share); }

    /// The list held; an empty pointer for none.
    const DataSerie &serie() const { return m_share ? m_share->serie : noSerie(); }

private:
    struct Share
    {
        std::atomic<std::size_t> holds{1};
        DataSerie serie;
    };
    static const DataSerie &noSerie();
    void release() noexcept;
    Share *m_share = nullptr;
};

/// What a series hands its points for the gradient: the end colour and the two switches.
struct GradientDictionary
{
    Color altColor;
    const Button *button = nullptr;
    const Button *gradientType = nullptr;
};

/// What a clicked point asks of the canvas it is on.
class PointCanvas
{
public:
    virtual ~PointCanvas() = default;
    virtual void deselectAll() = 0;
};

/// One sample (name, height or age, Top, Left, Right) and the small view that shows its symbol
/// on the ternary diagram. Placement is computed on a reference canvas 340 units wide, origin
/// lower left, y up, and scaled by sizeRatio (canvas width / 340).
class DataPoint : public View
{
public:
    /// The diagram's triangle on the reference canvas.
    static constexpr double kSlope = 1.732;
    static constexpr double kHeight = 209.58;
    static constexpr double kLeftX = 42.0;
    static constexpr double kBaseY = 97.0;

    /// A plotted (or icon) point: frame (0, 0, 8, 8), drawn, nothing else set.
    DataPoint();
    ~DataPoint() override;
    /// A point made in a DataPointBlock gives its place back to the block; any other goes back
    /// to the heap.
    static void operator delete(DataPoint *point, std::destroying_delete_t);
    /// A legend symbol: frame (x, y, 8, 8), in shape and a copy of color, scale 1.
    static std::unique_ptr<DataPoint> initForLegendAtPoint(float x, float y, const Color &color,
                                                           int shape);

    const QString &sample() const { return m_sample; }
    void setSample(const QString &sample);
    /// Takes the text as it is: no reference counted on it, and none let go.
    void setSample(QString &&sample) { m_sample = std::move(sample); }
    const DecimalNumber &height() const { return m_height; }
    void setHeight(const DecimalNumber &height) { m_height = height; }
    const DecimalNumber &top() const { return m_top; }
    void setTop(const DecimalNumber &top)
    {
        m_top = top;
        m_frameFromValues = false;
    }
    const DecimalNumber &left() const { return m_left; }
    void setLeft(const DecimalNumber &left)
    {
        m_left = left;
        m_frameFromValues = false;
    }
    const DecimalNumber &right() const { return m_right; }
    void setRight(const DecimalNumber &right)
    {
        m_right = right;
        m_frameFromValues = false;
    }
    /// The sample name is the tooltip.
    QString toolTip() const override { return m_sample; }
    /// A hidden point and a legend symbol or icon are no samples under the pointer.
    bool countsInLayout() const override { return m_isDrawn && !m_isIcon; }

    const Color &color() const { return m_pointColor; }
    void setColor(const Color &color) { m_pointColor = color; }
    int shape() const { return m_plotShape; }
    void setShape(const PopUpButton &shapePopUp);
    void setShapeForRep(int shape);
    /// setShape with the index already read.
    void setShapeForPlot(int shape) { m_plotShape = shapeByte(shape); }
    void setIsIcon()
    {
        m_isIcon = true;
        noteLayoutChange();
    }
    void setFactor(const Slider &sizeSlider);
    void setViewRatio(float ratio)
    {
        // By bits: 0 and -0, equal as numbers, place a point differently.
        if (std::bit_cast<std::uint32_t>(ratio) != std::bit_cast<std::uint32_t>(m_sizeRatio))
            m_frameFromValues = false;
        m_sizeRatio = ratio;
    }
    /// The series list for this pass and this point's place in it, so that the gradient by
    /// position needs no search. A pass over many points hands each the hold of its part.
    void setDataSerie(const DataSerieHold &serie, int indexInSerie)
    {
        m_dataSerie = serie;
        m_indexInSerie = indexInSerie;
    }
    /// The same for one point, with a hold of its own.
    void setDataSerie(DataSerie serie, int indexInSerie)
    {
        setDataSerie(DataSerieHold(std::move(serie)), indexInSerie);
    }
    void setDraw(const Button &visibilityButton);
    void setDrawn(bool drawn)
    {
        if (drawn == m_isDrawn)
            return;
        m_isDrawn = drawn;
        noteLayoutChange();
    }
    void setGradient(const GradientDictionary &gradient);
    /// The same with the switches' states as they were: on, and by height or by position.
    void setGradient(const Color &altColor, bool on, bool byHeight);
    /// setFactor with a size value already read.
    void setFactorValue(float value);
    /// The gradient fraction of this point (clamped to 0..1; 0 where it is undefined).
    float gradientFraction(bool byHeight) const;

    /// Sets the frame from the components, scale and size; a point whose frame already
    /// follows from them as they are keeps it without computing it again.
    void calculateRect();
    void plotDataInView(View &canvas);
    /// plotDataInView without the canvas: calculateRect and plotReady, for a caller that adds
    /// many points to the canvas at once.
    void placeForPlotting();
    void removeDataInView(View *canvas);
    /// Whether the point, as last placed, has a place on the diagram: components summing to
    /// zero (or not finite) give it none, and it then draws nothing and links skip it.
    bool hasPlace() const;
    float Xlocation() const;
    float Ylocation() const;
    /// -1, 0 or +1 as this height is smaller than, equal to or greater than other's.
    int sortArray(const DataPoint &other) const { return m_height.compare(other.m_height); }

    void select() { m_isSelected = true; }
    void deselect() { m_isSelected = false; }
    bool checkSelected() const { return m_isSelected; }
    /// A selected point first takes itself off the canvas: callers collect the selected points
    /// this way to delete them or move them into another series.
    bool isSelected();
    /// Flips the selection of a drawn point whose frame, in the canvas's coordinates,
    /// intersects rect (an empty rect intersects nothing).
    void checkHighlight(const Rect &rect);
    /// A click on the point: Command alone belongs to the canvas; Shift alone flips this point;
    /// anything else makes it the only selected point.
    void mouseDown(const Event &event) override;

    void drawRect(DrawContext &context, const Rect &dirtyRect) override;
    /// Draws the symbol of the current state into the point's own coordinates, without
    /// recomputing the frame.
    void drawSymbol(QPainter &painter) const { drawSymbolAt(painter, QPointF(0.0, 0.0)); }
    /// The same symbol with its frame's lower-left corner at origin and its geometry mapped by
    /// place before it reaches the painter, whose transform stays untouched; pen and brush are
    /// set only where they change. Thousands of symbols in a row then share one graphics state
    /// in PDF, and with place taking the painter's flip its squares are plain PDF rectangles.
    void drawSymbolAt(QPainter &painter, QPointF origin, const QTransform &place = {}) const;
    /// drawSymbolAt for vector output (PDF, SVG, print), without a clip: the symbol drawn as
    /// geometry that equals what the screen shows of it clipped to its frame, its points
    /// rounded to 1 / stepsPerUnit once placed. Where place maps to device units through a
    /// painter that scales them, its lines are as wide as with the painter at device units.
    void drawClippedSymbolAt(QPainter &painter, QPointF origin, const QTransform &place = {},
                             double stepsPerUnit = 100.0) const;
    /// A hash of everything the symbol's place and look depend on: equal fingerprints draw the
    /// same pixels, so a canvas can keep what it drew while nothing changed.
    std::uint64_t drawingFingerprint() const;
    const Image &symbolImage();
    /// A frame set from outside is no longer the one the values give.
    void setFrame(const Rect &frame) override;

    bool plotReady() const { return m_plotReady; }
    int plotFactor() const { return m_plotFactor; }
    bool isDrawn() const { return m_isDrawn; }
    bool selected() const { return m_isSelected; }
    bool isIcon() const { return m_isIcon; }
    int indexInArray() const { return m_indexInArray; }
    float sizeRatio() const { return m_sizeRatio; }
    const DataSerie &dataSerie() const { return m_dataSerie.serie(); }
    int indexInSerie() const { return m_indexInSerie; }

private:
    friend struct DataPointCoder; // the keyed-archive record, DataPointArchive.cpp
    friend class DataPointBlock;
    struct LegendTag
    {
    };
    DataPoint(LegendTag, const Rect &frame);
    std::optional<Rect> placedFrame() const;
    static std::int8_t shapeByte(int shape)
    {
        return std::int8_t(std::clamp(shape, int(INT8_MIN), int(INT8_MAX)));
    }

    // First, in the view's last bytes: selecting, hit testing and collecting a million points
    // then read one cache line of each. Members are ordered so that none needs padding.
    bool m_plotReady : 1 = false;
    bool m_isDrawn : 1 = true;
    bool m_isSelected : 1 = false;
    bool m_isIcon : 1 = false;
    // Whether symbolImage made an image, kept apart (few points ever have one).
    bool m_hasImage : 1 = false;
    // Made in a DataPointBlock, at this slot of it.
    bool m_inBlock : 1 = false;
    // The frame is what calculateRect gives for the components, scale and size as they are:
    // restyling a million points with an unchanged scale and size then places none of them.
    bool m_frameFromValues : 1 = false;
    // -1 (nothing chosen) to 7; a shape beyond a byte, which nothing makes, is held at its
    // ends (it draws as the square that any shape beyond 7 draws as).
    std::int8_t m_plotShape = 0;
    std::uint16_t m_blockSlot = 0;
    float m_sizeRatio = 0.0f;
    std::int32_t m_indexInArray = 0;
    QString m_sample;
    DecimalNumber m_height;
    DecimalNumber m_top;
    DecimalNumber m_left;
    DecimalNumber m_right;
    Color m_pointColor;
    DataSerieHold m_dataSerie;
    std::int32_t m_plotFactor = 0;
    std::int32_t m_indexInSerie = 0;
};

/// Room for many plotted points side by side, for a reader that makes them by the thousand: one
/// mapping for up to kCapacity points instead of one heap block each, and no allocator's bytes
/// between points. Each point is deleted as any other; each 64 KiB of the block whose points
/// have all gone goes back to the system (a freed place is not reused), and the block itself
/// with its last point or with its maker, whichever goes last. Points of a block may be made
/// on one thread and deleted on any.
class DataPointBlock
{
public:
    static constexpr std::size_t kCapacity = 65536;
    /// Room for capacity points (at most kCapacity); throws std::bad_alloc when there is none.
    explicit DataPointBlock(std::size_t capacity);
    ~DataPointBlock();
    DataPointBlock(const DataPointBlock &) = delete;
    DataPointBlock &operator=(const DataPointBlock &) = delete;

    /// A new plotted point, as DataPoint() makes it; nullptr when the block is full.
    DataPoint *make();
    std::size_t room() const;

    struct Header;

private:
    Header *m_header = nullptr;
};

/// The canvas scale: a canvas's width over the 340 units the diagram is laid out on.
inline float canvasScaleOf(const View &canvas)
{
    return canvas.bounds().width / 340.0f;
}

/// The canvas scale by its shortest decimal digits, as a resized plot window and a document
/// read into a canvas give it to every point.
inline float roundedCanvasScaleOf(const View &canvas)
{
    return DecimalNumber::fromFloat(canvasScaleOf(canvas)).floatValue();
}
