// SPDX-License-Identifier: GPL-3.0-or-later
#include "DocumentFileFixture.h"

#include "document/Preferences.h"
#include "platform/Controls.h"
#include "platform/KeyedUnarchiver.h"
#include "platform/Parallel.h"
#include "platform/UserDefaults.h"
#include "plotview/PDFImageRep.h"
#include "plotview/PDFView.h"
#include "plotview/PDFViewArchive.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <plist/plist.h>

#include <thread>

#include <sys/stat.h>

namespace {

// Writes documents to bytes and files, reads them back and compares the two sides. Some tests stop
// at DocumentFile::read(), which gives the stored contents alone; others use openDocument(), which
// also makes the windows and so shows what they do with the stored template and frame. Further
// tests save to disk, open through a pipe, and let libplist and Python read the same bytes. A
// second fixture points the preferences at a library in the temporary folder and checks what
// opening a document writes there.
class DocumentFile_ : public DocumentFileFixture
{
protected:
    /// Three series that differ in every attribute a series keeps, and a frame.
    std::unique_ptr<MyDocument> threeSeries()
    {
        auto document = newDocument();
        MyDocument &d = *document;
        // The points do not stay in this order: b2 with height 3 comes before b1 with 12.5, so
        // index 0 of this series is b2.
        d.performAddFiles(dataSet(
            "Basalts", {{"b1", "12.5", "30", "20", "50"}, {"b2", "3", "0.001", "99.5", "0.499"}}));
        d.performAddFiles(dataSet("Granites", {{"g1", "-4", "1", "2", "3"},
                                               {"g2", "7.25", "4", "5", "6"},
                                               {"g3", "100", "7", "8", "9"}}));
        // Granites was added last and is selected, so the controls set below stand for it. Their
        // actions are not sent; sortData() and updateGraphicState() bring the values into the
        // series.
        Controller &granites = *d.fileArray()[1];
        d.sizeSlider()->setDoubleValue(120.0);
        d.isVisibleButton()->setState(Button::OffState);
        d.isLinkedButton()->setState(Button::OnState);
        d.gradientButton()->setState(Button::OnState);
        d.gradientTypeButton()->setState(Button::OnState);
        // Order 1 puts the greatest height first: g3 with 100, ahead of g2 with 7.25 and g1 with
        // -4.
        d.sortButton()->selectItemAtIndex(1);
        granites.sortData();
        granites.updateGraphicState();
        // The button goes back before the next series is added. Granites keeps its own order 1, so
        // the file holds series with different orders.
        d.sortButton()->selectItemAtIndex(0);
        d.performAddFiles(dataSet("Échantillons ünicode", {{"é1", "1", "1", "1", "1"}}));
        // One selected point in the last series and one in the first, where b2 is the one
        // selected; the Python test reads that flag as True.
        d.fileArray()[2]->dataArray()[0]->select();
        d.fileArray()[0]->dataArray()[0]->select();
        // A fractional origin, so that a frame rounded to whole numbers on its way through the
        // file would be noticed.
        d.plotWindow()->frame = Rect{12.0f, 34.5f, 500.0f, 500.0f};
        return document;
    }

