// SPDX-License-Identifier: GPL-3.0-or-later
#include "document/Autosave.h"
#include "DocumentFileFixture.h"
#include "platform/Controls.h"
#include "platform/Event.h"
#include "platform/Parallel.h"
#include "plotview/PDFView.h"
#include "points/DataPoint.h"
#include "points/DataPointArchive.h"
#include "series/Controller.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <csignal>
#include <ctime>
#include <functional>
#include <string_view>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

class Autosave_ : public DocumentFileFixture
{
protected:
    Autosave_() { qputenv("XDG_STATE_HOME", state.path().toLocal8Bit()); }
    ~Autosave_() override { qunsetenv("XDG_STATE_HOME"); }

    static int mode(const QString &path)
    {
        struct stat st
        {
        };
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
    }

    QTemporaryDir state;
};

TEST_F(Autosave_, CopiesArePrivateAndListedWithTheirNameAndTime)
{
    const auto document = newDocument();
    document->performAddFiles(dataSet("a", {{"a1", "1", "1", "2", "3"}}));
    const QByteArray bytes = document->dataRepresentationOfType(DocumentFile::kTypeName);
    const QDateTime at = QDateTime::currentDateTimeUtc();
    const QString id = Autosave::newId();
    QString error;
    ASSERT_TRUE(Autosave::write(id, bytes,
                                {"/home/g/basalts.corvane", "basalts.corvane", 1, at, {}}, &error))
        << error.toStdString();
    EXPECT_EQ(Autosave::folder(), state.path() + "/Corvane/autosave");
    EXPECT_EQ(mode(Autosave::folder()), 0700);
    const QStringList files = QDir(Autosave::folder()).entryList(QDir::Files);
    ASSERT_EQ(files.size(), 2);
    for (const QString &f : files)
        EXPECT_EQ(mode(Autosave::folder() + "/" + f), 0600) << f.toStdString();

    // Written again, the copy is replaced whole and stays private.
    ASSERT_TRUE(Autosave::write(id, bytes, {"", "Untitled 3", 3, at, {}}));
    EXPECT_EQ(mode(Autosave::dataPath(id)), 0600);
    const std::vector<Autosave::Entry> entries = Autosave::entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].id, id);
    EXPECT_FALSE(entries[0].damaged) << entries[0].problem.toStdString();
    EXPECT_EQ(entries[0].info.displayName, QStringLiteral("Untitled 3"));
    EXPECT_EQ(entries[0].info.untitledNumber, 3);
    EXPECT_EQ(entries[0].info.savedAt.toMSecsSinceEpoch(), at.toMSecsSinceEpoch());
    QFile data(entries[0].path);
    ASSERT_TRUE(data.open(QIODevice::ReadOnly));
    EXPECT_EQ(data.readAll(), bytes);

    Autosave::remove(id);
    EXPECT_TRUE(QDir(Autosave::folder()).entryList(QDir::Files).isEmpty());
    EXPECT_TRUE(Autosave::entries().empty());
}

TEST_F(Autosave_, DamagedCopiesAreListedAsDamaged)
{
    const auto document = newDocument();
    document->performAddFiles(dataSet("a", {{"a1", "1", "1", "2", "3"}}));
    const QByteArray bytes = document->dataRepresentationOfType(DocumentFile::kTypeName);
    const QString truncated = Autosave::newId(), garbled = Autosave::newId(),
                  orphan = Autosave::newId();
    ASSERT_TRUE(
        Autosave::write(truncated, bytes.left(bytes.size() / 2), {"", "Untitled", 1, {}, {}}));
    ASSERT_TRUE(Autosave::write(garbled, bytes, {"", "Untitled 2", 2, {}, {}}));
    QFile info(Autosave::folder() + "/" + garbled + ".json");
    ASSERT_TRUE(info.open(QIODevice::WriteOnly | QIODevice::Truncate));
    info.write("{ not json");
    info.close();
    // A copy whose description is gone.
    ASSERT_TRUE(Autosave::write(orphan, bytes, {"", "Untitled", 1, {}, {}}));
    QFile::remove(Autosave::folder() + "/" + orphan + ".json");
    // Names that are not ours are left alone.
    TestSupport::writeFile(state, "Corvane/autosave/notes.txt", "x");

    // A description whose copy never came.
    const QString missing = Autosave::newId();
    ASSERT_TRUE(Autosave::write(missing, bytes, {"", "Untitled 4", 4, {}, {}}));
    QFile::remove(Autosave::dataPath(missing));

    const std::vector<Autosave::Entry> entries = Autosave::entries();
    ASSERT_EQ(entries.size(), 4u);
    for (const Autosave::Entry &e : entries) {
        if (e.id == orphan) {
            // Cut off before its description: the copy is whole, and comes back untitled.
            EXPECT_FALSE(e.damaged) << e.problem.toStdString();
            EXPECT_EQ(e.info.displayName, QStringLiteral("Untitled"));
            continue;
        }
        EXPECT_TRUE(e.damaged) << e.id.toStdString();
        EXPECT_FALSE(e.problem.isEmpty());
    }
    Autosave::remove(QStringLiteral("../notes"));
    EXPECT_TRUE(QFile::exists(Autosave::folder() + "/notes.txt"));
}

