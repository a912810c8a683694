// SPDX-License-Identifier: GPL-3.0-or-later
#include "DocumentFileFixture.h"
#include "TestSupport.h"
#include "analysis/SeriesCurves.h"

#include <QProcess>
#include <QStandardPaths>
#include <vector>

namespace {

// Gives the second of two series a curve request and follows it through the document's bytes: back
// into a document, out of the file again when it is cleared, and into Python's plistlib. The first
// series has no curves and shows that a request stays with its own series. The last tests write
// requests with values out of range and expect opening to refuse them with a message.
class CurveSettings : public DocumentFileFixture
{
protected:
    // The series added last is the selected one, so setCurveRequestOfSelectedSerie() reaches
    // "Drawn" at index 1.
    std::unique_ptr<MyDocument> twoSeries()
    {
        auto document = newDocument();
        document->performAddFiles(dataSet("Plain", {{"p1", "1", "30", "20", "50"}}));
        document->performAddFiles(dataSet("Drawn", {{"d1", "1", "30", "20", "50"},
                                                    {"d2", "2", "20", "30", "50"},
                                                    {"d3", "3", "25", "25", "50"}}));
        return document;
    }

    static CurveRequest request()
    {
        CurveRequest r;
        r.contours = {50.0, 97.5};
        // 0.3 has no exact binary form, which shows how it is stored: Python reads back
        // 0.30000001192092896, the single-precision value nearest to 0.3.
        r.bandwidth = 0.3;
        r.regions = {{RegionKind::Mean, 95.0}, {RegionKind::Samples, 99.0}};
        return r;
    }
};

TEST_F(CurveSettings, AChangeIsOneChangeOfTheDocumentAndComesBackFromTheFile)
{
    const std::unique_ptr<MyDocument> saved = twoSeries();
    // Adding the series was an edit already; without this the check for an edited document would
    // prove nothing about the request.
    saved->updateChangeCount(ChangeKind::Cleared);
    ASSERT_TRUE(saved->setCurveRequestOfSelectedSerie(request()));
    EXPECT_TRUE(saved->isDocumentEdited());
    EXPECT_EQ(saved->fileArray()[1]->curveRequest(), request());
    EXPECT_TRUE(saved->fileArray()[0]->curveRequest().isEmpty());

    QString error;
    const std::unique_ptr<MyDocument> opened =
        openDocument(saved->dataRepresentationOfType(DocumentFile::kTypeName), &error);
    ASSERT_TRUE(opened) << error.toStdString();
    EXPECT_TRUE(opened->fileArray()[0]->curveRequest().isEmpty());
    EXPECT_EQ(opened->fileArray()[1]->curveRequest(), request());
}

TEST_F(CurveSettings, ASeriesWithoutCurvesIsStoredAsBefore)
{
    const std::unique_ptr<MyDocument> document = twoSeries();
    const QByteArray before = document->dataRepresentationOfType(DocumentFile::kTypeName);
    EXPECT_FALSE(before.contains("density contours"));
    ASSERT_TRUE(document->setCurveRequestOfSelectedSerie(request()));
    // Shows that the request does reach the file, so the equality below means that its keys were
    // taken out again. That equality also needs the writer to give the same bytes for the same
    // contents.
    EXPECT_TRUE(
        document->dataRepresentationOfType(DocumentFile::kTypeName).contains("density contours"));
    ASSERT_TRUE(document->setCurveRequestOfSelectedSerie(CurveRequest{}));
    EXPECT_EQ(document->dataRepresentationOfType(DocumentFile::kTypeName), before);
}

TEST_F(CurveSettings, PythonsPlistlibReadsTheKeys)
{
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (python.isEmpty())
        GTEST_SKIP() << "python3 is missing";
    const std::unique_ptr<MyDocument> document = twoSeries();
    ASSERT_TRUE(document->setCurveRequestOfSelectedSerie(request()));
    // The script follows UIDs, whose data is an index into $objects: root, then its array, then
    // entry 1, the series with curves. The contours and regions are lists of UIDs, while the
    // bandwidth stands in the record itself.
    const QString path =
        writeFile("curves.corvane", document->dataRepresentationOfType(DocumentFile::kTypeName));
    const char *script = R"(
import plistlib, sys
with open(sys.argv[1], "rb") as f:
    archive = plistlib.load(f)
objects = archive["$objects"]
doc = objects[archive["$top"]["root"].data]
s = objects[objects[doc["array"].data]["NS.objects"][1].data]
print([objects[u.data] for u in objects[s["density contours"].data]["NS.objects"]])
print(s["density bandwidth"])
print([objects[u.data] for u in objects[s["regions"].data]["NS.objects"]])
)";
    QProcess process;
    process.start(python, {QStringLiteral("-c"), QString::fromLatin1(script), path});
    ASSERT_TRUE(process.waitForFinished(30000));
    ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    // A region is stored as text, its kind and its share: Mean with 95.0 becomes "mean:95".
    EXPECT_EQ(QString::fromUtf8(process.readAllStandardOutput()),
              QStringLiteral("[50.0, 97.5]\n0.30000001192092896\n['mean:95', 'samples:99']\n"));
}

struct BadRequestCase
{
    const char *name;
    std::vector<double> contours;
    double bandwidth;
    const char *words;
};

class BadCurveSettings : public CurveSettings, public testing::WithParamInterface<BadRequestCase>
{
};

TEST_P(BadCurveSettings, AreRefusedWithAMessage)
{
    const std::unique_ptr<MyDocument> document = twoSeries();
    CurveRequest bad;
    bad.contours = GetParam().contours;
    bad.bandwidth = GetParam().bandwidth;
    // Set on the series directly and written as it is, so the refusal comes from opening the
    // bytes.
    document->fileArray()[1]->setCurveRequest(bad);
    QString error;
    EXPECT_FALSE(openDocument(document->dataRepresentationOfType(DocumentFile::kTypeName), &error));
    EXPECT_TRUE(error.contains(QLatin1String(GetParam().words))) << error.toStdString();
}

// Each case has one fault. The bandwidth cases use the share 50, which opens without complaint in
// the tests above, so the bandwidth alone can be refused. The words hold numbers in short form:
// 1e6 appears as 1e+06.
INSTANTIATE_TEST_SUITE_P(DocumentFile, BadCurveSettings,
                         testing::ValuesIn(std::vector<BadRequestCase>{
                             BadRequestCase{
                                 "ShareOfAHundred", {100.0}, 0.0, "density contour at 100"},
                             BadRequestCase{"NegativeShare", {-5.0}, 0.0, "density contour at -5"},
                             BadRequestCase{"ShareTwice", {50.0, 50.0}, 0.0, "twice"},
                             BadRequestCase{"NegativeBandwidth", {50.0}, -1.0, "bandwidth -1"},
                             BadRequestCase{"HugeBandwidth", {50.0}, 1e6, "bandwidth 1e+06"}}),
                         TestSupport::CaseName());

} // namespace
