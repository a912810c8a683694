// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "TestSupport.h"
#include "document/DocumentFile.h"
#include "document/MyDocument.h"
#include "platform/Alert.h"
#include "platform/OpenPanel.h"
#include "points/DataPoint.h"
#include "series/Controller.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

/// Documents set up as the application sets them up, with fresh preferences, and the files they
/// save and open.
class DocumentFileFixture : public testing::Test
{
protected:
    DocumentFileFixture()
    {
        TestSupport::freshPreferences();
        AlertPresenter::setShared(&alerts);
        PanelPresenter::setShared(&panels);
    }
    ~DocumentFileFixture() override
    {
        AlertPresenter::setShared(nullptr);
        PanelPresenter::setShared(nullptr);
    }

    static std::unique_ptr<MyDocument> newDocument()
    {
        auto document = std::make_unique<MyDocument>();
        document->makeWindowControllers();
        return document;
    }

    /// A data set of points with these samples and values (height, top, left, right), as text.
    static DataSet dataSet(const QString &title,
                           std::initializer_list<std::array<const char *, 5>> rows)
    {
        DataSet set;
        set.title = title;
        set.columnNames = {"Sample", "Age", "SiO2", "MgO", "FeO"};
        for (const auto &row : rows) {
            auto *p = new DataPoint();
            p->setSample(QString::fromUtf8(row[0]));
            p->setHeight(*DecimalNumber::fromString(row[1]));
            p->setTop(*DecimalNumber::fromString(row[2]));
            p->setLeft(*DecimalNumber::fromString(row[3]));
            p->setRight(*DecimalNumber::fromString(row[4]));
            set.points.push_back(p);
        }
        return set;
    }

    /// A document opened from bytes and set up, or nothing with the refusal in error.
    static std::unique_ptr<MyDocument> openDocument(const QByteArray &bytes,
                                                    QString *error = nullptr)
    {
        auto document = std::make_unique<MyDocument>();
        QString reason;
        if (!document->loadDataRepresentation(bytes, DocumentFile::kTypeName, &reason)) {
            if (error)
                *error = reason;
            return nullptr;
        }
        document->makeWindowControllers();
        return document;
    }

    QString writeFile(const QString &name, const QByteArray &bytes)
    {
        return TestSupport::writeFile(dir, name, bytes);
    }

    ScriptedAlertPresenter alerts;
    ScriptedPanelPresenter panels;
    QTemporaryDir dir;
};
