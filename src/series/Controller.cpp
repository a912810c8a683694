// SPDX-License-Identifier: GPL-3.0-or-later
#include "Controller.h"

#include "platform/Document.h"
#include "platform/Parallel.h"
#include "platform/View.h"
#include "points/DataPoint.h"

#include <algorithm>
#include <atomic>
#include <unordered_set>

Controller::Controller() = default;

Controller::~Controller()
{
    // Points on no canvas touch nothing shared when they go: release a large series on all
    // cores. One still on a canvas leaves the canvas's list, which only one thread may change.
    const bool offCanvas = std::all_of(m_tableArray.begin(), m_tableArray.end(),
                                       [](const DataPoint *point) { return !point->superview(); });
    if (!offCanvas) {
        for (DataPoint *point : m_tableArray)
            delete point;
        return;
    }
    Parallel::forParts(m_tableArray.size(), 65536,
                       [this](std::size_t, std::size_t first, std::size_t last) {
                           for (std::size_t i = first; i < last; ++i)
                               delete m_tableArray[i];
                       });
}

QStringList Controller::defaultColumnTitles()
{
    return {QStringLiteral("Sample Name"), QStringLiteral("Height/Age"), QStringLiteral("Top"),
            QStringLiteral("Left"), QStringLiteral("Right")};
}

const QStringList &Controller::columnIdentifiers()
{
    static const QStringList identifiers = {"sample", "height", "top", "left", "right"};
    return identifiers;
}

void Controller::setInterface(const InterfaceDictionary &interface)
{
    m_tableView = interface.tableView;
    m_plotView = interface.plotView;
    m_documentController = interface.docController;
    m_colorWell = interface.colorWell;
    m_gradientColorWell = interface.gradientColorWell;
    m_sizeSlider = interface.sizeSlider;
    m_gradientButton = interface.gradientButton;
    m_gradientTypeButton = interface.gradientType;
    m_isVisibleButton = interface.isVisibleButton;
    m_shape = interface.pointShape;
    m_isLinkedButton = interface.isLinkedButton;
    m_sortButton = interface.sortButton;

    if (!m_loadingFromFile) {
        if (m_sizeSlider)
            m_sizeSlider->setDoubleValue(55.0);
        if (m_isVisibleButton)
            m_isVisibleButton->setState(Button::OnState);
        if (m_isLinkedButton)
            m_isLinkedButton->setState(Button::OffState);
    }
    // Only the missing places take the default titles: appending all five every time would
    // grow a reopened series' list by five at each save.
    const QStringList defaults = defaultColumnTitles();
    for (qsizetype i = m_columnsTitles.size(); i < defaults.size(); ++i)
        m_columnsTitles.append(defaults[i]);
}

void Controller::updateData(const PointList &points)
{
    if (!m_tableArray.empty()) {
        // The points the new list does not hold are ours to release; one pass over each list.
        const std::unordered_set<const DataPoint *> kept(points.begin(), points.end());
        for (DataPoint *point : m_tableArray)
            if (!kept.count(point))
                delete point;
    }
    m_tableArray = points;
    sortData();
    drawData();
}

void Controller::receiveData(PointList points, std::optional<int> sortedAs)
{
    m_tableArray = std::move(points);
    sortPoints(sortedAs);
}

void Controller::sortData()
{
    sortPoints(std::nullopt);
}

void Controller::sortPoints(std::optional<int> sortedAs)
{
    // Both directions sort stably in their own order, never by reversing: equal heights keep
    // the order they came in, and sorting a sorted series changes nothing.
    const bool decreasing = m_sortButton && m_sortButton->indexOfSelectedItem() == 1;
    const auto before = [decreasing](const DataPoint *a, const DataPoint *b) {
        return decreasing ? b->sortArray(*a) < 0 : a->sortArray(*b) < 0;
    };
    // A new series arrives sorted: look first, on all cores for a large one, unless its maker
    // already knows.
    std::atomic<bool> sorted = true;
    const std::size_t count = m_tableArray.size();
    if (sortedAs != int(decreasing))
        Parallel::forParts(count, 65536, [&](std::size_t, std::size_t first, std::size_t last) {
            const auto begin = m_tableArray.begin() + std::ptrdiff_t(first);
            const auto end = m_tableArray.begin() + std::ptrdiff_t(std::min(last + 1, count));
            if (!std::is_sorted(begin, end, before))
                sorted = false;
        });
    if (!sorted)
        std::stable_sort(m_tableArray.begin(), m_tableArray.end(), before);
    if (m_tableView)
        m_tableView->reloadData();
}

