// SPDX-License-Identifier: GPL-3.0-or-later
// Importing a large table: the text becomes a data set (read, zero rules, sort by height), and
// the data set becomes a styled, placed series of a document.
#include "document/MyDocument.h"
#include "platform/Alert.h"
#include "platform/UserDefaults.h"
#include "points/DataPoint.h"
#include "textimport/DataSetReceiver.h"
#include "textimport/TXTParser.h"

#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>

namespace {

// A table as geochemists keep them: sample, age, three oxides; ages in no order.
QByteArray makeTable(std::int64_t rows)
{
    std::mt19937 random(7);
    std::uniform_real_distribution<double> age(0, 4000), a(0.001, 80), b(0.001, 50), c(0.001, 30);
    QByteArray text = "Sample\tAge (Ma)\tSiO2\tMgO\tFeO\n";
    text.reserve(rows * 42);
    char line[128];
    for (std::int64_t i = 0; i < rows; ++i) {
        const int n =
            std::snprintf(line, sizeof line, "BH-%07lld\t%.3f\t%.3f\t%.3f\t%.3f\n",
                          static_cast<long long>(i), age(random), a(random), b(random), c(random));
        text.append(line, n);
    }
    return text;
}

class Keeper : public DataSetReceiver
{
public:
    void performAddFiles(DataSet dataSet) override { kept = std::move(dataSet); }
    DataSet kept;
};

void release(DataSet &dataSet)
{
    for (DataPoint *point : dataSet.points)
        delete point;
    dataSet.points.clear();
}

DataSet importTable(const QByteArray &text)
{
    TXTSheet sheet;
    TXTParser parser(sheet);
    ScriptedAlertPresenter alerts;
    Keeper keeper;
    parser.setAlertPresenter(&alerts);
    parser.setDocument(&keeper);
    parser.getDataFromBytes(text, QStringLiteral("bench"));
    parser.parseTXT(nullptr);
    return std::move(keeper.kept);
}

// Text to data set, the way the import sheet does it once the user accepts.
void BM_ImportRows(benchmark::State &state)
{
    const QByteArray text = makeTable(state.range(0));
    for (auto _ : state) {
        DataSet dataSet = importTable(text);
        benchmark::DoNotOptimize(dataSet.points.data());
        state.PauseTiming();
        release(dataSet);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK(BM_ImportRows)->Arg(10'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

// A header of n names and one row: n distinct names, n equal names, or n empty cells (the
// wide formatted range a spreadsheet exports). Making the names unique costs about as much
// in all three, however many spaces the rule gives the equal ones.
QByteArray makeWideHeader(std::int64_t kind, std::int64_t n)
{
    QByteArray text;
    text.reserve(n * 9 + 16);
    for (std::int64_t i = 0; i < n; ++i) {
        if (i > 0)
            text += '\t';
        if (kind == 0)
            text += "c" + QByteArray::number(static_cast<qlonglong>(i));
        else if (kind == 1)
            text += "SiO2";
    }
    text += "\n1\t2\t3\t4\t5\n";
    return text;
}

void BM_ImportWideHeader(benchmark::State &state)
{
    static const char *const kinds[] = {"distinct names", "equal names", "empty cells"};
    const QByteArray text = makeWideHeader(state.range(0), state.range(1));
    state.SetLabel(kinds[state.range(0)]);
    for (auto _ : state) {
        DataSet dataSet = importTable(text);
        benchmark::DoNotOptimize(dataSet.points.data());
        state.PauseTiming();
        release(dataSet);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(1));
}
BENCHMARK(BM_ImportWideHeader)
    ->Args({0, 1'000'000})
    ->Args({1, 1'000'000})
    ->Args({2, 1'000'000})
    ->Unit(benchmark::kMillisecond);

// Documents store their factory preferences: keep them away from the user's own.
void usePrivatePreferences()
{
    static QTemporaryDir config;
    QStandardPaths::setTestModeEnabled(true);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, config.path());
    UserDefaults::standardUserDefaults().reset();
}

// Data set to series: colours and shapes, styling every point, placing it on the canvas.
void BM_AddSeries(benchmark::State &state)
{
    usePrivatePreferences();
    const QByteArray text = makeTable(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        auto document = std::make_unique<MyDocument>();
        document->makeWindowControllers();
        DataSet dataSet = importTable(text);
        state.ResumeTiming();
        document->performAddFiles(std::move(dataSet));
        benchmark::DoNotOptimize(document->fileArray().back());
        state.PauseTiming();
        document.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_AddSeries)->Arg(10'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

} // namespace