    // Compares a saved series a with its opened copy b. An ASSERT here ends this helper alone, not
    // the test that called it, so the caller goes on to the next series; the trace names the
    // series in each failure.
    static void expectSameSeries(const Controller &a, const Controller &b, const char *name)
    {
        SCOPED_TRACE(name);
        EXPECT_EQ(a.title(), b.title());
        EXPECT_EQ(a.color(), b.color());
        EXPECT_EQ(a.gradientColor(), b.gradientColor());
        EXPECT_EQ(a.shape(), b.shape());
        EXPECT_EQ(a.factor(), b.factor());
        EXPECT_EQ(a.isDrawned(), b.isDrawned());
        EXPECT_EQ(a.isLinked(), b.isLinked());
        EXPECT_EQ(a.hasGradient(), b.hasGradient());
        EXPECT_EQ(a.usesIncreasingColumn(), b.usesIncreasingColumn());
        EXPECT_EQ(a.sorting(), b.sorting());
        EXPECT_EQ(a.columnNames(), b.columnNames());
        // The symbol's image is compared by its size in pixels, not by its contents.
        EXPECT_EQ(a.image().raster().size(), b.image().raster().size());
        // The loop indexes both arrays with one i, so it must not start when their lengths differ.
        ASSERT_EQ(a.dataArray().size(), b.dataArray().size());
        for (std::size_t i = 0; i < a.dataArray().size(); ++i) {
            const DataPoint &p = *a.dataArray()[i], &q = *b.dataArray()[i];
            EXPECT_EQ(p.sample(), q.sample()) << i;
            EXPECT_EQ(p.height(), q.height()) << i;
            EXPECT_EQ(p.top(), q.top()) << i;
            EXPECT_EQ(p.left(), q.left()) << i;
            EXPECT_EQ(p.right(), q.right()) << i;
            EXPECT_EQ(p.color(), q.color()) << i;
            EXPECT_EQ(p.selected(), q.selected()) << i;
            EXPECT_EQ(p.shape(), q.shape()) << i;
            EXPECT_EQ(p.isDrawn(), q.isDrawn()) << i;
            EXPECT_EQ(p.plotFactor(), q.plotFactor()) << i;
            EXPECT_EQ(p.sizeRatio(), q.sizeRatio()) << i;
            EXPECT_EQ(p.plotReady(), q.plotReady()) << i;
            EXPECT_EQ(p.indexInArray(), q.indexInArray()) << i;
            // The list is read through in the next checks, so a point without one has to stop the
            // comparison here.
            ASSERT_TRUE(q.dataSerie()) << i;
            EXPECT_EQ(q.dataSerie()->size(), b.dataArray().size()) << i;
            EXPECT_EQ(q.indexInSerie(), p.indexInSerie()) << i;
            // The entry must be the opened point itself. A list that still named the saved points,
            // or a shifted index, would pass the size check and fail here.
            EXPECT_EQ((*q.dataSerie())[std::size_t(q.indexInSerie())], &q) << i;
        }
    }
};

TEST_F(DocumentFile_, ThreeSeriesComeBackWithEverything)
{
    const std::unique_ptr<MyDocument> saved = threeSeries();
    // Kept to compare with the second save below, which must give the same bytes.
    const QByteArray bytes = saved->dataRepresentationOfType(DocumentFile::kTypeName);
    QString error;
    const std::unique_ptr<MyDocument> opened = openDocument(bytes, &error);
    ASSERT_TRUE(opened) << error.toStdString();

    ASSERT_EQ(opened->fileArray().size(), 3u);
    for (int s = 0; s < 3; ++s)
        expectSameSeries(*saved->fileArray()[std::size_t(s)], *opened->fileArray()[std::size_t(s)],
                         saved->fileArray()[std::size_t(s)]->title().toUtf8().constData());
    EXPECT_EQ(opened->fileArray()[1]->sorting(), 1);
    EXPECT_EQ(opened->fileArray()[1]->isDrawned(), 0);
    EXPECT_TRUE(opened->fileArray()[2]->dataArray()[0]->selected());
    // Three imports have used entries 0 to 2, so the next color is 3; the shape counter is stored
    // on its own and is still 0.
    EXPECT_EQ(opened->currentColor(), 3);
    EXPECT_EQ(opened->currentShape(), 0);
    EXPECT_EQ(opened->plotViewRect(), (Rect{12.0f, 34.5f, 500.0f, 500.0f}));
    // The frame has to reach the window as well as the document's record of it.
    EXPECT_EQ(opened->plotWindow()->frame, (Rect{12.0f, 34.5f, 500.0f, 500.0f}));
    EXPECT_TRUE(opened->loadingFromFile());
    // Loading and making the windows must not count as an edit.
    EXPECT_FALSE(opened->isDocumentEdited());
    // The points are on the canvas again.
    EXPECT_EQ(opened->fileArray()[0]->dataArray()[0]->superview(), opened->plotView());

    // The next series takes entry 3, and a second save writes the same file.
    const ColorShapeEntry entry =
        Preferences::colorShapeEntry(UserDefaults::standardUserDefaults(), 3);
    // Saved before the next series is added, since that import changes both the contents and the
    // color counter.
    const QByteArray again = opened->dataRepresentationOfType(DocumentFile::kTypeName);
    EXPECT_EQ(again, bytes);
    opened->performAddFiles(dataSet("Next", {{"n", "1", "1", "1", "1"}}));
    EXPECT_EQ(opened->fileArray().back()->color(), entry.color);
    EXPECT_EQ(opened->currentColor(), 4);
}

TEST_F(DocumentFile_, TheTemplateComesBackSelected)
{
    const std::unique_ptr<MyDocument> saved = newDocument();
    ASSERT_GE(saved->folderPopUp()->numberOfItems(), 1);
    const QString folder = saved->folderPopUp()->titleOfSelectedItem();
    // The last plot of the folder, remembered by title because the opened document has pop-ups of
    // its own to find it in.
    const QString plot = saved->plotPopUp()->itemTitles().last();
    saved->plotPopUp()->selectItemWithTitle(plot);
    // Selecting the title moves the pop-up alone; this call is what puts the template on the
    // canvas, as the pop-up's action would.
    saved->chooseAPlot(nullptr);
    const QByteArray bytes = saved->dataRepresentationOfType(DocumentFile::kTypeName);

    // Other preferences do not change what the document shows.
    UserDefaults::standardUserDefaults().setObject(QStringLiteral("nothing"),
                                                   Preferences::kPlotKey);
    const std::unique_ptr<MyDocument> opened = openDocument(bytes);
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->folderPopUp()->titleOfSelectedItem(), folder);
    EXPECT_EQ(opened->plotPopUp()->titleOfSelectedItem(), plot);
    ASSERT_TRUE(opened->plotView()->PDFRepImage());
    // The two documents have separate image objects, so the PDF bytes are compared, not the
    // pointers.
    EXPECT_EQ(opened->plotView()->PDFRepImage()->PDFRepresentation(),
              saved->plotView()->PDFRepImage()->PDFRepresentation());
    EXPECT_EQ(opened->plotWindowArray().folderTitle, folder);
    EXPECT_EQ(opened->plotWindowArray().templateTitle, plot);
}