/// The bytes of a snapshot archived on a thread of its own, as autosave's worker does.
QByteArray archivedOnAnotherThread(const DocumentSnapshot &snapshot)
{
    QByteArray archived;
    std::thread worker([&] {
        const Parallel::OnThisThreadOnly alone;
        archived = snapshot.archivedContents();
    });
    worker.join();
    return archived;
}

TEST_F(Autosave_, ASnapshotArchivesAsTheDocumentDidWhenItWasTaken)
{
    const auto document = newDocument();
    MyDocument &d = *document;
    d.performAddFiles(dataSet(
        "Basalts", {{"b1", "12.5", "30", "20", "50"}, {"b2", "3", "0.001", "99.5", "0.499"}}));
    // Names short enough to be copied into a point's record, or not, in and beyond ASCII.
    d.performAddFiles(dataSet("Granites", {{"", "-4", "1", "2", "3"},
                                           {"Grünstein-Ø12", "7.25", "4", "5", "6"},
                                           {"granite of the north face, 2", "100", "7", "8", "9"},
                                           {"Grünstein-Ø123", "1", "7", "8", "9"}}));
    d.gradientButton()->setState(Button::OnState);
    d.isLinkedButton()->setState(Button::OnState);
    d.isVisibleButton()->setState(Button::OffState);
    d.sortButton()->selectItemAtIndex(1);
    d.sortData(d.sortButton());
    CurveRequest request;
    request.contours = CurveRequest::defaultContours();
    ASSERT_TRUE(d.setCurveRequestOfSelectedSerie(request));
    d.fileArray()[0]->dataArray()[1]->select();
    d.plotPopUp()->selectItemAtIndex(d.plotPopUp()->numberOfItems() - 1);
    d.chooseAPlot(nullptr);
    const QByteArray expected = d.dataRepresentationOfType(DocumentFile::kTypeName);

    const std::unique_ptr<DocumentSnapshot> snapshot = d.snapshotForArchive();
    // Everything the snapshot recorded changes, or goes, before it is archived: the points'
    // values and styles, the series, the template, and the points themselves.
    TableView &table = *d.tableView();
    table.dataSource()->tableViewSetObjectValue(table, QStringLiteral("renamed"),
                                                *table.tableColumnWithIdentifier("sample"), 0);
    d.colorWell()->setColor(Color::deviceRGB(0.1f, 0.2f, 0.3f));
    d.updateGraphic(d.colorWell());
    d.plotPopUp()->selectItemAtIndex(0);
    d.chooseAPlot(nullptr);
    for (Controller *serie : d.fileArray())
        for (DataPoint *point : serie->dataArray())
            point->select();
    d.deleteSelectedFiles();
    d.forgetUndoHistory();
    ASSERT_NE(d.dataRepresentationOfType(DocumentFile::kTypeName), expected);

    EXPECT_EQ(archivedOnAnotherThread(*snapshot), expected);
}

