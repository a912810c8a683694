// SPDX-License-Identifier: GPL-3.0-or-later
#include "UndoHistory.h"

#include "points/DataPoint.h"

#include <algorithm>

namespace {

const SerieState *stateOf(const DocumentState &state, const Controller *serie)
{
    for (const SerieState &s : state.series)
        if (s.serie == serie)
            return &s;
    return nullptr;
}

// A point a step holds costs about this much beside its place in the lists: the object, its
// name and its symbol.
constexpr std::size_t kPointBytes = sizeof(DataPoint) + 64;

std::size_t pointCount(const DocumentState &state)
{
    std::size_t n = 0;
    for (const SerieState &s : state.series)
        n += s.points ? s.points->size() : 0;
    return n;
}

} // namespace

void UndoHistory::setLimits(std::size_t steps, std::size_t bytes)
{
    m_stepLimit = steps;
    m_memoryLimit = bytes;
    trim();
}

QString UndoHistory::undoActionName() const
{
    return canUndo() ? m_steps[m_done - 1].actionName : QString();
}

QString UndoHistory::redoActionName() const
{
    return canRedo() ? m_steps[m_done].actionName : QString();
}

void UndoHistory::setCurrentState(DocumentState state)
{
    m_current = std::make_shared<DocumentState>(std::move(state));
}

void UndoHistory::push(Step step)
{
    while (canRedo())
        dropUndone();
    const std::size_t before = pointCount(step.before);
    const std::size_t after = pointCount(step.after);
    // Points the step took out live on only for it; those it brought in are the document's.
    step.bytes = step.before.freshBytes + step.after.freshBytes +
                 (before > after ? before - after : 0) * kPointBytes;
    if (step.after.plotTemplate)
        step.bytes += std::size_t(step.after.plotTemplate->templatePDF.size());
    if (step.before.plotTemplate)
        step.bytes += std::size_t(step.before.plotTemplate->templatePDF.size());
    m_current = std::make_shared<DocumentState>(step.after);
    m_bytes += step.bytes;
    m_steps.push_back(std::move(step));
    ++m_done;
    trim();
}

const UndoHistory::Step *UndoHistory::undo()
{
    if (!canUndo())
        return nullptr;
    --m_done;
    return &m_steps[m_done];
}

const UndoHistory::Step *UndoHistory::redo()
{
    if (!canRedo())
        return nullptr;
    return &m_steps[m_done++];
}

void UndoHistory::trim()
{
    // The newest step stays even when it alone is over the memory bound: the edit just made
    // can always be undone.
    while (!m_steps.empty() &&
           (m_steps.size() > m_stepLimit || (m_bytes > m_memoryLimit && m_steps.size() > 1))) {
        if (m_done > 0)
            dropOldest();
        else
            dropUndone();
    }
}

void UndoHistory::dropOldest()
{
    Step &oldest = m_steps.front();
    // Done: what it removed can only come back through it.
    release(oldest.before, oldest.after);
    m_bytes -= oldest.bytes;
    m_steps.erase(m_steps.begin());
    --m_done;
}

void UndoHistory::dropUndone()
{
    Step &newest = m_steps.back();
    // Undone: what it added exists only in its after state.
    release(newest.after, newest.before);
    m_bytes -= newest.bytes;
    m_steps.pop_back();
    if (m_done > m_steps.size())
        m_done = m_steps.size();
}

void UndoHistory::release(const DocumentState &from, const DocumentState &to)
{
    std::vector<Controller *> series;
    std::vector<DataPoint *> points;
    objectsOnlyIn(from, to, series, points);
    if (m_release && (!series.empty() || !points.empty()))
        m_release(std::move(series), std::move(points));
}

void UndoHistory::clear()
{
    // Each step releases only what it took out of the document (done) or brought into it
    // (undone): an object changed behind the history's back is never released twice.
    std::vector<Controller *> series;
    std::vector<DataPoint *> points;
    for (std::size_t i = 0; i < m_steps.size(); ++i) {
        const Step &step = m_steps[i];
        if (i < m_done)
            objectsOnlyIn(step.before, step.after, series, points);
        else
            objectsOnlyIn(step.after, step.before, series, points);
    }
    std::sort(series.begin(), series.end());
    series.erase(std::unique(series.begin(), series.end()), series.end());
    std::sort(points.begin(), points.end());
    points.erase(std::unique(points.begin(), points.end()), points.end());
    m_steps.clear();
    m_done = 0;
    m_bytes = 0;
    m_current.reset();
    if (m_release && (!series.empty() || !points.empty()))
        m_release(std::move(series), std::move(points));
}

void UndoHistory::objectsOnlyIn(const DocumentState &from, const DocumentState &to,
                                std::vector<Controller *> &series, std::vector<DataPoint *> &points)
{
    // A list the other state shares for the same series holds the same points; only the lists
    // that differ are looked through.
    std::vector<DataPoint *> candidates;
    for (const SerieState &s : from.series) {
        const SerieState *other = stateOf(to, s.serie);
        if (!other)
            series.push_back(s.serie);
        if (s.points && (!other || other->points != s.points))
            candidates.insert(candidates.end(), s.points->begin(), s.points->end());
    }
    if (candidates.empty())
        return;
    std::vector<DataPoint *> kept;
    for (const SerieState &s : to.series) {
        const SerieState *other = stateOf(from, s.serie);
        if (s.points && (!other || other->points != s.points))
            kept.insert(kept.end(), s.points->begin(), s.points->end());
    }
    std::sort(candidates.begin(), candidates.end());
    std::sort(kept.begin(), kept.end());
    std::set_difference(candidates.begin(), candidates.end(), kept.begin(), kept.end(),
                        std::back_inserter(points));
}