TEST_F(DocumentFile_, ADocumentWithoutSeriesOrTemplateKeepsItsRecordAndShowsThePlainTriangle)
{
    const std::unique_ptr<MyDocument> saved = newDocument();
    // A new document starts with a template from the library, so it has to be taken off first.
    saved->plotView()->setPDFRepImage(nullptr);
    const QByteArray bytes = saved->dataRepresentationOfType(DocumentFile::kTypeName);
    const DocumentReadResult read = DocumentFile::read(bytes);
    ASSERT_TRUE(read) << read.error.toStdString();
    EXPECT_TRUE(read.contents->fileArray.empty());
    // The record keeps its three entries even when there is no template to store.
    EXPECT_EQ(read.contents->plotWindowArray.count(), 3);
    EXPECT_EQ(read.contents->plotWindowArray.folderTitle, QString(""));
    EXPECT_TRUE(read.contents->plotWindowArray.templatePDF.isEmpty());

    const std::unique_ptr<MyDocument> opened = openDocument(bytes);
    ASSERT_TRUE(opened);
    EXPECT_TRUE(opened->fileArray().empty());
    // Opening must not fill the gap with the template that the preferences would give a new
    // document.
    EXPECT_EQ(opened->plotView()->PDFRepImage(), nullptr);
    EXPECT_FALSE(opened->removeButton()->isEnabled());
}

TEST_F(DocumentFile_, EightImportsStoreTheNextEntryOne)
{
    const std::unique_ptr<MyDocument> saved = newDocument();
    for (int i = 0; i < 8; ++i)
        saved->performAddFiles(dataSet("s", {{"a", "1", "1", "1", "1"}}));
    const DocumentReadResult read =
        DocumentFile::read(saved->dataRepresentationOfType(DocumentFile::kTypeName));
    ASSERT_TRUE(read);
    // The counter is 3 after three imports and 4 after four, but 1 after eight: it has started
    // over by then, and the file holds the value after the wrap, not the number of series.
    EXPECT_EQ(read.contents->currentColor, 1);
    EXPECT_EQ(read.contents->fileArray.size(), 8u);
}

TEST_F(DocumentFile_, ASeriesListIsStoredOncePerSeries)
{
    // The file grows by the same amount for every thousand points: no list per point.
    const auto sizeWith = [this](int points) {
        std::unique_ptr<MyDocument> d = newDocument();
        // Leaves the template's PDF out of the file, so that its size comes from the points.
        d->plotView()->setPDFRepImage(nullptr);
        DataSet set = dataSet("s", {});
        for (int i = 0; i < points; ++i) {
            auto *p = new DataPoint();
            // Six digits with leading zeros give every sample name the same length, so that the
            // names take equal room whatever the number of points.
            p->setSample(QStringLiteral("S-%1").arg(i, 6, 10, QLatin1Char('0')));
            p->setHeight(DecimalNumber::fromFloat(float(i) * 0.37f));
            p->setTop(DecimalNumber::fromFloat(1.5f));
            p->setLeft(DecimalNumber::fromFloat(2.25f));
            p->setRight(DecimalNumber::fromFloat(3.125f));
            set.points.push_back(p);
        }
        d->performAddFiles(std::move(set));
        return d->dataRepresentationOfType(DocumentFile::kTypeName).size();
    };
    const qsizetype s1 = sizeWith(1000), s2 = sizeWith(2000), s4 = sizeWith(4000);
    // With one list per series the second step, 2000 points, adds twice what the first step of
    // 1000 adds. With a list in every point the size would grow with the square, and the ratio
    // would be near (16 - 4) / (4 - 1) = 4.
    EXPECT_NEAR(double(s4 - s2) / double(s2 - s1), 2.0, 0.1);
    // An upper limit on the cost of one point: the 2000 further points may add fewer than 300
    // bytes each.
    EXPECT_LT((s4 - s2) / 2000, 300);
}