TEST_F(Autosave_, PointsStyledWithAnOlderListArchiveFromTheSnapshotToo)
{
    const auto document = newDocument();
    document->performAddFiles(dataSet(
        "a", {{"a1", "1", "1", "2", "3"}, {"a2", "2", "3", "2", "1"}, {"a3", "3", "1", "1", "1"}}));
    // An edited height sorts the series again; its points keep the list they were styled with.
    TableView &table = *document->tableView();
    table.dataSource()->tableViewSetObjectValue(table, QStringLiteral("10"),
                                                *table.tableColumnWithIdentifier("height"), 0);
    const QByteArray expected = document->dataRepresentationOfType(DocumentFile::kTypeName);
    const std::unique_ptr<DocumentSnapshot> snapshot = document->snapshotForArchive();
    // Restyled, the points share a new list and the old one is gone but for the snapshot.
    document->sizeSlider()->setFloatValue(40.0f);
    document->updateGraphic(document->sizeSlider());
    document->forgetUndoHistory();
    ASSERT_NE(document->dataRepresentationOfType(DocumentFile::kTypeName), expected);
    EXPECT_EQ(archivedOnAnotherThread(*snapshot), expected);
}

/// A series of n generated points.
DataSet generated(const QString &title, int n)
{
    DataSet set;
    set.title = title;
    set.columnNames = {"Sample", "Age", "SiO2", "MgO", "FeO"};
    for (int i = 0; i < n; ++i) {
        auto *p = new DataPoint();
        p->setSample(title + QString::number(i));
        p->setHeight(DecimalNumber::fromFloat(float(i % 997) * 0.5f));
        p->setTop(DecimalNumber::fromFloat(float(i % 13 + 1)));
        p->setLeft(DecimalNumber::fromFloat(float(i % 7 + 1)));
        p->setRight(DecimalNumber::fromFloat(float(i % 5 + 1)));
        set.points.push_back(p);
    }
    return set;
}

// The records of every series go to room made ahead while it lasts; the series it has no room
// left for make their own. Either way the bytes are the document's.
TEST_F(Autosave_, SnapshotsInRoomMadeAheadArchiveAsTheDocument)
{
    const auto document = newDocument();
    for (int s = 0; s < 3; ++s)
        document->performAddFiles(generated(QStringLiteral("s%1-").arg(s), 20000 + s));
    ASSERT_EQ(document->pointCount(), 60003u);
    const QByteArray expected = document->dataRepresentationOfType(DocumentFile::kTypeName);
    for (const std::size_t room : {std::size_t(70000), std::size_t(45000), std::size_t(10)}) {
        auto made = std::make_shared<DataPointArchive::SnapshotRoom>(room);
        const std::unique_ptr<DocumentSnapshot> snapshot = document->snapshotForArchive(made);
        EXPECT_EQ(made->left(), room >= 60003   ? room - 60003
                                : room >= 40001 ? room - 40001
                                                : room)
            << room;
        made.reset();
        EXPECT_EQ(archivedOnAnotherThread(*snapshot), expected) << room;
    }
}

/// The snapshot of document taken in turns of perTurn points; how many turns it took.
std::unique_ptr<DocumentSnapshot> takenInTurns(MyDocument &document, std::size_t perTurn,
                                               int *turns = nullptr)
{
    DocumentSnapshotInTurns taking(document, {});
    int n = 0;
    while (!taking.takeMore(perTurn))
        if (++n > 100000)
            return nullptr;
    if (turns)
        *turns = n + 1;
    EXPECT_EQ(taking.pointsTaken(), taking.pointCount());
    return taking.finish();
}

// Whatever the turns' size, against the series' ends, the bytes are the document's; a series
// without points takes no turn of its own.
TEST_F(Autosave_, ASnapshotTakenInTurnsArchivesAsTheDocument)
{
    const auto document = newDocument();
    document->performAddFiles(generated(QStringLiteral("a"), 40));
    document->performAddFiles(generated(QStringLiteral("b"), 1));
    document->performAddFiles(generated(QStringLiteral("c"), 23));
    // Points styled with an older list, after an edited height sorted the series again.
    TableView &table = *document->tableView();
    table.dataSource()->tableViewSetObjectValue(table, QStringLiteral("1000"),
                                                *table.tableColumnWithIdentifier("height"), 0);
    document->fileArray()[0]->dataArray()[3]->select();
    const QByteArray expected = document->dataRepresentationOfType(DocumentFile::kTypeName);
    const struct
    {
        std::size_t perTurn;
        int turns;
    } cases[] = {{1, 64}, {7, 10}, {40, 2}, {41, 2}, {64, 1}, {1000, 1}};
    for (const auto &c : cases) {
        int turns = 0;
        const std::unique_ptr<DocumentSnapshot> snapshot =
            takenInTurns(*document, c.perTurn, &turns);
        ASSERT_TRUE(snapshot) << c.perTurn;
        EXPECT_EQ(turns, c.turns) << c.perTurn;
        EXPECT_EQ(archivedOnAnotherThread(*snapshot), expected) << c.perTurn;
    }

    // An empty document takes one turn too.
    const auto empty = newDocument();
    const QByteArray nothing = empty->dataRepresentationOfType(DocumentFile::kTypeName);
    const std::unique_ptr<DocumentSnapshot> snapshot = takenInTurns(*empty, 5);
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(archivedOnAnotherThread(*snapshot), nothing);
}

