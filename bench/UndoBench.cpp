// SPDX-License-Identifier: GPL-3.0-or-later
// Undo and redo of the edits that move many points, on a document of 10 series with every other
// point selected: Delete, Make Subset and Move Points to Series.
#include "BenchDocument.h"
#include "document/DocumentFile.h"
#include "document/MyDocument.h"
#include "document/UndoHistory.h"
#include "platform/Controls.h"
#include "points/DataPoint.h"
#include "points/DataPointArchive.h"
#include "series/Controller.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>

namespace {

using namespace BenchDocument;

enum class Edit
{
    Delete,
    Subset,
    Move
};

/// The document with every other point selected and the edit done; the first series is shown,
/// the one Move Points moves into.
std::unique_ptr<MyDocument> editedDocument(std::int64_t n, Edit edit)
{
    std::unique_ptr<MyDocument> document = documentWith(n);
    for (Controller *serie : document->fileArray()) {
        auto &points = serie->dataArray();
        for (std::size_t i = 0; i < points.size(); i += 2)
            points[i]->select();
    }
    document->fileBrowser()->selectRow(0, 0);
    document->chooseFiles();
    switch (edit) {
    case Edit::Delete:
        document->deleteSelectedFiles();
        break;
    case Edit::Subset:
        document->makeSubset();
        break;
    case Edit::Move:
        document->addPointsToSerie();
        break;
    }
    return document;
}

/// Every series sorted by decreasing height, as the sort pop-up does, without styling the points
/// again: they keep the list of their first styling, in the other order.
void sortEverySeriesAgain(MyDocument &document)
{
    for (Controller *serie : document.fileArray()) {
        auto &points = serie->dataArray();
        std::reverse(points.begin(), points.end());
    }
}

/// Times undo (or redo, with redo set) of the edit, putting the other state back untimed.
void undoOrRedo(benchmark::State &state, Edit edit, bool redo)
{
    std::unique_ptr<MyDocument> document = editedDocument(state.range(0), edit);
    const std::int64_t after = pointsIn(*document);
    if (redo)
        document->undo();
    for (auto _ : state) {
        if (redo)
            document->redo();
        else
            document->undo();
        state.PauseTiming();
        if (redo)
            document->undo();
        else
            document->redo();
        state.ResumeTiming();
    }
    if (pointsIn(*document) != (redo ? state.range(0) : after))
        state.SkipWithError("undo and redo did not give the points back");
    state.counters["history MB"] = double(document->undoHistory().memoryUsed()) / 1e6;
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_UndoDelete(benchmark::State &state)
{
    undoOrRedo(state, Edit::Delete, false);
}
void BM_RedoDelete(benchmark::State &state)
{
    undoOrRedo(state, Edit::Delete, true);
}
void BM_UndoSubset(benchmark::State &state)
{
    undoOrRedo(state, Edit::Subset, false);
}
void BM_RedoSubset(benchmark::State &state)
{
    undoOrRedo(state, Edit::Subset, true);
}
void BM_UndoMove(benchmark::State &state)
{
    undoOrRedo(state, Edit::Move, false);
}
void BM_RedoMove(benchmark::State &state)
{
    undoOrRedo(state, Edit::Move, true);
}

/// Archiving the whole document, as a save does, and as autosave's worker thread does with its
/// snapshot. With restyled set, the points were last styled with an older list (after a height
/// edit re-sorted their series), which the archive looks up point by point.
void BM_AutosaveArchive(benchmark::State &state)
{
    std::unique_ptr<MyDocument> document = documentWith(state.range(0));
    if (state.range(1))
        sortEverySeriesAgain(*document);
    std::size_t bytes = 0;
    for (auto _ : state)
        bytes = std::size_t(document->snapshotForArchive()->archivedContents().size());
    state.counters["MB"] = double(bytes) / 1e6;
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_AutosaveArchive)
    ->ArgsProduct({{10'000, 100'000, 1'000'000}, {0, 1}})
    ->ArgNames({"points", "restyled"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

/// The snapshot of the document that a worker thread archives, taken in one go (as autosave
/// took it on the event loop before it took it in turns, BM_AutosaveTurns), with room made
/// ready for it beforehand (as autosave makes it on a worker) or, with room 0, without. Making
/// the room and releasing the snapshot, which autosave does on its workers, are left out of the
/// timing.
void BM_AutosaveCopy(benchmark::State &state)
{
    std::unique_ptr<MyDocument> document = documentWith(state.range(0));
    if (state.range(1))
        sortEverySeriesAgain(*document);
    for (auto _ : state) {
        state.PauseTiming();
        std::shared_ptr<DataPointArchive::SnapshotRoom> room;
        if (state.range(2))
            room = std::make_shared<DataPointArchive::SnapshotRoom>(document->pointCount());
        state.ResumeTiming();
        std::unique_ptr<DocumentSnapshot> snapshot = document->snapshotForArchive(room);
        state.PauseTiming();
        room.reset();
        snapshot.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_AutosaveCopy)
    ->ArgsProduct({{10'000, 100'000, 1'000'000}, {0, 1}, {0, 1}})
    ->ArgNames({"points", "restyled", "room"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

/// What autosave does on the event loop now: the same snapshot taken in turns, as
/// AutosaveController takes them (10 ms a turn, 2^15 points at a time), the first turn the
/// document's own part. The time is all the turns together; "longest_ms" is the longest single
/// turn of any iteration, the longest the window waits.
void BM_AutosaveTurns(benchmark::State &state)
{
    std::unique_ptr<MyDocument> document = documentWith(state.range(0));
    if (state.range(1))
        sortEverySeriesAgain(*document);
    double longest = 0.0;
    std::int64_t turns = 0;
    const auto timed = [&](auto &&turn) {
        const auto start = std::chrono::steady_clock::now();
        turn();
        longest = std::max(longest, std::chrono::duration<double, std::milli>(
                                        std::chrono::steady_clock::now() - start)
                                        .count());
        ++turns;
    };
    for (auto _ : state) {
        state.PauseTiming();
        std::shared_ptr<DataPointArchive::SnapshotRoom> room;
        if (state.range(2))
            room = std::make_shared<DataPointArchive::SnapshotRoom>(document->pointCount());
        state.ResumeTiming();
        std::unique_ptr<DocumentSnapshotInTurns> taking;
        timed([&] { taking = std::make_unique<DocumentSnapshotInTurns>(*document, room); });
        bool done = false;
        std::unique_ptr<DocumentSnapshot> snapshot;
        while (!done)
            timed([&] {
                done = taking->takeFor(DocumentSnapshotInTurns::kTurn,
                                       DocumentSnapshotInTurns::kPointsPerStep);
                if (done)
                    snapshot = taking->finish();
            });
        state.PauseTiming();
        taking.reset();
        room.reset();
        snapshot.reset();
        state.ResumeTiming();
    }
    state.counters["longest_ms"] = longest;
    state.counters["turns"] = double(turns) / double(state.iterations());
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_AutosaveTurns)
    ->ArgsProduct({{10'000, 100'000, 1'000'000}, {0, 1}, {0, 1}})
    ->ArgNames({"points", "restyled", "room"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

#define UNDO_BENCHMARK(name)                                                                       \
    BENCHMARK(name)                                                                                \
        ->RangeMultiplier(10)                                                                      \
        ->Range(10'000, 1'000'000)                                                                 \
        ->Unit(benchmark::kMillisecond)                                                            \
        ->Iterations(5)
UNDO_BENCHMARK(BM_UndoDelete);
UNDO_BENCHMARK(BM_RedoDelete);
UNDO_BENCHMARK(BM_UndoSubset);
UNDO_BENCHMARK(BM_RedoSubset);
UNDO_BENCHMARK(BM_UndoMove);
UNDO_BENCHMARK(BM_RedoMove);

} // namespace