// A series of many parts whose points change their look and their list here and there, at
// the borders of the parts the writer reads on every core and away from them: each point
// comes back with its own, and the file is the same on one core as on many.
TEST_F(DocumentFile_, LooksAndListsChangingAcrossPartsComeBackOnAnyNumberOfCores)
{
    // 40000 is four times 8192 and 7232 more, so the series reaches past several multiples of 8192
    // and does not end on one.
    constexpr int kPoints = 40000;
    const std::unique_ptr<MyDocument> saved = newDocument();
    saved->plotView()->setPDFRepImage(nullptr);
    DataSet set = dataSet("many", {});
    for (int i = 0; i < kPoints; ++i) {
        auto *p = new DataPoint();
        p->setSample(QStringLiteral("P%1").arg(i));
        p->setHeight(DecimalNumber::fromParts(std::uint64_t(i), -1, false));
        p->setTop(*DecimalNumber::fromString("20"));
        p->setLeft(*DecimalNumber::fromString("30"));
        p->setRight(*DecimalNumber::fromString("50"));
        set.points.push_back(p);
    }
    saved->performAddFiles(std::move(set));
    const std::vector<DataPoint *> &points = saved->fileArray()[0]->dataArray();
    ASSERT_EQ(points.size(), std::size_t(kPoints));
    // Holds the same points in the same order as the series' own list but is another object. The
    // file has to keep the two apart by identity, since their contents do not differ.
    const DataSerie other = std::make_shared<const std::vector<DataPoint *>>(points);
    for (int i = 0; i < kPoints; ++i) {
        DataPoint &p = *points[std::size_t(i)];
        // The changes sit on and beside multiples of 8192: this run starts one before 8192 and its
        // last point is 16384 itself, where the color changes as well.
        if (i >= 8191 && i < 16385)
            p.setShapeForPlot(3);
        if (i >= 16384)
            p.setColor(Color::redColor());
        // Ten neighbors with ten different grays, far from a multiple of 8192. It comes after the
        // red and replaces it for these points: 20005 gets gray 0.5, and 20010 is red again.
        if (i >= 20000 && i < 20010)
            p.setColor(Color::deviceGray(float(i - 20000) / 10.0f));
        if (i >= 24576)
            p.setViewRatio(1.5f);
        // One point on either side of 32768, so a look of its own ends one stretch and begins the
        // next.
        if (i == 32767 || i == 32768)
            p.setFactorValue(150.0f);
        // The list changes at 12000, away from the multiples of 8192. Point 24576, the first after
        // one, keeps the old list, so the list switches back for a single point and then changes
        // again.
        if (i >= 12000 && i != 24576)
            p.setDataSerie(other, i);
    }
    const QByteArray bytes = saved->dataRepresentationOfType(DocumentFile::kTypeName);
    {
        // Works for as long as it lives; the braces end it before the file is read below. The
        // bytes are compared inside EXPECT_TRUE, so a failure does not print two whole files.
        const Parallel::OnThisThreadOnly oneCore;
        EXPECT_TRUE(saved->dataRepresentationOfType(DocumentFile::kTypeName) == bytes);
    }

    const DocumentReadResult read = DocumentFile::read(bytes);
    ASSERT_TRUE(read) << read.error.toStdString();
    const std::vector<DataPoint *> &back = read.contents->fileArray[0]->dataArray();
    ASSERT_EQ(back.size(), std::size_t(kPoints));
    // One point from each side of the change stands for its list; the loop then compares every
    // other point with these two by pointer.
    const DataSerie first = back[0]->dataSerie(), second = back[12000]->dataSerie();
    ASSERT_TRUE(first && second);
    // Merging the lists because they name the same points would make these equal.
    EXPECT_NE(first, second);
    for (int i = 0; i < kPoints; ++i) {
        const DataPoint &p = *points[std::size_t(i)], &q = *back[std::size_t(i)];
        // ASSERT stops at the first point that differs, where EXPECT could report tens of
        // thousands.
        ASSERT_EQ(q.color(), p.color()) << i;
        ASSERT_EQ(q.shape(), p.shape()) << i;
        ASSERT_EQ(q.sizeRatio(), p.sizeRatio()) << i;
        ASSERT_EQ(q.plotFactor(), p.plotFactor()) << i;
        ASSERT_EQ(q.dataSerie(), i >= 12000 && i != 24576 ? second : first) << i;
    }
}

TEST_F(DocumentFile_, ASeriesListNamingPointsOfAnotherSeriesOrGoneComesBackAsItStands)
{
    const std::unique_ptr<MyDocument> saved = newDocument();
    saved->performAddFiles(dataSet("a", {{"a1", "1", "1", "1", "1"},
                                         {"a2", "2", "1", "1", "1"},
                                         {"a3", "3", "1", "1", "1"},
                                         {"a4", "4", "1", "1", "1"}}));
    saved->performAddFiles(dataSet("b", {{"b1", "1", "1", "1", "1"}}));
    Controller &a = *saved->fileArray()[0];
    Controller &b = *saved->fileArray()[1];
    // a2 moves to b and a3 is deleted, neither series styled again: a's list still names both.
    DataPoint *moved = a.dataArray()[1];
    // Both pointers are fetched before takePoints() shortens the array and moves the indexes.
    DataPoint *deleted = a.dataArray()[2];
    // From here the series no longer holds the two points, so the test has to place them: one goes
    // into b, and the other is deleted after it has left the canvas.
    a.takePoints({moved, deleted});
    moved->removeFromSuperview();
    deleted->removeFromSuperview();
    b.dataArray().push_back(moved);
    delete deleted;
    // Still four entries, one of them the address of the deleted point, which must not be read
    // through.
    ASSERT_EQ(a.dataArray()[0]->dataSerie()->size(), 4u);

    const DocumentReadResult read =
        DocumentFile::read(saved->dataRepresentationOfType(DocumentFile::kTypeName));
    ASSERT_TRUE(read) << read.error.toStdString();
    const Controller &ra = *read.contents->fileArray[0];
    const Controller &rb = *read.contents->fileArray[1];
    ASSERT_EQ(ra.dataArray().size(), 2u);
    ASSERT_EQ(rb.dataArray().size(), 2u);
    // a1, a2 (now in b) and a4: the point that is gone is left out.
    const DataPoint &a4 = *ra.dataArray()[1];
    ASSERT_TRUE(a4.dataSerie());
    const std::vector<DataPoint *> &list = *a4.dataSerie();
    // Four entries less the deleted one. The others keep their order, so a4 moves from index 3 to
    // index 2, and its stored index has to follow.
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0], ra.dataArray()[0]);
    EXPECT_EQ(list[1], rb.dataArray()[1]);
    EXPECT_EQ(list[2], &a4);
    EXPECT_EQ(a4.indexInSerie(), 2);
    EXPECT_EQ(rb.dataArray()[1]->sample(), QStringLiteral("a2"));
    // The point that moved to b still shares a's list, as the same object and not as a copy.
    EXPECT_EQ(rb.dataArray()[1]->dataSerie(), a4.dataSerie());
}