// Every kind of change between two turns leaves what was taken stale: it takes no more and never
// finishes, and a snapshot taken again is the document as it is after the change.
TEST_F(Autosave_, AChangeBetweenTurnsLeavesTheSnapshotStale)
{
    const struct
    {
        const char *what;
        std::function<void(MyDocument &)> change;
    } changes[] = {
        {"a cell edited",
         [](MyDocument &d) {
             TableView &table = *d.tableView();
             table.dataSource()->tableViewSetObjectValue(
                 table, QStringLiteral("renamed"), *table.tableColumnWithIdentifier("sample"), 1);
         }},
        {"points deleted",
         [](MyDocument &d) {
             for (DataPoint *point : d.fileArray()[0]->dataArray())
                 point->select();
             d.deleteSelectedFiles();
         }},
        {"restyled",
         [](MyDocument &d) {
             d.colorWell()->setColor(Color::deviceRGB(0.1f, 0.2f, 0.3f));
             d.updateGraphic(d.colorWell());
         }},
        {"undone", [](MyDocument &d) { d.undo(); }},
        {"an edit that changes nothing", [](MyDocument &d) { d.updateGraphic(d.sizeSlider()); }},
        {"the canvas resized",
         [](MyDocument &d) {
             Rect frame = d.plotView()->frame();
             frame.width += 20;
             d.plotView()->setFrame(frame);
             d.windowDidResize();
         }},
        {"a point clicked on the canvas",
         [](MyDocument &d) {
             const DataPoint &point = *d.fileArray()[1]->dataArray()[2];
             const Rect f = point.frame();
             d.plotView()->sendEvent(
                 Event::mouseDown(Point{f.x + f.width / 2, f.y + f.height / 2}));
         }},
        {"every point selected", [](MyDocument &d) { d.plotView()->selectAllPoints(); }},
        {"the series' points selected", [](MyDocument &d) { d.selectPointsFromSerie(nullptr); }},
    };
    for (const auto &c : changes) {
        const auto document = newDocument();
        MyDocument &d = *document;
        d.performAddFiles(generated(QStringLiteral("a"), 30));
        d.performAddFiles(generated(QStringLiteral("b"), 30));
        d.colorWell()->setColor(Color::deviceRGB(0.5f, 0.5f, 0.5f));
        d.updateGraphic(d.colorWell());
        const QByteArray before = d.dataRepresentationOfType(DocumentFile::kTypeName);

        DocumentSnapshotInTurns taking(d, {});
        ASSERT_FALSE(taking.takeMore(20)) << c.what;
        c.change(d);
        EXPECT_FALSE(taking.isCurrent()) << c.what;
        EXPECT_FALSE(taking.takeMore(1000)) << c.what;
        EXPECT_EQ(taking.pointsTaken(), 20u) << c.what;
        EXPECT_FALSE(taking.finish()) << c.what;

        const QByteArray after = d.dataRepresentationOfType(DocumentFile::kTypeName);
        if (std::string_view(c.what) != "an edit that changes nothing") {
            EXPECT_NE(after, before) << c.what;
        }
        const std::unique_ptr<DocumentSnapshot> again = takenInTurns(d, 20);
        ASSERT_TRUE(again) << c.what;
        EXPECT_EQ(archivedOnAnotherThread(*again), after) << c.what;
    }
}

