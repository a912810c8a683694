#include "Controller.h"

#include "platform/Parallel.h"
#include "platform/View.h"
#include "points/DataPoint.h"

void Controller::applyStoredStyle()
{
    const float ratio = m_plotView ? m_plotView->bounds().width / 340.0f : 0.0f;
    const bool drawn = m_isDrawned == Button::OnState;
    const DataSerie serie = std::make_shared<const PointList>(m_tableArray);
    Parallel::forParts(m_tableArray.size(), 65536, [&](std::size_t, std::size_t first,
                                                      std::size_t last) {
        // As in updateGraphicState: one holder per part, not one shared counter for all cores.
        const auto holder = std::make_shared<const DataSerie>(serie);
        const DataSerie partSerie(holder, serie.get());
        for (std::size_t i = first; i < last; ++i) {
            DataPoint *point = m_tableArray[i];
            point->setColor(m_color);
            point->setFactorValue(m_factor);
            point->setDrawn(drawn);
            point->setShapeForPlot(m_selectedShape);
            point->setViewRatio(ratio);
            point->setDataSerie(partSerie, int(i));
            point->setGradient(m_gradientColor, m_hasGradient, m_gradType);
        }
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