TEST_F(DocumentFile_, ACanvasRecordHoldsItsTemplateOnly)
{
    PDFView canvas(Rect{0, 0, 340, 340});
    const std::unique_ptr<MyDocument> withTemplate = newDocument();
    ASSERT_TRUE(withTemplate->plotView()->PDFRepImage());
    // One canvas without a template and one with, so that both forms of the record are decoded.
    for (const PDFView *source : {static_cast<const PDFView *>(&canvas),
                                  static_cast<const PDFView *>(withTemplate->plotView())}) {
        KeyedArchiver archiver;
        // The view is encoded into the archiver first, and what that returns becomes the root,
        // which is where decode() starts below.
        archiver.setRootObject(PDFViewArchive::encode(archiver, *source));
        const QByteArray bytes = archiver.archivedData();
        QString error;
        const auto archive = KeyedUnarchiver::open(bytes, error);
        ASSERT_TRUE(archive) << error.toStdString();
        // The size differs from the sources' on purpose: the frame must still be 100 by 100 after
        // decoding, which shows that the record does not bring a frame along.
        PDFView decoded(Rect{0, 0, 100, 100});
        decoded.changePDFImage(QString());
        PDFViewArchive::decode(*archive, archive->rootUid(), decoded);
        EXPECT_EQ(decoded.PDFRepImage() != nullptr, source->PDFRepImage() != nullptr);
        EXPECT_EQ(decoded.frame(), (Rect{0, 0, 100, 100}));
    }
}

// Saving

