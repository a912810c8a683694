// SPDX-License-Identifier: GPL-3.0-or-later
#include "Controller.h"

#include "platform/Parallel.h"
#include "platform/Prefetch.h"
#include "platform/View.h"
#include "points/DataPoint.h"

#include <memory>
#include <unordered_map>

void Controller::styleEveryPoint(
    const std::function<void(DataPoint &point, const DataSerieHold &serie, int index)> &style)
{
    // One shared list for the whole pass; each point learns its place while we iterate.
    DataSerie prepared = std::move(m_preparedSerie);
    m_preparedSerie.reset();
    const DataSerie serie = prepared && *prepared == m_tableArray
                                ? std::move(prepared)
                                : std::make_shared<const PointList>(m_tableArray);
    // Each point takes only its own attributes, so a large series is styled on all cores. The
    // points of a part share the list through a holder of their own: a million references
    // counted on one shared counter from every core would cost more than the styling.
    Parallel::forParts(m_tableArray.size(), 65536,
                       [&](std::size_t, std::size_t first, std::size_t last) {
                           const DataSerieHold partSerie(serie);
                           for (std::size_t i = first; i < last; ++i) {
                               if (i + kPrefetchAhead < last)
                                   prefetchWhole(m_tableArray[i + kPrefetchAhead]);
                               style(*m_tableArray[i], partSerie, int(i));
                           }
                       });
}

void Controller::applyStoredStyle()
{
    const float ratio = m_plotView ? canvasScaleOf(*m_plotView) : 0.0f;
    const bool drawn = m_isDrawned == Button::OnState;
    styleEveryPoint([&](DataPoint &point, const DataSerieHold &serie, int index) {
        point.setColor(m_color);
        point.setFactorValue(m_factor);
        point.setDrawn(drawn);
        point.setShapeForPlot(m_selectedShape);
        point.setViewRatio(ratio);
        point.setDataSerie(serie, index);
        point.setGradient(m_gradientColor, m_hasGradient, m_gradType);
    });
    remakeIcon();
}

void Controller::remakeIcon()
{
    DataPoint iconPoint;
    iconPoint.setColor(m_color);
    iconPoint.setShapeForRep(m_selectedShape);
    setImage(iconPoint.symbolImage());
}

void Controller::restorePoints(const std::vector<std::uint64_t> &selection, bool restyle,
                               const DataSerie &list)
{
    const float ratio = m_plotView ? m_plotView->bounds().width / 340.0f : 0.0f;
    const bool drawn = m_isDrawned == Button::OnState;
    DataSerie serie = list;
    if (restyle && !serie)
        serie = std::make_shared<const PointList>(m_tableArray);
    // The points were styled with an older order of the series (an edited height sorts the
    // list again without restyling it): each keeps its place in that order.
    std::unordered_map<const DataPoint *, int> placeInList;
    if (restyle && *serie != m_tableArray) {
        placeInList.reserve(serie->size());
        for (std::size_t i = 0; i < serie->size(); ++i)
            placeInList.emplace((*serie)[i], int(i));
    }
    // One visit a point, on every core: a million points far apart in memory cost a pass each.
    Parallel::forParts(
        m_tableArray.size(), 65536, [&](std::size_t, std::size_t first, std::size_t last) {
            const DataSerieHold partSerie = restyle ? DataSerieHold(serie) : DataSerieHold();
            for (std::size_t i = first; i < last; ++i) {
                DataPoint &point = *m_tableArray[i];
                if (selection[i >> 6] >> (i & 63) & 1)
                    point.select();
                else
                    point.deselect();
                bool moved = point.sizeRatio() != ratio;
                if (restyle) {
                    const int factor = point.plotFactor();
                    int index = int(i);
                    if (!placeInList.empty()) {
                        const auto found = placeInList.find(&point);
                        index = found == placeInList.end() ? 0 : found->second;
                    }
                    point.setColor(m_color);
                    point.setFactorValue(m_factor);
                    point.setDrawn(drawn);
                    point.setShapeForPlot(m_selectedShape);
                    point.setViewRatio(ratio);
                    point.setDataSerie(partSerie, index);
                    point.setGradient(m_gradientColor, m_hasGradient, m_gradType);
                    moved = moved || point.plotFactor() != factor;
                }
                if (moved) {
                    point.setViewRatio(ratio);
                    point.placeForPlotting();
                }
            }
        });
    if (restyle)
        remakeIcon();
}
