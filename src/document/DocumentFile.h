// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "MyDocument.h"
#include "points/DataPointArchive.h"

#include <QByteArrayView>
#include <QString>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

/// What a document file holds, read and checked in full, before anything of it reaches a
/// document: the five values of the document record.
struct DocumentContents
{
    DocumentContents() = default;
    ~DocumentContents();
    DocumentContents(const DocumentContents &) = delete;
    DocumentContents &operator=(const DocumentContents &) = delete;

    /// Owned until handed to a document.
    std::vector<Controller *> fileArray;
    TemplateRecord plotWindowArray;
    int currentShape = 0;
    int currentColor = 0;
    Rect plotViewRect;
};

/// A document's file as it was when MyDocument::snapshotForArchive took it: archived on any one
/// thread at a time, whatever the document has done since.
class DocumentSnapshot
{
public:
    DocumentSnapshot();
    ~DocumentSnapshot();
    DocumentSnapshot(const DocumentSnapshot &) = delete;
    DocumentSnapshot &operator=(const DocumentSnapshot &) = delete;

    /// The bytes the document's own archive had when the snapshot was taken.
    QByteArray archivedContents() const;

    struct Serie
    {
        /// The series' own record, without points.
        std::unique_ptr<Controller> serie;
        /// Its points by address, which tell them apart in the lists; never read through.
        std::vector<DataPoint *> points;
        std::shared_ptr<const DataPointArchive::PointSnapshot> records;
    };
    std::vector<Serie> series;
    TemplateRecord templateRecord;
    int currentShape = 0;
    int currentColor = 0;
    Rect frame;
};

/// MyDocument::snapshotForArchive taken in turns of the event loop, a number of points at a turn,
/// so that no turn holds the windows long. The document must not change between turns: once
/// isCurrent is false, what was taken mixes two states (and may name points that are gone), and
/// is only fit to be dropped.
class DocumentSnapshotInTurns
{
public:
    /// Takes the document's own part now (its series' records and point lists, the template
    /// record, the counters); the points' records go to room (see snapshotForArchive). Throws
    /// std::bad_alloc.
    DocumentSnapshotInTurns(MyDocument &document,
                            const std::shared_ptr<DataPointArchive::SnapshotRoom> &room);
    ~DocumentSnapshotInTurns();
    DocumentSnapshotInTurns(const DocumentSnapshotInTurns &) = delete;
    DocumentSnapshotInTurns &operator=(const DocumentSnapshotInTurns &) = delete;

    /// Whether the document is still as it was at the first turn. (Between the two ends of an
    /// edit it may be half changed: the caller waits for the edit to end.)
    bool isCurrent() const;
    /// Takes the records of up to count more points; true once every point's is taken. Takes
    /// nothing once not isCurrent. Throws std::bad_alloc, keeping what was taken.
    bool takeMore(std::size_t count);
    /// takeMore of step points at a time, until every point's is taken or budget has passed
    /// (one step at least): a turn that lasts about as long whatever the machine, the cores
    /// free, or the pages the kernel has to clear.
    bool takeFor(std::chrono::microseconds budget, std::size_t step);
    /// The turn autosave gives it, and how many points at a time: about 2^17 points a turn on
    /// one core of a loaded machine with the room made ahead.
    static constexpr std::chrono::microseconds kTurn{10000};
    static constexpr std::size_t kPointsPerStep = std::size_t(1) << 15;
    /// The snapshot, with the plot window's frame as it is now, once takeMore said so (else
    /// nullptr); this is then empty.
    std::unique_ptr<DocumentSnapshot> finish();

    std::size_t pointsTaken() const { return m_pointsTaken; }
    std::size_t pointCount() const { return m_pointCount; }

private:
    MyDocument &m_document;
    std::uint64_t m_revision = 0;
    std::unique_ptr<DocumentSnapshot> m_snapshot;
    /// Per series, the records taken so far.
    std::vector<std::unique_ptr<DataPointArchive::SnapshotInParts>> m_parts;
    std::size_t m_serie = 0;
    std::size_t m_pointsTaken = 0;
    std::size_t m_pointCount = 0;
};

/// Either the contents, or the message naming what is wrong with the file.
struct DocumentReadResult
{
    std::unique_ptr<DocumentContents> contents;
    QString error;
    explicit operator bool() const { return contents != nullptr; }
};

namespace DocumentFile {

/// The document type name of Corvane's files (the name is not examined when reading).
inline const QString kTypeName = QStringLiteral("Corvane document");

/// Whether the file at path begins as a document file does ("bplist00"). Only a regular file
/// is looked into: a look into a pipe would take its first bytes away.
bool isDocumentFile(const QString &path);

/// Reads a document file's bytes: a keyed archive whose root is a MyDocument record. Anything
/// wrong (not a keyed archive, truncated, references to objects that do not exist, cycles,
/// values of the wrong kind, absurd counts) gives the error and no contents.
DocumentReadResult read(QByteArrayView data);

/// The plot window frame as stored: "{{x, y}, {width, height}}".
QString frameString(const Rect &frame);
/// Nothing when text is not such a rectangle of finite numbers with a size of at least 0.
std::optional<Rect> frameFromString(std::string_view text);

} // namespace DocumentFile
