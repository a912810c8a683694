#include "Controller.h"

#include "platform/Parallel.h"
#include "platform/View.h"
#include "points/DataPoint.h"

void Controller::styleEveryPoint(
    const std::function<void(DataPoint &point, const DataSerie &serie, int index)> &style)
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
    Parallel::forParts(m_tableArray.size(), 65536, [&](std::size_t, std::size_t first,
                                                      std::size_t last) {
        const auto holder = std::make_shared<const DataSerie>(serie);
        const DataSerie partSerie(holder, serie.get());
        for (std::size_t i = first; i < last; ++i)
            style(*m_tableArray[i], partSerie, int(i));
    });
}

void Controller::applyStoredStyle()
{
    const float ratio = m_plotView ? canvasScaleOf(*m_plotView) : 0.0f;
    const bool drawn = m_isDrawned == Button::OnState;
    styleEveryPoint([&](DataPoint &point, const DataSerie &serie, int index) {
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
