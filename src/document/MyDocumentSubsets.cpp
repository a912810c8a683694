// SPDX-License-Identifier: GPL-3.0-or-later
#include "MyDocument.h"

#include "platform/Alert.h"
#include "platform/Controls.h"
#include "platform/Document.h"
#include "platform/Prefetch.h"
#include "plotview/PDFView.h"
#include "points/DataPoint.h"
#include "series/Controller.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <new>

namespace {

/// A collected point's height as a key whose order is the heights' order, read while the point
/// is at hand, and its place in the collection. Sixteen bytes: a million of them are merged
/// several times over, and two integers compare faster than two decimals.
struct HeightKey
{
    std::uint64_t low;
    std::uint32_t high;
    std::uint32_t index;
};

constexpr std::array<std::uint64_t, 20> kPowersOfTen = [] {
    std::array<std::uint64_t, 20> powers{};
    powers[0] = 1;
    for (std::size_t i = 1; i < powers.size(); ++i)
        powers[i] = powers[i - 1] * 10;
    return powers;
}();

/// Sets the key of height; false for a height of twenty digits, whose scaled digits do not fit.
/// Negative heights come first, larger ones first among them; then zero; then the positive
/// ones by the place of their first digit, then by their digits scaled to nineteen.
bool heightKey(const DecimalNumber &height, HeightKey &key)
{
    if (height.isZero()) {
        key.high = std::uint32_t(1) << 30;
        key.low = 0;
        return true;
    }
    const std::uint64_t mantissa = height.mantissa();
    if (mantissa >= kPowersOfTen[19])
        return false;
    // The digits from the bits (1233 / 4096 is just above log10 2), put right by one look.
    const int below = int(unsigned(std::bit_width(mantissa)) * 1233 >> 12);
    const int digits = below + int(mantissa >= kPowersOfTen[below]);
    const std::uint64_t scale = kPowersOfTen[19 - digits];
    // Where the first digit is; exponents stay within ±16000.
    const auto top = std::uint32_t(digits + height.exponent() + 32768);
    const std::uint64_t scaled = mantissa * scale;
    if (height.isNegative()) {
        key.high = (std::uint32_t(1) << 30) - 1 - top;
        key.low = ~scaled;
    } else {
        key.high = (std::uint32_t(2) << 30) | top;
        key.low = scaled;
    }
    return true;
}

/// Merges the runs [first, middle) and [middle, last) into out, a's before b's where equal, as
/// std::merge does. Which key goes next is chosen without a branch: the heights of interleaved
/// series alternate unpredictably, and a mispredicted branch a key cost more than the merge.
template <typename Lower>
void mergeRuns(const HeightKey *first, const HeightKey *middle, const HeightKey *last,
               HeightKey *out, const Lower &lower)
{
    const HeightKey *a = first, *b = middle;
    while (a != middle && b != last) {
        const bool fromB = lower(*b, *a);
        *out++ = *(fromB ? b : a);
        b += fromB;
        a += !fromB;
    }
    out = std::copy(a, middle, out);
    std::copy(b, last, out);
}

/// sortCollectedByHeight with lower(a, b) telling whether a goes strictly before b.
template <typename Lower>
std::vector<DataPoint *> sortKeys(const std::vector<DataPoint *> &collected,
                                  std::vector<HeightKey> keys, const Lower &lower)
{
    const std::size_t n = keys.size();
    std::vector<std::size_t> bounds{0};
    for (std::size_t i = 0; i < n;) {
        std::size_t j = i + 1;
        if (j < n && lower(keys[j], keys[i])) {
            // A run strictly the wrong way holds no equal heights: reversing it keeps stability.
            while (j < n && lower(keys[j], keys[j - 1]))
                ++j;
            std::reverse(keys.begin() + std::ptrdiff_t(i), keys.begin() + std::ptrdiff_t(j));
        } else {
            while (j < n && !lower(keys[j], keys[j - 1]))
                ++j;
        }
        // A run may go on from the one before it.
        if (i > 0 && !lower(keys[i], keys[i - 1]))
            bounds.back() = j;
        else
            bounds.push_back(j);
        i = j;
    }
    std::vector<HeightKey> merged;
    if (bounds.size() > 2)
        merged.resize(n);
    while (bounds.size() > 2) {
        std::vector<std::size_t> next{0};
        for (std::size_t k = 0; k + 1 < bounds.size(); k += 2) {
            const std::size_t end = k + 2 < bounds.size() ? bounds[k + 2] : bounds[k + 1];
            mergeRuns(keys.data() + bounds[k], keys.data() + bounds[k + 1], keys.data() + end,
                      merged.data() + bounds[k], lower);
            next.push_back(end);
        }
        keys.swap(merged);
        bounds.swap(next);
    }
    std::vector<DataPoint *> points(n);
    for (std::size_t i = 0; i < n; ++i)
        points[i] = collected[keys[i].index];
    return points;
}

/// The collected points by height in the sort pop-up's order (increasing, or decreasing when
/// decreasing), equal heights in collection order: what a stable sort gives, but in
/// O(n log k) for a list of k runs already in order, as the collected points of sorted series
/// are, and never worse than a merge sort. The keys sit in one array: comparing through a
/// million scattered points would wait on memory at every step. The new series then finds its
/// list sorted and need not look. With exact unset (a height of twenty digits), the heights
/// are compared instead of the keys.
std::vector<DataPoint *> sortCollectedByHeight(const std::vector<DataPoint *> &collected,
                                               std::vector<HeightKey> keys, bool decreasing,
                                               bool exact)
{
    // Both halves compared at once, without a branch between them.
    const auto keyLess = [](const HeightKey &a, const HeightKey &b) {
        return (a.high < b.high) | ((a.high == b.high) & (a.low < b.low));
    };
    if (exact && !decreasing)
        return sortKeys(collected, std::move(keys), keyLess);
    if (exact)
        return sortKeys(collected, std::move(keys),
                        [&](const HeightKey &a, const HeightKey &b) { return keyLess(b, a); });
    return sortKeys(collected, std::move(keys), [&](const HeightKey &a, const HeightKey &b) {
        const DecimalNumber &x = collected[a.index]->height();
        const DecimalNumber &y = collected[b.index]->height();
        return (decreasing ? y.compare(x) : x.compare(y)) < 0;
    });
}

Alert subsetOutOfMemoryAlert(bool nothingChanged)
{
    Alert alert;
    alert.style = Alert::Style::Critical;
    alert.title = QStringLiteral("Not enough memory");
    alert.message = nothingChanged
                        ? QStringLiteral("There is not enough memory to make the subset. Nothing "
                                         "was changed; close other documents or programs, or "
                                         "select fewer points.")
                        : QStringLiteral("There is not enough memory to finish the subset: the "
                                         "selected points could not be kept.");
    alert.defaultButton = QStringLiteral("Ok");
    return alert;
}

} // namespace

