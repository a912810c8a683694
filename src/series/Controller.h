// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "InterfaceDictionary.h"
#include "analysis/SeriesCurves.h"
#include "platform/Color.h"
#include "platform/Controls.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class DataPoint;
using DataSerie = std::shared_ptr<const std::vector<DataPoint *>>;
class DataSerieHold;
class Controller;
class Document;
class View;

/// Told around an edit of a cell in the points table, so that the document can record it.
class SerieEditObserver
{
public:
    virtual ~SerieEditObserver() = default;
    virtual void serieWillEditValue(Controller &serie, int row) = 0;
    virtual void serieDidEditValue(Controller &serie, int row) = 0;
};

/// One data series: its points in series order (owned), its name and icon (it is its own row of
/// the series browser), its column titles, and a snapshot of the series controls it was last
/// styled with. It is also the points table's data source while it is the selected series.
class Controller : public BrowserCell, public TableDataSource
{
public:
    using PointList = std::vector<DataPoint *>;

    Controller();
    ~Controller() override;
    Controller(const Controller &) = delete;
    Controller &operator=(const Controller &) = delete;

    void setInterface(const InterfaceDictionary &interface);
    /// Takes ownership of the points, sorts them and places them on the canvas.
    void updateData(const PointList &points);
    /// updateData for a new series that updateGraphicStateAndDraw styles next: the points are
    /// sorted but not yet placed, since that styling places them again. Points already in
    /// sortedAs, when that is the sort pop-up's order (0 increasing, 1 decreasing), are not
    /// looked through.
    void receiveData(PointList points, std::optional<int> sortedAs);
    void sortData();
    void drawData();
    void removeAllPoints();
    /// Gives up ownership of points (which must be in this series) in one pass; they leave the
    /// list but stay where they are on the canvas.
    void takePoints(const std::vector<DataPoint *> &points);

    /// The live list.
    PointList &dataArray() { return m_tableArray; }
    const PointList &dataArray() const { return m_tableArray; }

    void updateGraphicState();
    /// updateGraphicState then drawData, with each point styled and placed in one visit.
    void updateGraphicStateAndDraw();
    /// Hands the series' own stored style (its snapshot, not the shared controls) to every
    /// point again, with a new series list, and remakes the icon: what a series that lost or
    /// gained points needs to stay consistent.
    void applyStoredStyle();
    /// The list the next styling pass hands the points, made ahead by a caller that must not
    /// run out of memory once it has begun; a pass whose points it does not hold makes its own.
    void prepareSerie(DataSerie serie) { m_preparedSerie = std::move(serie); }
    /// The icon: the series' shape in its colour, at scale 1.
    void remakeIcon();
    /// What undo puts back in a series' points, in one visit of each: the selection (a bit a
    /// point, in list order) and, with restyle, the stored style with the points styled as
    /// with list, the list they last shared; a list that is not the series' own order gives
    /// each point its place in it. Points are placed again when their size or the canvas's
    /// scale changed since they were.
    void restorePoints(const std::vector<std::uint64_t> &selection, bool restyle,
                       const DataSerie &list);
    void setEditObserver(SerieEditObserver *observer) { m_editObserver = observer; }
    /// A series with this one's name, icon, column titles, stored style and curve request,
    /// holding points (owned): what a copy of the document archives of the series.
    std::unique_ptr<Controller> copyForArchive(PointList points) const;

    const Color &color() const { return m_color; }
    const Color &gradientColor() const { return m_gradientColor; }
    float factor() const { return m_factor; }
    int isDrawned() const { return m_isDrawned; }
    bool isLinked() const { return m_isLinked; }
    bool hasGradient() const { return m_hasGradient; }
    bool usesIncreasingColumn() const { return m_gradType; }
    int shape() const { return m_selectedShape; }
    int sorting() const { return m_sorting; }
    bool loadingFromFile() const { return m_loadingFromFile; }
    void setLoadingFromFile(bool loading) { m_loadingFromFile = loading; }
    /// Restores the snapshot read from a document file.
    struct Snapshot
    {
        Color color, gradientColor;
        float factor = 0.0f;
        int isDrawned = 0;
        bool isLinked = false, hasGradient = false, gradType = false;
        int selectedShape = 0, sorting = 0;

        bool operator==(const Snapshot &) const = default;
    };
    Snapshot snapshot() const;
    void setSnapshot(const Snapshot &snapshot);
    /// The density contours and confidence regions drawn for the series; none at first.
    const CurveRequest &curveRequest() const { return m_curveRequest; }
    void setCurveRequest(CurveRequest request) { m_curveRequest = std::move(request); }
    /// Counts changes to the components of points already in the series (an edited cell):
    /// whoever changes a point's Top, Left or Right in place calls noteCompositionEdit, so that
    /// its curves are made again.
    std::uint64_t compositionRevision() const { return m_compositionRevision; }
    void noteCompositionEdit() { ++m_compositionRevision; }

    // The points table.
    int numberOfRowsInTableView(TableView &tableView) override;
    QVariant tableViewObjectValue(TableView &tableView, const TableColumn &column,
                                  int row) override;
    /// Typed text becomes a decimal exactly as typed; text that reads as no number leaves a
    /// numeric value as it was.
    void tableViewSetObjectValue(TableView &tableView, const QVariant &value,
                                 const TableColumn &column, int row) override;
    void changeColumnNames(const QStringList &names);
    QStringList &columnNames() { return m_columnsTitles; }
    const QStringList &columnNames() const { return m_columnsTitles; }
    void setColumnNames();

    /// The series as tab-separated text, every line ended by a carriage return.
    QString extractTXTData() const;
    /// The same text as UTF-8 bytes, without the detour through QString for large series.
    QByteArray extractTXTBytes() const;

    static QStringList defaultColumnTitles();
    /// The point value a table column shows, by its identifier.
    static const QStringList &columnIdentifiers();

    TableView *tableView() const { return m_tableView; }
    View *plotView() const { return m_plotView; }
    Document *documentController() const { return m_documentController; }

private:
    void sortPoints(std::optional<int> sortedAs);
    void styleFromControls(bool place);
    /// Calls style for every point with one list of this pass and the point's place in it.
    void styleEveryPoint(
        const std::function<void(DataPoint &point, const DataSerieHold &serie, int index)> &style);

    Document *m_documentController = nullptr;
    SerieEditObserver *m_editObserver = nullptr;
    TableView *m_tableView = nullptr;
    View *m_plotView = nullptr;
    PointList m_tableArray;
    DataSerie m_preparedSerie;
    ColorWell *m_colorWell = nullptr;
    ColorWell *m_gradientColorWell = nullptr;
    Slider *m_sizeSlider = nullptr;
    Button *m_isVisibleButton = nullptr;
    Button *m_isLinkedButton = nullptr;
    Button *m_gradientButton = nullptr;
    Button *m_gradientTypeButton = nullptr;
    bool m_isLinked = false;
    bool m_hasGradient = false;
    bool m_gradType = false;
    PopUpButton *m_shape = nullptr;
    Color m_color;
    Color m_gradientColor;
    float m_factor = 0.0f;
    int m_isDrawned = 0;
    int m_selectedShape = 0;
    int m_sorting = 0;
    bool m_loadingFromFile = false;
    QStringList m_columnsTitles;
    PopUpButton *m_sortButton = nullptr;
    CurveRequest m_curveRequest;
    std::uint64_t m_compositionRevision = 0;
};
