// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "TestSupport.h"
#include "document/MyDocument.h"
#include "platform/Alert.h"
#include "platform/Controls.h"
#include "platform/Document.h"
#include "platform/OpenPanel.h"
#include "plotview/PDFView.h"
#include "points/DataPoint.h"
#include "series/Controller.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <vector>

/// A document with its windows, its sheets answered from scripts, and ways to make series of
/// named points and to read back what the document holds.
class EditingFixture : public testing::Test
{
protected:
    EditingFixture()
    {
        TestSupport::freshPreferences();
        AlertPresenter::setShared(&alerts);
        PanelPresenter::setShared(&panels);
        document.makeWindowControllers();
    }
    ~EditingFixture() override
    {
        AlertPresenter::setShared(nullptr);
        PanelPresenter::setShared(nullptr);
    }

    /// A series named title whose points are title + "0", title + "1", ... with increasing
    /// heights; height first, then components, each distinct so that every point has its place.
    Controller &addSerie(const QString &title, int count)
    {
        DataSet set;
        set.title = title;
        set.columnNames = Controller::defaultColumnTitles();
        for (int i = 0; i < count; ++i) {
            auto *p = new DataPoint();
            p->setSample(title + QString::number(i));
            p->setHeight(DecimalNumber::fromFloat(float(nextHeight++)));
            p->setTop(DecimalNumber::fromFloat(float(1 + i)));
            p->setLeft(DecimalNumber::fromFloat(float(2 + count)));
            p->setRight(DecimalNumber::fromFloat(float(3 + title.size())));
            set.points.push_back(p);
        }
        document.performAddFiles(std::move(set));
        return *document.fileArray().back();
    }

    static QStringList names(const Controller &serie)
    {
        QStringList names;
        for (const DataPoint *p : serie.dataArray())
            names << p->sample();
        return names;
    }
    /// Every series as "title: name name ...".
    QStringList contents() const
    {
        QStringList all;
        for (const Controller *serie : document.fileArray())
            all << serie->title() + ": " + names(*serie).join(' ');
        return all;
    }
    DataPoint *point(const QString &sample) const
    {
        for (const Controller *serie : document.fileArray())
            for (DataPoint *p : serie->dataArray())
                if (p->sample() == sample)
                    return p;
        return nullptr;
    }
    void select(const QStringList &samples)
    {
        for (const QString &s : samples)
            if (DataPoint *p = point(s))
                p->select();
    }
    int selectedRow() const { return document.fileBrowser()->selectedRowInColumn(0); }
    void selectRow(int row)
    {
        document.fileBrowser()->selectRow(row, 0);
        document.chooseFiles();
    }
    /// The points on the canvas that belong to a series, in canvas order.
    QStringList canvasNames() const
    {
        QStringList all;
        for (View *child : document.plotView()->subviews())
            if (auto *p = dynamic_cast<DataPoint *>(child); p && !p->sample().isEmpty())
                all << p->sample();
        return all;
    }
    /// Every point of every series is on the canvas, knows its own series and its place in it.
    void expectSeriesConsistent() const
    {
        for (const Controller *serie : document.fileArray()) {
            const auto &points = serie->dataArray();
            for (std::size_t i = 0; i < points.size(); ++i) {
                const DataPoint *p = points[i];
                EXPECT_EQ(p->superview(), document.plotView()) << p->sample().toStdString();
                ASSERT_TRUE(p->dataSerie()) << p->sample().toStdString();
                EXPECT_EQ(*p->dataSerie(), points) << p->sample().toStdString();
                EXPECT_EQ(p->indexInSerie(), int(i)) << p->sample().toStdString();
                EXPECT_EQ(p->shape(), serie->shape()) << p->sample().toStdString();
            }
        }
    }

    ScriptedAlertPresenter alerts;
    ScriptedPanelPresenter panels;
    MyDocument document;
    int nextHeight = 1;
};