void MyDocument::makeSubset(Control *)
{
    const UndoStep step(*this, QStringLiteral("Make Subset"));
    // Everything the subset needs is made before any series changes: memory that runs out
    // there leaves the document as it was.
    std::vector<char> emptied;
    std::vector<Controller *> shortened;
    DataSet subset;
    DataSerie subsetSerie;
    int order = 0;
    // The selected points in series order, and where each series' ones begin.
    std::vector<DataPoint *> collected;
    std::vector<std::size_t> firstCollected;
    // Each collected point's superview before it was taken off, to go back to on a failure.
    std::vector<View *> takenFrom;
    // Each shortened series' list without its collected points, by the series' place.
    std::vector<DataSerie> keptLists;
    try {
        std::size_t pointCount = 0;
        for (const Controller *serie : m_fileArray)
            pointCount += serie->dataArray().size();
        // Room for every point at once: growing lists of a million step by step would copy
        // them and fault in fresh pages again at each step.
        std::vector<HeightKey> heights;
        bool exact = true;
        collected.reserve(pointCount);
        takenFrom.reserve(pointCount);
        heights.reserve(pointCount);
        firstCollected.reserve(m_fileArray.size() + 1);
        emptied.assign(m_fileArray.size(), 0);
        shortened.reserve(m_fileArray.size());
        for (std::size_t i = 0; i < m_fileArray.size(); ++i) {
            const Controller &serie = *m_fileArray[i];
            const std::size_t before = collected.size();
            firstCollected.push_back(before);
            const std::vector<DataPoint *> &points = serie.dataArray();
            for (std::size_t k = 0; k < points.size(); ++k) {
                if (k + kPrefetchAhead < points.size())
                    __builtin_prefetch(points[k + kPrefetchAhead]);
                DataPoint *point = points[k];
                if (!point->checkSelected())
                    continue;
                HeightKey key{0, 0, std::uint32_t(collected.size())};
                exact = heightKey(point->height(), key) && exact;
                heights.push_back(key);
                collected.push_back(point);
                // Taken off the canvas and deselected while at hand; a failure below puts
                // every collected point back as it was.
                takenFrom.push_back(point->superview());
                point->removeFromSuperview();
                point->deselect();
            }
            if (collected.size() - before == serie.dataArray().size())
                emptied[i] = 1;
            else if (collected.size() > before)
                shortened.push_back(m_fileArray[i]);
        }
        firstCollected.push_back(collected.size());
        // Removing the emptied series leaves the controls showing the series before the last
        // of them (the first kept one when none is before it), and the new series sorts by
        // the sort pop-up as it is then.
        int sorting = m_sortButton->indexOfSelectedItem();
        const Controller *shown = nullptr;
        const Controller *lastKept = nullptr;
        bool removing = false;
        for (std::size_t i = 0; i < m_fileArray.size(); ++i) {
            if (!emptied[i])
                lastKept = m_fileArray[i];
            else
                removing = true;
            if (emptied[i])
                shown = lastKept;
        }
        if (removing && !shown)
            for (std::size_t i = 0; i < m_fileArray.size() && !shown; ++i)
                if (!emptied[i])
                    shown = m_fileArray[i];
        if (removing && shown)
            sorting = shown->sorting();
        order = sorting == 1 ? 1 : 0;
        if (!collected.empty()) {
            subset.points = sortCollectedByHeight(collected, std::move(heights), order == 1, exact);
            subset.title = QStringLiteral("New subset");
            subset.columnNames = Controller::defaultColumnTitles();
            subsetSerie = std::make_shared<const std::vector<DataPoint *>>(subset.points);
        }
        // The lists the styling hands the points, made now: the steps below then need no
        // large block. Each is its series' list without its collected points, which are in
        // the same order: the points themselves need not be read again.
        keptLists.resize(m_fileArray.size());
        for (std::size_t i = 0; i < m_fileArray.size(); ++i) {
            if (emptied[i] || firstCollected[i] == firstCollected[i + 1])
                continue;
            const std::vector<DataPoint *> &points = m_fileArray[i]->dataArray();
            std::vector<DataPoint *> kept;
            kept.reserve(points.size());
            std::size_t next = firstCollected[i];
            for (DataPoint *point : points) {
                if (next < firstCollected[i + 1] && collected[next] == point)
                    ++next;
                else
                    kept.push_back(point);
            }
            keptLists[i] = std::make_shared<const std::vector<DataPoint *>>(std::move(kept));
            m_fileArray[i]->prepareSerie(keptLists[i]);
        }
        m_fileArray.reserve(m_fileArray.size() + 1);
    } catch (const std::bad_alloc &) {
        for (Controller *serie : shortened)
            serie->prepareSerie(nullptr);
        for (std::size_t j = 0; j < takenFrom.size(); ++j) {
            collected[j]->select();
            if (takenFrom[j])
                collected[j]->returnToSuperview(takenFrom[j]);
        }
        AlertPresenter::shared().runModalAlert(subsetOutOfMemoryAlert(true), nullptr);
        return;
    }

    // The series lose their collected points, already off the canvas and deselected: each
    // keeps the list made above, which is shorter and so needs no new block.
    for (std::size_t i = 0; i < m_fileArray.size(); ++i) {
        std::vector<DataPoint *> &points = m_fileArray[i]->dataArray();
        if (emptied[i])
            points.clear();
        else if (keptLists[i])
            points.assign(keptLists[i]->begin(), keptLists[i]->end());
    }
    try {
        for (Controller *serie : shortened)
            serie->applyStoredStyle();
        removeSeries(emptied);
        if (subset.points.empty())
            return;
        addSerie(subset, order, std::move(subsetSerie));
    } catch (const std::bad_alloc &) {
        // Only a small block can fail here, when almost no memory is left. The points leave
        // the canvas but are released with the document, as a series' links may still name
        // them.
        for (DataPoint *point : subset.points)
            point->removeFromSuperview();
        if (m_strandedPoints.empty()) {
            m_strandedPoints.swap(subset.points);
        } else {
            try {
                m_strandedPoints.insert(m_strandedPoints.end(), subset.points.begin(),
                                        subset.points.end());
            } catch (const std::bad_alloc &) {
                // Left allocated: released while a series' list still names them is worse.
            }
        }
        // The document now owns points no series holds: no step may bring them back into one.
        abandonUndoStep();
        m_plotView->setNeedsDisplay(true);
        AlertPresenter::shared().runModalAlert(subsetOutOfMemoryAlert(false), nullptr);
        return;
    }
    m_plotView->deselectAllAfterSeriesDeselected();
    // Every point of the new series was just styled with its list, and is now unselected.
    m_undoClearedSerie = m_fileArray.back();
}