TEST_F(DocumentFile_, SavingIsAtomicAndAFailedSaveLeavesTheFileAndTheChange)
{
    const std::unique_ptr<MyDocument> document = threeSeries();
    const QString path = dir.filePath("plot.corvane");
    QString error;
    ASSERT_TRUE(document->writeToFile(path, &error)) << error.toStdString();
    // A save that worked clears the change and takes the file's name for the document and its
    // window titles.
    EXPECT_FALSE(document->isDocumentEdited());
    EXPECT_EQ(document->displayName(), QStringLiteral("plot.corvane"));
    EXPECT_EQ(document->plotWindow()->title, QStringLiteral("plot.corvane (Plot)"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The reference for the end of the test: the file must hold these bytes after both failed
    // saves.
    const QByteArray first = file.readAll();
    file.close();

    // The document must differ from its file here. Otherwise a failed save that cleared the
    // change, or wrote the new contents, would go unnoticed.
    document->performAddFiles(dataSet("More", {{"m", "1", "1", "1", "1"}}));
    ASSERT_TRUE(document->isDocumentEdited());
    // A folder in the way: the save fails, the old file is whole, the document still changed.
    const QString blocked = dir.filePath("folder.corvane");
    QDir().mkdir(blocked);
    EXPECT_FALSE(document->writeToFile(blocked, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(document->isDocumentEdited());
    // A file without write permission is refused before anything is written.
    QFile::setPermissions(path, QFile::ReadOwner);
    EXPECT_FALSE(document->writeToFile(path, &error));
    EXPECT_TRUE(document->isDocumentEdited());
    // The permission comes back once the refusal has been checked, so the file is left as it was
    // found.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), first);
}

TEST_F(DocumentFile_, OpeningReadsTheFileAndNamesTheDocument)
{
    const std::unique_ptr<MyDocument> saved = threeSeries();
    const QString path = dir.filePath("rocks.corvane");
    ASSERT_TRUE(saved->writeToFile(path));
    // No windows are made for this document: reading a file and taking its name work without them.
    MyDocument opened;
    QString error;
    ASSERT_TRUE(opened.readFromFile(path, &error)) << error.toStdString();
    EXPECT_EQ(opened.displayName(), QStringLiteral("rocks.corvane"));
    EXPECT_EQ(opened.fileArray().size(), 3u);
    // Each refusal is tried on the document that is already loaded, and must leave its three
    // series and its name alone. The device has to be refused for what it is, because /dev/zero
    // has no end to read up to.
    for (const auto &[refused, reason] :
         {std::pair{dir.filePath("missing.corvane"), "no such file"},
          {dir.path(), "it is a folder, not a file"},
          {QStringLiteral("/dev/zero"), "it is a device, not a file or a pipe"}}) {
        SCOPED_TRACE(refused.toStdString());
        EXPECT_FALSE(opened.readFromFile(refused, &error));
        EXPECT_TRUE(
            error.startsWith(QStringLiteral("cannot read the document \"%1\"").arg(refused)))
            << error.toStdString();
        EXPECT_TRUE(error.contains(reason)) << error.toStdString();
        EXPECT_EQ(opened.fileArray().size(), 3u);
        EXPECT_EQ(opened.displayName(), QStringLiteral("rocks.corvane"));
    }
    // A document can come through a pipe too.
    const QString fifo = dir.filePath("piped.corvane");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // Opening a pipe for writing waits until someone opens it for reading, so the writer needs its
    // own thread; on this one the test would wait for itself.
    std::thread writer([&] {
        QFile source(path), sink(fifo);
        if (source.open(QIODevice::ReadOnly) && sink.open(QIODevice::WriteOnly))
            sink.write(source.readAll());
    });
    MyDocument piped;
    const bool read = piped.readFromFile(fifo, &error);
    // EXPECT and not ASSERT: leaving the test here would destroy a thread that has not been
    // joined, which ends the whole program.
    EXPECT_TRUE(read) << error.toStdString();
    if (!read) { // the writer waits for a reader
        // If the reading failed before the pipe was opened, the writer is still waiting in its
        // open. Opening and emptying the pipe lets it finish, so that join() returns.
        QFile drain(fifo);
        if (drain.open(QIODevice::ReadOnly))
            drain.readAll();
    }
    // The thread uses path and fifo by reference, so it has to end before they do.
    writer.join();
    EXPECT_EQ(piped.fileArray().size(), 3u);
}

// Other programs

TEST_F(DocumentFile_, LibplistReadsTheFile)
{
    const std::unique_ptr<MyDocument> saved = threeSeries();
    const QByteArray bytes = saved->dataRepresentationOfType(DocumentFile::kTypeName);
    plist_t root = nullptr;
    plist_from_bin(bytes.constData(), uint32_t(bytes.size()), &root);
    ASSERT_NE(root, nullptr);
    char *archiver = nullptr;
    // libplist hands out a copy of the string, which the caller frees; the items found in the
    // dictionaries still belong to root.
    plist_get_string_val(plist_dict_get_item(root, "$archiver"), &archiver);
    ASSERT_NE(archiver, nullptr);
    EXPECT_STREQ(archiver, "NSKeyedArchiver");
    free(archiver);
    uint64_t version = 0;
    plist_get_uint_val(plist_dict_get_item(root, "$version"), &version);
    EXPECT_EQ(version, 100000u);
    plist_t objects = plist_dict_get_item(root, "$objects");
    plist_t top = plist_dict_get_item(plist_dict_get_item(root, "$top"), "root");
    uint64_t rootUid = 0;
    // The root is a UID, an index into $objects, and not the record itself.
    plist_get_uid_val(top, &rootUid);
    plist_t document = plist_array_get_item(objects, uint32_t(rootUid));
    ASSERT_EQ(plist_get_node_type(document), PLIST_DICT);
    EXPECT_NE(plist_dict_get_item(document, "file data"), nullptr);
    EXPECT_NE(plist_dict_get_item(document, "frame"), nullptr);
    EXPECT_GT(plist_array_get_size(objects), 30u);
    // Frees the whole tree, including objects, top and document, so it comes after their last use.
    plist_free(root);
}

TEST_F(DocumentFile_, PythonsPlistlibReadsTheFile)
{
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (python.isEmpty())
        GTEST_SKIP() << "python3 is missing";
    const std::unique_ptr<MyDocument> saved = threeSeries();
    // Python runs as a process of its own and needs the bytes in a file.
    const QString path =
        writeFile("rocks.corvane", saved->dataRepresentationOfType(DocumentFile::kTypeName));
    // The records' keys in their order, the points' values, read with the standard library.
    const char *script = R"(
import plistlib, sys
with open(sys.argv[1], "rb") as f:
    archive = plistlib.load(f)
objects = archive["$objects"]
print(archive["$archiver"], archive["$version"], objects[0])
def record(uid):
    return objects[uid.data]
def keys(rec):
    return ",".join(k for k in rec if k != "$class")
def classname(rec):
    return objects[rec["$class"].data]["$classname"]
doc = record(archive["$top"]["root"])
print(classname(doc), keys(doc), doc["frame"])
series = [record(u) for u in record(doc["array"])["NS.objects"]]
s = series[0]
print(classname(s), keys(s))
p = record(record(s["array"])["NS.objects"][0])
print(classname(p), keys(p))
print(objects[p["sample"].data], objects[p["height"].data], objects[p["top"].data],
      objects[p["left"].data], objects[p["right"].data], p["isSelected"])
print(record(s["array"])["NS.objects"] == record(p["dataSerie"])["NS.objects"])
print(type(objects[s["image"].data]).__name__, objects[s["image"].data][:4])
)";
    QProcess process;
    // With -c the script's own place in sys.argv is 0, so the path arrives as sys.argv[1].
    process.start(python, {QStringLiteral("-c"), QString::fromLatin1(script), path});
    ASSERT_TRUE(process.waitForFinished(30000));
    const QString output = QString::fromUtf8(process.readAllStandardOutput());
    ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    const QStringList lines = output.split('\n');
    // The script prints seven lines, and the last line break adds an empty eighth part to the
    // split, so at least seven entries are there to be indexed.
    ASSERT_GE(lines.size(), 7) << output.toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("NSKeyedArchiver 100000 $null"));
    // The frame is stored as text and is the one that threeSeries() gave the plot window.
    EXPECT_EQ(lines[1], QStringLiteral("MyDocument file data,array,shape,color,frame "
                                       "{{12, 34.5}, {500, 500}}"));
    // The order of the keys is part of the check. There are no curve keys, since these series have
    // no curve request.
    EXPECT_EQ(lines[2], QStringLiteral("Controller color,gcolor,image,title,array,factor,drawned,"
                                       "linked,hasGradient,gradType,shape,sorting,columnsTitles"));
    EXPECT_EQ(lines[3], QStringLiteral("DataPoint sample,height,top,left,right,color,dataSerie,"
                                       "plotready,factor,drawn,isSelected,isIcon,plotShape,index,"
                                       "sizeRatio"));
    // The numbers come back as the text they were given, 0.001 and 0.499 without rounding; True is
    // the selection made in threeSeries().
    EXPECT_EQ(lines[4], QStringLiteral("b2 3 0.001 99.5 0.499 True"));
    // The series' array and its first point's list name the same objects in the same order.
    EXPECT_EQ(lines[5], QStringLiteral("True"));
    // The symbol's image is stored as PNG data, known by the first four bytes of its signature.
    EXPECT_EQ(lines[6], QStringLiteral("bytes b'\\x89PNG'"));
}

TEST_F(DocumentFile_, TheFileFormatPagesPythonExampleReadsThePoints)
{
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (python.isEmpty())
        GTEST_SKIP() << "python3 is missing";
    QFile page(QStringLiteral(CORVANE_FILE_FORMAT_PAGE));
    ASSERT_TRUE(page.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(page.readAll());
    const qsizetype begin = text.indexOf("```python\n");
    // The opening mark, three backquotes, "python" and a line break, is 10 characters long. The
    // search starts behind it, or it would find the opening mark again.
    const qsizetype end = text.indexOf("```", begin + 10);
    // Both marks are checked before mid() uses them, as indexOf() gives -1 for a missing one.
    ASSERT_GE(begin, 0);
    ASSERT_GT(end, begin);
    const QString script = text.mid(begin + 10, end - begin - 10);
    const std::unique_ptr<MyDocument> saved = threeSeries();
    const QString path =
        writeFile("rocks.corvane", saved->dataRepresentationOfType(DocumentFile::kTypeName));
    QProcess process;
    process.start(python, {QStringLiteral("-c"), script, path});
    ASSERT_TRUE(process.waitForFinished(30000));
    ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    const QStringList lines = QString::fromUtf8(process.readAllStandardOutput()).split('\n');
    // Three headings and 2 + 3 + 1 points make nine lines, and the part after the last line break
    // is the tenth.
    ASSERT_GE(lines.size(), 10);
    EXPECT_EQ(lines[0], QStringLiteral("# series 0: Basalts"));
    EXPECT_EQ(lines[1], QStringLiteral("b2\t3\t0.001\t99.5\t0.499"));
    EXPECT_EQ(lines[2], QStringLiteral("b1\t12.5\t30\t20\t50"));
    EXPECT_EQ(lines[3], QStringLiteral("# series 1: Granites"));
    // g3 comes first because order 1, set in threeSeries(), was stored with the sorted points.
    EXPECT_EQ(lines[4], QStringLiteral("g3\t100\t7\t8\t9"));
    EXPECT_EQ(lines[8], QStringLiteral("é1\t1\t1\t1\t1"));
}

TEST_F(DocumentFile_, AMissingLibraryIsChosenInTheLibraryChooser)
{
    UserDefaults &defaults = UserDefaults::standardUserDefaults();
    Preferences::checkVersion(defaults);
    const QString factory = Preferences::factoryLibString();
    defaults.setObject(dir.filePath("gone"), Preferences::kLibStringKey);
    // The answer has to be ready before the document is made, since making its windows is what
    // asks for the library.
    panels.script({PanelOKButton, {factory}});
    const std::unique_ptr<MyDocument> chosen = newDocument();
    ASSERT_EQ(panels.shown().size(), 1u);
    EXPECT_EQ(panels.shown()[0].title, QStringLiteral("Cannot find Corvane library"));
    // The chosen folder is stored in the preferences, so it is not asked for again while it
    // exists.
    EXPECT_EQ(Preferences::libString(defaults), factory);
    EXPECT_GE(chosen->folderPopUp()->numberOfItems(), 1);
    EXPECT_TRUE(chosen->plotView()->PDFRepImage());

    // Cancelled: both lists stay empty and the canvas has no template.
    defaults.setObject(dir.filePath("gone"), Preferences::kLibStringKey);
    // The first half stored a library that exists, so the missing one had to be set again before
    // this answer could be used.
    panels.script({PanelCancelButton, {}});
    const std::unique_ptr<MyDocument> cancelled = newDocument();
    EXPECT_EQ(cancelled->folderPopUp()->numberOfItems(), 0);
    EXPECT_EQ(cancelled->plotPopUp()->numberOfItems(), 0);
    EXPECT_EQ(cancelled->plotView()->PDFRepImage(), nullptr);
    // Cancelling leaves the preference as it was, still naming the missing folder.
    EXPECT_EQ(Preferences::libString(defaults), dir.filePath("gone"));
}

// The library write-back

class LibraryWriteBack : public DocumentFileFixture
{
protected:
    LibraryWriteBack()
    {
        library = dir.filePath("library");
        // QFile::copy() does not make folders, so Rocks has to exist before the template is copied
        // into it.
        QDir().mkpath(library + "/Rocks");
        QFile::copy(templateFile(), library + "/Rocks/Basalt.pdf");
        UserDefaults &defaults = UserDefaults::standardUserDefaults();
        Preferences::checkVersion(defaults);
        // From here documents read this small library in the temporary folder, with one folder and
        // one template, in place of the factory library.
        defaults.setObject(library, Preferences::kLibStringKey);
        defaults.setObject(QStringLiteral("Rocks"), Preferences::kFolderKey);
        defaults.setObject(QStringLiteral("Basalt"), Preferences::kPlotKey);
    }

    // Takes the first PDF in the first factory folder that has one. QDir lists by name, so
    // repeated calls give the same file; with no PDF at all the result is a null string, and
    // opening it fails in the caller.
    static QString templateFile()
    {
        const QString factory = Preferences::factoryLibString();
        for (const QString &folder : QDir(factory).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            for (const QString &name : QDir(factory + "/" + folder).entryList({"*.pdf"}))
                return factory + "/" + folder + "/" + name;
        return QString();
    }

    /// A saved document with one series whose template record holds these titles and the
    /// library's page.
    QByteArray documentWithTitles(const QString &folder, const QString &title)
    {
        MyDocument saved; // without windows its record is saved as it stands
        QFile page(templateFile());
        // An ASSERT needs a function that returns nothing, so a page that cannot be opened is
        // reported here and the function goes on.
        EXPECT_TRUE(page.open(QIODevice::ReadOnly));
        saved.plotWindowArray() = TemplateRecord{folder, title, page.readAll()};
        return saved.dataRepresentationOfType(DocumentFile::kTypeName);
    }

    QString library;
};

TEST_F(LibraryWriteBack, AMissingTemplateIsWrittenBackAndShown)
{
    const QByteArray bytes = documentWithTitles("Rocks", "Basalt");
    // The template's whole folder goes, so opening has to make the folder as well as the file. The
    // library itself stays, with another folder in it.
    QDir(library + "/Rocks").removeRecursively();
    QDir().mkpath(library + "/Other");
    const std::unique_ptr<MyDocument> opened = openDocument(bytes);
    ASSERT_TRUE(opened);
    const QString written = library + "/Rocks/Basalt.pdf";
    ASSERT_TRUE(QFileInfo::exists(written));
    // Reading the file back as a PDF shows that a whole page was written, not just a file with the
    // right name.
    const std::unique_ptr<PDFImageRep> page = PDFImageRep::imageRepWithContentsOfFile(written);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->pageSize(), (Size{340.0f, 340.0f}));
    // The pop-ups show the titles from the document, so the folder and file just written are in
    // their lists.
    EXPECT_EQ(opened->folderPopUp()->titleOfSelectedItem(), QStringLiteral("Rocks"));
    EXPECT_EQ(opened->plotPopUp()->titleOfSelectedItem(), QStringLiteral("Basalt"));
    EXPECT_TRUE(opened->plotView()->PDFRepImage());
}

TEST_F(LibraryWriteBack, HostileTitlesWriteNothingOutsideTheLibrary)
{
    struct Case
    {
        const char *folder, *title;
    };
    // Same lengths as "Rocks" and "Basalt", so the bytes can be swapped in place.
    const QString nul = QStringLiteral("Rocks") + QChar(0) + QStringLiteral("x");
    // An absolute path beside the library. Titles such as ".." with "escaped", or "Rocks" with
    // "../../escaped", would lead to the same place once ".pdf" is added.
    const QString escape = dir.path() + QStringLiteral("/escaped");
    for (const auto &[folder, title] :
         std::initializer_list<std::pair<QString, QString>>{{"..", "escaped"},
                                                            {"../..", "escaped"},
                                                            {"Rocks", "../../escaped"},
                                                            {".", "escaped"},
                                                            {escape, "x"},
                                                            {"Rocks", "..\\..\\escaped"},
                                                            {nul, "escaped"},
                                                            {"", "escaped"},
                                                            {"Rocks", ""},
                                                            {"Rocks/..", "escaped"}}) {
        SCOPED_TRACE((folder + " | " + title).toStdString());
        const QByteArray bytes = documentWithTitles(folder, title);
        const DocumentReadResult read = DocumentFile::read(bytes);
        ASSERT_TRUE(read) << read.error.toStdString();
        // The reader passes the titles on unchanged, so it is opening the document, further down,
        // that has to keep them from becoming paths.
        ASSERT_EQ(read.contents->plotWindowArray.folderTitle, folder);
        ASSERT_EQ(read.contents->plotWindowArray.templateTitle, title);
        // Listed after the bytes are made and before the document is opened, so a difference can
        // come from opening alone. Hidden entries count too.
        const QStringList before = QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden);
        const QStringList libraryBefore = QDir(library).entryList(QDir::AllEntries | QDir::Hidden);
        const std::unique_ptr<MyDocument> opened = openDocument(bytes);
        ASSERT_TRUE(opened);
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden), before);
        // "." and "Rocks/.." with "escaped" lead to the library's own top level, outside its
        // folders, which the listing of the temporary folder would not show.
        EXPECT_EQ(QDir(library).entryList(QDir::AllEntries | QDir::Hidden), libraryBefore);
        EXPECT_FALSE(QFileInfo::exists(escape + ".pdf"));
        EXPECT_FALSE(QFileInfo::exists(dir.filePath("escaped.pdf")));
        // The stored page is shown, and saving again keeps it.
        ASSERT_TRUE(opened->plotView()->PDFRepImage());
        // The page is not in the library under these titles, so the document's record has to carry
        // it into the next file.
        const DocumentReadResult again =
            DocumentFile::read(opened->dataRepresentationOfType(DocumentFile::kTypeName));
        ASSERT_TRUE(again);
        EXPECT_FALSE(again.contents->plotWindowArray.templatePDF.isEmpty());
    }
}

} // namespace
