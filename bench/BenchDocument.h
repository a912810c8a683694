// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The generated documents the selection and undo benchmarks share.
#include "document/MyDocument.h"
#include "platform/UserDefaults.h"
#include "points/DataPoint.h"
#include "series/Controller.h"

#include <QSettings>
#include <QTemporaryDir>

#include <memory>
#include <random>

namespace BenchDocument {

constexpr int kSeries = 10;

/// Preferences in a folder of their own, so that the benchmark reads and writes none of the
/// user's.
inline void privatePreferences()
{
    static QTemporaryDir folder;
    qputenv("XDG_CONFIG_HOME", folder.path().toLocal8Bit());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder.path());
    UserDefaults::standardUserDefaults().setReadOnly(false);
}

/// A document with its windows and n points in 10 series spread over the whole triangle.
inline std::unique_ptr<MyDocument> documentWith(std::int64_t n)
{
    privatePreferences();
    auto document = std::make_unique<MyDocument>();
    document->makeWindowControllers();
    std::mt19937 random(7);
    std::uniform_real_distribution<float> component(0.0f, 100.0f);
    std::int64_t made = 0;
    for (int s = 0; s < kSeries; ++s) {
        DataSet set;
        set.title = QStringLiteral("serie %1").arg(s);
        set.columnNames = Controller::defaultColumnTitles();
        const std::int64_t count = (n * (s + 1)) / kSeries - made;
        set.points.reserve(std::size_t(count));
        for (std::int64_t i = 0; i < count; ++i, ++made) {
            auto *p = new DataPoint();
            p->setSample(QStringLiteral("S%1").arg(made));
            // Each series arrives sorted, as the importer hands it over.
            p->setHeight(DecimalNumber::fromFloat(float(i) * 0.25f));
            p->setTop(DecimalNumber::fromFloat(component(random)));
            p->setLeft(DecimalNumber::fromFloat(component(random)));
            p->setRight(DecimalNumber::fromFloat(component(random)));
            set.points.push_back(p);
        }
        document->performAddFiles(std::move(set));
    }
    return document;
}

inline std::int64_t pointsIn(const MyDocument &document)
{
    std::int64_t n = 0;
    for (const Controller *serie : document.fileArray())
        n += std::int64_t(serie->dataArray().size());
    return n;
}

} // namespace BenchDocument