void MyDocument::addPointsToSerie(Control *)
{
    Controller *target = selectedSerie();
    if (!target)
        return;
    const UndoStep step(*this, QStringLiteral("Move Points to Series"));
    int t = m_fileBrowser->selectedRowInColumn(0);
    std::vector<char> emptied(m_fileArray.size(), 0);
    std::vector<Controller *> shortened;
    auto &into = target->dataArray();
    int removedBefore = 0;
    for (std::size_t i = 0; i < m_fileArray.size(); ++i) {
        Controller &serie = *m_fileArray[i];
        if (&serie == target)
            continue;
        const std::vector<DataPoint *> taken = takeSelectedPoints(serie);
        into.insert(into.end(), taken.begin(), taken.end());
        if (serie.dataArray().empty()) {
            emptied[i] = 1;
            // The target moves up one row for every series above it that goes; the row of
            // series i is its index less the series removed before it.
            if (int(i) - removedBefore < t)
                --t;
            ++removedBefore;
        } else if (!taken.empty()) {
            shortened.push_back(&serie);
        }
    }
    for (Controller *serie : shortened)
        serie->applyStoredStyle();
    // Every removal shows the target again in the controls and points table.
    int removed = 0;
    {
        std::size_t kept = 0;
        for (std::size_t i = 0; i < m_fileArray.size(); ++i) {
            if (!emptied[i]) {
                m_fileArray[kept++] = m_fileArray[i];
                continue;
            }
            ++removed;
            m_fileArray[i]->removeAllPoints();
            discardSerie(m_fileArray[i]);
        }
        m_fileArray.resize(kept);
    }
    m_fileBrowser->displayAllColumns();
    m_fileBrowser->loadColumnZero();
    m_fileBrowser->selectRow(t, 0);
    if (removed > 0) {
        m_plotWindow->orderFront();
        for (int i = 0; i < removed; ++i)
            updateChangeCount(ChangeKind::Done);
    }
    m_dataWindow->makeFirstResponder(QStringLiteral("fileBrowser"));
    // The controls show the target's own style, which its moved points then take.
    chooseFiles();
    m_tableView->reloadData();
    updateGraphic();
    m_plotView->deselectAll();
    m_plotView->setNeedsDisplay(true);
}

void MyDocument::selectPointsFromSerie(Control *)
{
    Controller *serie = selectedSerie();
    if (!serie)
        return;
    ++m_archiveRevision;
    for (DataPoint *point : serie->dataArray())
        point->select();
    m_plotView->setNeedsDisplay(true);
}