/// Another Corvane that runs: a child process holding the file locked until it is killed.
pid_t lockedByAnotherProcess(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    int ready[2];
    if (::pipe(ready) != 0)
        return -1;
    const pid_t child = ::fork();
    if (child == 0) {
        const int fd = ::open(native.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        char ok = fd >= 0 && ::flock(fd, LOCK_EX) == 0 ? 1 : 0;
        if (::write(ready[1], &ok, 1) != 1)
            ::_exit(1);
        for (;;)
            ::pause();
    }
    ::close(ready[1]);
    char ok = 0;
    if (child < 0 || ::read(ready[0], &ok, 1) != 1 || ok != 1) {
        if (child > 0) {
            ::kill(child, SIGKILL);
            ::waitpid(child, nullptr, 0);
        }
        ::close(ready[0]);
        return -1;
    }
    ::close(ready[0]);
    return child;
}

// Copies of another Corvane that still runs are not listed, so that this one neither offers nor
// discards them; those a crashed one left are, and this process's own.
TEST_F(Autosave_, ARunningCorvanesCopiesAreNotListed)
{
    const auto document = newDocument();
    const QByteArray bytes = document->dataRepresentationOfType(DocumentFile::kTypeName);
    const QDateTime at = QDateTime::currentDateTimeUtc();
    ASSERT_TRUE(Autosave::makeFolder());
    const QString runningOwner = Autosave::newId();
    const QString runningLock = Autosave::folder() + "/" + runningOwner + ".lock";
    const pid_t running = lockedByAnotherProcess(runningLock);
    ASSERT_GT(running, 0);
    ASSERT_TRUE(Autosave::write(Autosave::newId(), bytes, {"", "Live", 1, at, runningOwner}));
    // A crashed Corvane's file stays, unlocked.
    const QString crashedOwner = Autosave::newId();
    const QString crashedLock = Autosave::folder() + "/" + crashedOwner + ".lock";
    {
        QFile lock(crashedLock);
        ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
    }
    ASSERT_TRUE(Autosave::write(Autosave::newId(), bytes, {"", "Crashed", 2, at, crashedOwner}));
    ASSERT_TRUE(Autosave::write(Autosave::newId(), bytes, {"", "Older", 3, at, {}}));
    auto own = std::make_unique<Autosave::Owner>();
    ASSERT_FALSE(own->id().isEmpty());
    ASSERT_TRUE(Autosave::write(Autosave::newId(), bytes, {"", "Own", 4, at, own->id()}));
    const auto listed = [] {
        QStringList names;
        for (const Autosave::Entry &e : Autosave::entries())
            names << e.info.displayName;
        names.sort();
        return names;
    };
    EXPECT_EQ(listed(), QStringList({"Crashed", "Older", "Own"}));

    // An owner that starts leaves a running one's file, and a crashed one's while it is recent;
    // an old one goes.
    const struct timespec old[2] = {{std::time(nullptr) - 3600, 0}, {std::time(nullptr) - 3600, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(crashedLock).constData(), old, 0), 0);
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(runningLock).constData(), old, 0), 0);
    {
        const Autosave::Owner another;
        EXPECT_FALSE(another.id().isEmpty());
        EXPECT_NE(another.id(), own->id());
        EXPECT_TRUE(QFile::exists(runningLock));
        EXPECT_FALSE(QFile::exists(crashedLock));
    }
    EXPECT_EQ(listed(), QStringList({"Crashed", "Older", "Own"}));
    // A Corvane that ends leaves its copies to the next.
    ::kill(running, SIGKILL);
    ::waitpid(running, nullptr, 0);
    EXPECT_EQ(listed(), QStringList({"Crashed", "Live", "Older", "Own"}));
    own.reset();
    EXPECT_EQ(QDir(Autosave::folder()).entryList({"*.lock"}, QDir::Files),
              QStringList({runningOwner + ".lock"}));
}

TEST_F(Autosave_, TheDelayIsAPreference)
{
    EXPECT_EQ(Autosave::delaySeconds(), 30);
    UserDefaults::standardUserDefaults().setObject(0, Autosave::kDelayKey);
    EXPECT_EQ(Autosave::delaySeconds(), 0);
    UserDefaults::standardUserDefaults().setObject(5, Autosave::kDelayKey);
    EXPECT_EQ(Autosave::delaySeconds(), 5);
}

} // namespace