void Controller::drawData()
{
    if (!m_plotView)
        return;
    // Placing is per point and runs on all cores; the canvas takes the points in order.
    Parallel::forParts(m_tableArray.size(), 65536,
                       [&](std::size_t, std::size_t first, std::size_t last) {
                           for (std::size_t i = first; i < last; ++i)
                               m_tableArray[i]->placeForPlotting();
                       });
    m_plotView->addSubviews(m_tableArray);
}

void Controller::removeAllPoints()
{
    for (DataPoint *point : m_tableArray)
        point->removeDataInView(m_plotView);
}

void Controller::takePoints(const std::vector<DataPoint *> &points)
{
    if (points.empty())
        return;
    std::vector<const DataPoint *> sorted(points.begin(), points.end());
    std::sort(sorted.begin(), sorted.end());
    const auto taken = [&sorted](const DataPoint *p) {
        return std::binary_search(sorted.begin(), sorted.end(), p);
    };
    m_tableArray.erase(std::remove_if(m_tableArray.begin(), m_tableArray.end(), taken),
                       m_tableArray.end());
}

void Controller::updateGraphicState()
{
    styleFromControls(false);
}

void Controller::updateGraphicStateAndDraw()
{
    // drawData places nothing without a canvas.
    styleFromControls(m_plotView != nullptr);
    if (m_plotView)
        m_plotView->addSubviews(m_tableArray);
}

void Controller::styleFromControls(bool place)
{
    const float ratio = m_plotView ? canvasScaleOf(*m_plotView) : 0.0f;
    const Color wellColor = m_colorWell ? m_colorWell->color() : Color();
    const Color gradientWellColor = m_gradientColorWell ? m_gradientColorWell->color() : Color();
    const GradientDictionary gradient{gradientWellColor, m_gradientButton, m_gradientTypeButton};

    // The controls read once, not once a point.
    const float factor = m_sizeSlider ? m_sizeSlider->floatValue() : 0.0f;
    const bool drawn = m_isVisibleButton && m_isVisibleButton->state() == Button::OnState;
    const int shape = m_shape ? m_shape->indexOfSelectedItem() : 0;
    const bool gradientOn = gradient.button && gradient.button->state() == Button::OnState;
    const bool byHeight =
        gradient.gradientType && gradient.gradientType->state() == Button::OnState;

    styleEveryPoint([&](DataPoint &point, const DataSerieHold &serie, int index) {
        point.setColor(wellColor);
        if (m_sizeSlider)
            point.setFactorValue(factor);
        if (m_isVisibleButton)
            point.setDrawn(drawn);
        if (m_shape)
            point.setShapeForPlot(shape);
        point.setViewRatio(ratio);
        point.setDataSerie(serie, index);
        // Without a gradient the point keeps the series colour just set.
        if (gradientOn)
            point.setGradient(gradient.altColor, true, byHeight);
        // Placing reads the size and scale just set; the point is still at hand.
        if (place)
            point.placeForPlotting();
    });

    m_factor = m_sizeSlider ? m_sizeSlider->floatValue() : 0.0f;
    m_color = wellColor;
    m_gradientColor = gradientWellColor;
    m_isDrawned = m_isVisibleButton ? m_isVisibleButton->state() : 0;
    m_isLinked = m_isLinkedButton && m_isLinkedButton->state() == Button::OnState;
    m_hasGradient = m_gradientButton && m_gradientButton->state() == Button::OnState;
    m_gradType = m_gradientTypeButton && m_gradientTypeButton->state() == Button::OnState;
    m_selectedShape = m_shape ? m_shape->indexOfSelectedItem() : 0;
    m_sorting = m_sortButton ? m_sortButton->indexOfSelectedItem() : 0;

    remakeIcon();
}

std::unique_ptr<Controller> Controller::copyForArchive(PointList points) const
{
    auto copy = std::make_unique<Controller>();
    copy->setSnapshot(snapshot());
    copy->setTitle(title());
    copy->setImage(image());
    copy->setLeaf(isLeaf());
    copy->setLoaded(isLoaded());
    copy->m_columnsTitles = m_columnsTitles;
    copy->m_curveRequest = m_curveRequest;
    copy->m_tableArray = std::move(points);
    return copy;
}

Controller::Snapshot Controller::snapshot() const
{
    return Snapshot{m_color,       m_gradientColor, m_factor,        m_isDrawned, m_isLinked,
                    m_hasGradient, m_gradType,      m_selectedShape, m_sorting};
}

void Controller::setSnapshot(const Snapshot &s)
{
    m_color = s.color;
    m_gradientColor = s.gradientColor;
    m_factor = s.factor;
    m_isDrawned = s.isDrawned;
    m_isLinked = s.isLinked;
    m_hasGradient = s.hasGradient;
    m_gradType = s.gradType;
    m_selectedShape = s.selectedShape;
    m_sorting = s.sorting;
}
