// SPDX-License-Identifier: GPL-3.0-or-later
// Damaged and hostile document files, one row each: every one is refused with a message that
// names the fault, and the document it was to be read into stays as it was.
#include "DocumentFileFixture.h"
#include "TestSupport.h"

#include "platform/KeyedUnarchiver.h"
#include "platform/Parallel.h"
#include "plotview/PDFView.h"

#include <plist/plist.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>

namespace {

// Point i gets the name title + i, the height i + 0.5, the top 10 + i, and the same left and
// right, so a point can be told from its neighbours by its name: smallDataSet("a", 3) yields a0,
// a1 and a2 with heights 0.5, 1.5 and 2.5. The set carries plain pointers to the points and is
// meant to be moved on into a document.
DataSet smallDataSet(const QString &title, int n)
{
    DataSet set;
    set.title = title;
    set.columnNames = {"Sample", "Age", "Top", "Left", "Right"};
    for (int i = 0; i < n; ++i) {
        auto *p = new DataPoint();
        p->setSample(QStringLiteral("%1%2").arg(title).arg(i));
        p->setHeight(DecimalNumber::fromFloat(float(i) + 0.5f));
        p->setTop(DecimalNumber::fromFloat(10.0f + float(i)));
        p->setLeft(DecimalNumber::fromFloat(20.0f));
        p->setRight(DecimalNumber::fromFloat(30.0f));
        set.points.push_back(p);
    }
    return set;
}

/// A small document of two series with a template, saved.
QByteArray validDocument()
{
    // Built on the first call and kept, so every caller works on the same bytes. The truncation
    // rows depend on this: they compute their cuts from one call's size and cut the result of
    // another.
    static const QByteArray bytes = [] {
        TestSupport::freshPreferences();
        MyDocument document;
        document.makeWindowControllers();
        DataSet a = smallDataSet("a", 3);
        DataSet b = smallDataSet("b", 2);
        // The order of the two adds fixes the numbering that the edits below use: series a is
        // Controller record 0 with DataPoint records 0 to 2, series b is Controller record 1 with
        // DataPoint records 3 and 4.
        document.performAddFiles(std::move(a));
        document.performAddFiles(std::move(b));
        return document.dataRepresentationOfType(DocumentFile::kTypeName);
    }();
    return bytes;
}

/// The archive as a libplist tree, changed by edit, written back as a binary property list.
using Edit = std::function<void(plist_t root, plist_t objects)>;
// Parses the valid bytes into a fresh tree, hands that tree to edit and serialises it again, so
// one case's damage cannot reach another's. A UID is a position in $objects: an edit may replace
// an object or append one at the end, but inserting or removing in the middle would shift what the
// later UIDs refer to.
QByteArray edited(const Edit &edit)
{
    const QByteArray valid = validDocument();
    plist_t root = nullptr;
    plist_from_bin(valid.constData(), uint32_t(valid.size()), &root);
    // An empty result shows up in the parameterised test, which fails any case but "Empty" that
    // produced no bytes.
    if (!root)
        return QByteArray();
    edit(root, plist_dict_get_item(root, "$objects"));
    char *bin = nullptr;
    uint32_t length = 0;
    plist_to_bin(root, &bin, &length);
    // QByteArray copies the buffer here, so libplist's allocation can be released right after.
    QByteArray bytes(bin, qsizetype(length));
    free(bin);
    plist_free(root);
    return bytes;
}

// The value stays 0 if the node is missing or holds no UID, and UID 0 is the archive's $null
// entry.
uint64_t uidOf(plist_t node)
{
    uint64_t value = 0;
    plist_get_uid_val(node, &value);
    return value;
}

/// The archived object at uid.
plist_t objectAt(plist_t objects, uint64_t uid)
{
    return plist_array_get_item(objects, uint32_t(uid));
}

/// The index of the n-th record whose class is name.
uint32_t recordOfClass(plist_t objects, const char *name, int n = 0)
{
    // Each record's $class is a UID leading to a class description, whose $classname is compared
    // with name. Counting follows the order of $objects, not the order in which series list their
    // points: asking for DataPoint 3 passes a0, a1 and a2 while n falls from 3 to 0, and returns
    // b0.
    for (uint32_t i = 0; i < plist_array_get_size(objects); ++i) {
        plist_t object = plist_array_get_item(objects, i);
        // $objects also holds strings, numbers and data, which have no keys to look up.
        if (plist_get_node_type(object) != PLIST_DICT)
            continue;
        plist_t cls = plist_dict_get_item(object, "$class");
        // Class descriptions are dictionaries too, but without a $class of their own.
        if (!cls)
            continue;
        char *className = nullptr;
        plist_get_string_val(plist_dict_get_item(objectAt(objects, uidOf(cls)), "$classname"),
                             &className);
        // The comparison is kept in a bool so that the copied string can be freed before the
        // return.
        const bool match = className && std::strcmp(className, name) == 0;
        free(className);
        // The && makes n count down on a match alone; records of other classes leave it as it is.
        if (match && n-- == 0)
            return i;
    }
    // The test is marked as failed, but the edit runs on with index 0, since a helper that returns
    // a value cannot end the test.
    ADD_FAILURE() << "no record of class " << name;
    return 0;
}

plist_t recordOf(plist_t objects, const char *name, int n = 0)
{
    return objectAt(objects, recordOfClass(objects, name, n));
}

/// Sets key of the n-th record of class name.
Edit setKey(const char *name, const char *key, std::function<plist_t(plist_t objects)> value,
            int n = 0)
{
    // Everything is captured by copy because the edit runs long after setKey has returned; name
    // and key are plain pointers, so they need to be string literals or live as long. The value
    // comes from a function since a libplist node belongs to the tree it is put into, and each run
    // of the edit needs a new one.
    return [=](plist_t, plist_t objects) {
        plist_dict_set_item(recordOf(objects, name, n), key, value(objects));
    };
}

/// Replaces the object a key of the n-th record of class name refers to.
Edit replaceObject(const char *name, const char *key, std::function<plist_t()> value)
{
    // Here the reference stays valid and the object behind it changes, whereas setKey changes the
    // reference. Whatever else refers to the same UID sees the new object as well.
    return [=](plist_t, plist_t objects) {
        const uint64_t uid = uidOf(plist_dict_get_item(recordOf(objects, name), key));
        plist_array_set_item(objects, value(), uint32_t(uid));
    };
}

/// The NS.objects of the array a key of the n-th record of class name refers to.
plist_t elementsOf(plist_t objects, const char *name, const char *key, int n = 0)
{
    // Two steps are needed because an archived array is a record of its own: the key gives the UID
    // of that record, and the record's NS.objects holds the elements as UIDs. The result belongs
    // to the tree, so changing it changes the archive.
    const uint64_t uid = uidOf(plist_dict_get_item(recordOf(objects, name, n), key));
    return plist_dict_get_item(objectAt(objects, uid), "NS.objects");
}

// The most significant byte comes first: 01 02 gives 0x0102 = 258. The cast to an unsigned byte
// matters where char is signed, since a byte of 0xff would otherwise widen to -1 and set all the
// higher bits. The caller keeps at + size within the array and size at 8 or less.
std::uint64_t readBigEndian(const QByteArray &bytes, qsizetype at, int size)
{
    std::uint64_t v = 0;
    for (int i = 0; i < size; ++i)
        v = v << 8 | std::uint8_t(bytes[at + i]);
    return v;
}

// The inverse of readBigEndian: it fills from the last byte backwards, so 258 in two bytes gives
// 01 02. A value too large for size loses its high bytes, which lets ~0ULL stand for the largest
// offset of any width.
void writeBigEndian(QByteArray &bytes, qsizetype at, int size, std::uint64_t v)
{
    for (int i = size - 1; i >= 0; --i, v >>= 8)
        bytes[at + i] = char(v & 0xff);
}

/// The valid file with one byte range of its trailer or tables overwritten.
QByteArray patched(const std::function<void(QByteArray &bytes, qsizetype trailer, int offsetSize,
                                            std::uint64_t table)> &patch)
{
    QByteArray bytes = validDocument();
    // A binary property list ends in 32 bytes: byte 6 is the width of an offset table entry, byte
    // 7 the width of an object reference, and from bytes 8, 16 and 24 come the object count, the
    // top object's number and the table's position, eight bytes each. libplist works these out
    // itself when it writes, so damage to them has to be made in the finished bytes.
    const qsizetype trailer = bytes.size() - 32;
    patch(bytes, trailer, int(std::uint8_t(bytes[trailer + 6])),
          readBigEndian(bytes, trailer + 24, 8));
    return bytes;
}

// The bytes are given as a function, so they are made inside the test that uses them and a failure
// while making them is reported there. The message is a part of the expected error, not the whole
// of it.
struct HostileCase
{
    std::string name;
    std::function<QByteArray()> bytes;
    const char *message;
};

// The rows go from the outside inwards: files of another format, the archive's own header keys,
// values of the wrong type or range, references that form impossible graphs, embedded images and
// colours, and last the tables and the trailer. A new row should hold one fault that is met before
// any other, or the message will tell of something else.
std::vector<HostileCase> hostileCases()
{
    using P = plist_t;
    std::vector<HostileCase> cases = {
        {"Empty", [] { return QByteArray(); }, "not a Corvane document"},
        {"Text", [] { return QByteArray("Sample\tAge\r1\t2\r"); }, "not a Corvane document"},
        {"XmlPropertyList", [] { return QByteArray("<?xml version=\"1.0\"?><plist/>"); },
         "not a Corvane document"},
        {"OnlyTheHeader", [] { return QByteArray("bplist00"); }, "truncated"},
        {"OtherArchiver",
         [] {
             // $archiver, $version and $top lie beside $objects in the root dictionary, which is
             // why an edit is given both.
             return edited([](P root, P) {
                 plist_dict_set_item(root, "$archiver", plist_new_string("NSArchiver"));
             });
         },
         "not a keyed archive"},
        {"OtherVersion",
         [] {
             return edited(
                 [](P root, P) { plist_dict_set_item(root, "$version", plist_new_uint(99)); });
         },
         "unknown version"},
        {"NoNullFirst",
         [] {
             return edited(
                 [](P, P objects) { plist_array_set_item(objects, plist_new_string("first"), 0); });
         },
         "\"$null\""},
        {"RootOutOfRange",
         [] {
             return edited([](P root, P) {
                 plist_dict_set_item(plist_dict_get_item(root, "$top"), "root",
                                     plist_new_uid(999999));
             });
         },
         "does not exist"},
        {"RootIsNull",
         [] {
             // UID 0 exists, so a range check lets it through; the document is refused because the
             // object there is $null.
             return edited([](P root, P) {
                 plist_dict_set_item(plist_dict_get_item(root, "$top"), "root", plist_new_uid(0));
             });
         },
         "$null"},
        {"RootOfAnotherClass",
         [] {
             return edited([](P root, P objects) {
                 plist_dict_set_item(plist_dict_get_item(root, "$top"), "root",
                                     plist_new_uid(recordOfClass(objects, "DataPoint")));
             });
         },
         "not MyDocument"},
        {"HeightIsAnInteger",
         [] { return edited(setKey("DataPoint", "height", [](P) { return plist_new_uint(5); })); },
         "not an object reference"},
        {"HeightRefersToData",
         [] {
             // The bytes spell a number, so it is the type of the object that is refused and not
             // its content. The row after this one has the right type and unreadable content.
             return edited(
                 replaceObject("DataPoint", "height", [] { return plist_new_data("12", 2); }));
         },
         "not a string"},
        {"HeightIsNoDecimal",
         [] {
             return edited(
                 replaceObject("DataPoint", "height", [] { return plist_new_string("twelve"); }));
         },
         "not a decimal number"},
        {"SampleOutOfRange",
         [] {
             return edited(
                 setKey("DataPoint", "sample", [](P) { return plist_new_uid(1u << 30); }));
         },
         "does not exist"},
        {"SelectedIsAString",
         [] {
             return edited(
                 setKey("DataPoint", "isSelected", [](P) { return plist_new_string("yes"); }));
         },
         "not a boolean"},
        {"PointSizeAbsurd",
         [] {
             return edited(
                 setKey("DataPoint", "factor", [](P) { return plist_new_uint(1ULL << 40); }));
         },
         "not 0 to"},
        {"PointShapeOutOfRange",
         [] {
             // The shapes run from 0 to 7, so 8 is the first value outside.
             return edited(setKey("DataPoint", "plotShape", [](P) { return plist_new_uint(8); }));
         },
         "not 0 to 7"},
        {"PointIsItsOwnClass",
         [] {
             // The point's $class is its own UID, so looking up the class leads back to the record
             // that asked for it.
             return edited([](P, P objects) {
                 const uint32_t point = recordOfClass(objects, "DataPoint");
                 plist_dict_set_item(objectAt(objects, point), "$class", plist_new_uid(point));
             });
         },
         "own class"},
        {"SerieListIsThePoint",
         [] {
             return edited([](P, P objects) {
                 const uint32_t point = recordOfClass(objects, "DataPoint");
                 plist_dict_set_item(objectAt(objects, point), "dataSerie", plist_new_uid(point));
             });
         },
         "not NSArray"},
        {"SerieListHoldsTheDocument",
         [] {
             // The document's UID is read from $top instead of being looked up by class. The list
             // the first point names then ends in the very record that everything is read from.
             return edited([](P root, P objects) {
                 const uint64_t document =
                     uidOf(plist_dict_get_item(plist_dict_get_item(root, "$top"), "root"));
                 plist_array_append_item(elementsOf(objects, "DataPoint", "dataSerie"),
                                         plist_new_uid(document));
             });
         },
         "holds an object of class \"MyDocument\""},
        {"PointsArrayContainsItself",
         [] {
             // The array's own UID becomes its last element: its entries are a0, a1, a2 and the
             // array itself.
             return edited([](P, P objects) {
                 const uint64_t array =
                     uidOf(plist_dict_get_item(recordOf(objects, "Controller"), "array"));
                 plist_array_append_item(
                     plist_dict_get_item(objectAt(objects, array), "NS.objects"),
                     plist_new_uid(array));
             });
         },
         "contains itself (a cycle)"},
        {"TitlesContainTheirSeries",
         [] {
             return edited([](P, P objects) {
                 plist_array_append_item(elementsOf(objects, "Controller", "columnsTitles"),
                                         plist_new_uid(recordOfClass(objects, "Controller")));
             });
         },
         "not a string"},
        {"SeriesTwice",
         [] {
             // The document now lists a, b and a again; a second reading of the record would give
             // one series two places.
             return edited([](P, P objects) {
                 const uint32_t serie = recordOfClass(objects, "Controller");
                 plist_array_append_item(elementsOf(objects, "MyDocument", "array"),
                                         plist_new_uid(serie));
             });
         },
         "appears twice"},
        {"PointInTwoSeries",
         [] {
             // Controller record 1 is series b, so its points become b0, b1 and a0, while series a
             // still holds a0.
             return edited([](P, P objects) {
                 plist_array_append_item(elementsOf(objects, "Controller", "array", 1),
                                         plist_new_uid(recordOfClass(objects, "DataPoint")));
             });
         },
         "appears twice"},
        {"SeriesArrayIsAString",
         [] {
             return edited(
                 replaceObject("MyDocument", "array", [] { return plist_new_string("series"); }));
         },
         "not a record"},
        {"SeriesShapeOutOfRange",
         [] { return edited(setKey("Controller", "shape", [](P) { return plist_new_uint(99); })); },
         "not 0 to 7"},
        {"SortOrderOutOfRange",
         [] {
             return edited(setKey("Controller", "sorting", [](P) { return plist_new_uint(2); }));
         },
         "not 0 or 1"},
        {"SeriesSizeIsNaN",
         [] {
             // Comparisons with NaN come out false, so a test for "below the minimum or above the
             // maximum" would let it pass.
             return edited(
                 setKey("Controller", "factor", [](P) { return plist_new_real(std::nan("")); }));
         },
         "has the size"},
        {"IconIsNoPNG",
         [] {
             return edited(
                 replaceObject("Controller", "image", [] { return plist_new_data("GIF89a", 6); }));
         },
         "no PNG image"},
        // Its deflate stream is damaged, its checksums right: the decoder meets the fault.
        {"IconIsADamagedPNG",
         [] {
             return edited(replaceObject("Controller", "image", [] {
                 static const char png[] =
                     "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00"
                     "\x00\x04\x00\x00\x00\x04\x08\x06\x00\x00\x00\xa9\xf1\x9e\x7e\x00\x00\x00"
                     "\x12\x49\x44\x41\x54\x78\x9c\x63\xf8\xcf\x3f\xf0\x1f\x19\x33\x90\x2e\x00"
                     "\x00\x3c\x40\x1f\xe1\xdd\x6f\xfb\x12\x00\x00\x00\x00\x49\x45\x4e\x44\xae"
                     "\x42\x60\x82";
                 // The literal's closing zero is taken off the length. strlen would not do, as the
                 // data contain zero bytes early on.
                 return plist_new_data(png, sizeof png - 1);
             }));
         },
         "damaged PNG image"},
        {"ColourInUnknownSpace",
         [] {
             return edited(setKey("NSColor", "NSColorSpace", [](P) { return plist_new_uint(9); }));
         },
         "unknown colour space"},
        {"ColourComponentOutOfRange",
         [] {
             // Both keys are set together, whatever the colour held before, so that it is the
             // component 2 that gets refused and not the space or a missing key.
             return edited([](P, P objects) {
                 plist_t color = recordOf(objects, "NSColor");
                 plist_dict_set_item(color, "NSColorSpace", plist_new_uint(2));
                 plist_dict_set_item(color, "NSRGB", plist_new_data("2 0 0 1", 7));
             });
         },
         "damaged colour"},
        {"NextColourEntryOutOfRange",
         [] { return edited(setKey("MyDocument", "color", [](P) { return plist_new_uint(12); })); },
         "not 0 to 6"},
        {"FrameIsNoRectangle",
         [] {
             return edited(setKey("MyDocument", "frame",
                                  [](P) { return plist_new_string("{{0, 0}, {wide, 1}}"); }));
         },
         "no rectangle"},
        {"FrameIsInfinite",
         [] {
             // 1e39 is well formed and fits a double, but lies beyond a float's largest value of
             // about 3.4e38.
             return edited(setKey("MyDocument", "frame",
                                  [](P) { return plist_new_string("{{0, 0}, {1e39, 1}}"); }));
         },
         "no rectangle"},
        {"TemplateRecordOfTwo",
         [] {
             // Entry 2 is the last of three, so two remain and the record has the wrong length.
             return edited([](P, P objects) {
                 plist_array_remove_item(elementsOf(objects, "MyDocument", "file data"), 2);
             });
         },
         "not 3"},
        {"TemplatePageIsNoPDF",
         [] {
             return edited(replaceObject("NSPDFImageRep", "NSPDFData",
                                         [] { return plist_new_data("<html>", 6); }));
         },
         "no PDF file"},
        {"TrailerSizesZero",
         [] {
             return patched([](QByteArray &b, qsizetype t, int, std::uint64_t) { b[t + 6] = 0; });
         },
         "trailer"},
        {"TooManyObjects",
         [] {
             // Even at one byte an entry, a table for 2^60 objects is far longer than the file.
             return patched([](QByteArray &b, qsizetype t, int, std::uint64_t) {
                 writeBigEndian(b, t + 8, 8, 1ULL << 60);
             });
         },
         "offset table does not fit"},
        {"TopObjectOutOfRange",
         [] {
             return patched([](QByteArray &b, qsizetype t, int, std::uint64_t) {
                 writeBigEndian(b, t + 16, 8, 1ULL << 40);
             });
         },
         "top object does not exist"},
        {"OffsetOutsideTheFile",
         [] {
             // The first table entry, that of object 0, is overwritten with the largest value its
             // width can hold; with two bytes that is 65,535.
             return patched([](QByteArray &b, qsizetype, int size, std::uint64_t table) {
                 writeBigEndian(b, qsizetype(table), size, ~0ULL);
             });
         },
         "outside the file"},
        {"HugeArrayCount",
         [] {
             // One array that claims 2^60 entries, and nothing else.
             QByteArray b("bplist00");
             // The header takes 8 bytes and this array 10, so the array starts at offset 8 and the
             // offset table at 18. The table is the single byte 8 appended next, and the trailer
             // then states one-byte widths, one object and a table at 18. The top object's number
             // stays 0, which is the array. The whole file is 51 bytes long.
             b += QByteArray::fromHex("af131000000000000000");
             b += char(8);
             QByteArray trailer(32, '\0');
             trailer[6] = 1;
             trailer[7] = 1;
             writeBigEndian(trailer, 8, 8, 1);
             writeBigEndian(trailer, 24, 8, 18);
             return b + trailer;
         },
         "more than the file holds"},
    };
    // Cut anywhere, the file is refused: in the header, in the objects, in the tables, in
    // the trailer.
    const qsizetype size = validDocument().size();
    // The small cuts lie around the end of the eight-byte header. Of those near the end, size - 32
    // drops exactly the trailer, size - 33 the last byte of the table too, and size - 31 leaves
    // one byte of the trailer.
    for (qsizetype cut :
         {qsizetype(1), qsizetype(7), qsizetype(8), qsizetype(9), qsizetype(40), size / 7, size / 3,
          size / 2, size - 300, size - 100, size - 33, size - 32, size - 31, size - 8, size - 1})
        cases.push_back(
            {"TruncatedTo" + std::to_string(cut), [cut] { return validDocument().left(cut); }, ""});
    // k stops short of both ends: 0 would give no bytes, which the test rejects for these rows,
    // and 24 would give the whole valid file. For a file of 4,800 bytes the cuts are 200, 400 and
    // so on up to 4,600. At k = 12 the cut equals size / 2 from above, under another name.
    for (int k = 1; k < 24; ++k) {
        const qsizetype cut = size * k / 24;
        cases.push_back({"TruncatedToPart" + std::to_string(k) + "Of24",
                         [cut] { return validDocument().left(cut); }, ""});
    }
    return cases;
}

// The fixture brings the helpers that make documents and data sets, the parameter brings one row
// of hostileCases().
class HostileDocument : public DocumentFileFixture, public testing::WithParamInterface<HostileCase>
{
};

// The same bytes are refused twice, by the reader alone and by a document that already holds a
// series, and both refusals must carry the same text.
TEST_P(HostileDocument, IsRefusedWithAMessageAndChangesNothing)
{
    const QByteArray bytes = GetParam().bytes();
    // edited() returns nothing when it cannot parse or write the tree. Without this check such a
    // case could be refused for being empty and pass without having tried its damage.
    ASSERT_FALSE(bytes.isEmpty() && GetParam().name != "Empty") << "the case made no bytes";
    // The refusal is the one message: no library prints lines of its own.
    testing::internal::CaptureStderr();
    const DocumentReadResult read = DocumentFile::read(bytes);
    // Fetching the text also ends the capture. It comes before the ASSERTs, which may leave the
    // test, because googletest permits one capture of stderr at a time and the next case starts
    // its own.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_FALSE(read) << "accepted";
    EXPECT_FALSE(read.error.isEmpty());
    EXPECT_TRUE(read.error.contains(QLatin1String(GetParam().message))) << read.error.toStdString();

    // Into an open document: refused, and the document keeps what it had.
    const std::unique_ptr<MyDocument> document = newDocument();
    document->performAddFiles(dataSet("kept", {{"k", "1", "2", "3", "4"}}));
    // Taken after the series is added, so that a difference later on can come only from the
    // refused load.
    const int color = document->currentColor();
    QString error;
    EXPECT_FALSE(document->loadDataRepresentation(bytes, DocumentFile::kTypeName, &error));
    EXPECT_EQ(error, read.error);
    ASSERT_EQ(document->fileArray().size(), 1u);
    EXPECT_EQ(document->fileArray()[0]->title(), QStringLiteral("kept"));
    EXPECT_EQ(document->currentColor(), color);
    // A refused load must not leave the document marked as being loaded.
    EXPECT_FALSE(document->loadingFromFile());
}

// The rows are built once, when googletest registers the tests and before any test body runs. That
// calls validDocument() as well, since the cuts need its size.
INSTANTIATE_TEST_SUITE_P(DocumentFile, HostileDocument, testing::ValuesIn(hostileCases()),
                         TestSupport::CaseName());

// The baseline of all the rows: if the unchanged document were refused, or if the trip through
// libplist spoiled it, the refusals would say nothing about the edits.
TEST(HostileDocumentCases, TheValidDocumentTheyAreMadeFromIsRead)
{
    const DocumentReadResult read = DocumentFile::read(validDocument());
    ASSERT_TRUE(read) << read.error.toStdString();
    EXPECT_EQ(read.contents->fileArray.size(), 2u);
    // An edit that changes nothing keeps it readable: the refusals above are the edits'.
    const DocumentReadResult same = DocumentFile::read(edited([](plist_t, plist_t) {}));
    EXPECT_TRUE(same) << same.error.toStdString();
}

} // namespace

namespace {

// Takes keys away from one series, one point and the document, where the rows above put wrong
// values in. A missing key is no damage: the file is read, and the fields come out null, zero,
// false or empty.
TEST(DocumentFileKeys, AbsentKeysReadAsEmptyValues)
{
    const QByteArray bytes = edited([](plist_t, plist_t objects) {
        plist_t serie = recordOf(objects, "Controller");
        for (const char *key : {"sorting", "columnsTitles", "array", "image", "title"})
            plist_dict_remove_item(serie, key);
        // The other series gets a 1, so the 0 expected of the first one is seen to come from the
        // missing key and not from a value that is ignored.
        plist_dict_set_item(recordOf(objects, "Controller", 1), "sorting", plist_new_uint(1));
        // Still b0, although the first series has just lost its array: removing a key leaves the
        // records it led to in $objects, so a0, a1 and a2 are counted as before.
        plist_t point = recordOf(objects, "DataPoint", 3);
        for (const char *key : {"sample", "height", "isSelected", "dataSerie", "color"})
            plist_dict_remove_item(point, key);
        plist_dict_remove_item(recordOf(objects, "MyDocument"), "frame");
    });
    const DocumentReadResult read = DocumentFile::read(bytes);
    ASSERT_TRUE(read) << read.error.toStdString();
    ASSERT_EQ(read.contents->fileArray.size(), 2u);
    const Controller &first = *read.contents->fileArray[0];
    EXPECT_EQ(first.sorting(), 0);
    EXPECT_TRUE(first.dataArray().empty());
    EXPECT_TRUE(first.columnNames().isEmpty());
    // A null QString differs from one that is merely empty, and a missing key has to give the null
    // one.
    EXPECT_TRUE(first.title().isNull());
    EXPECT_TRUE(first.image().isNull());
    const Controller &second = *read.contents->fileArray[1];
    EXPECT_EQ(second.sorting(), 1);
    ASSERT_EQ(second.dataArray().size(), 2u);
    // The fourth point of the file is the second series' first.
    const DataPoint &bare = *second.dataArray()[0];
    EXPECT_TRUE(bare.sample().isNull());
    EXPECT_TRUE(bare.height().isZero());
    EXPECT_FALSE(bare.selected());
    EXPECT_FALSE(bare.color().isValid());
    EXPECT_FALSE(bare.dataSerie());
    EXPECT_EQ(read.contents->plotViewRect, Rect{});

    // Set up, the series without titles takes the five default ones.
    TestSupport::freshPreferences();
    MyDocument document;
    QString error;
    ASSERT_TRUE(document.loadDataRepresentation(bytes, DocumentFile::kTypeName, &error))
        << error.toStdString();
    // The titles are compared after this call and not straight after the load: as read from the
    // file they are an empty list, as the checks above show.
    document.makeWindowControllers();
    EXPECT_EQ(document.fileArray()[0]->columnNames(), Controller::defaultColumnTitles());
}

} // namespace

namespace {

/// A saved document of one series of n points.
QByteArray documentOfPoints(int n)
{
    // Built anew on each call, unlike validDocument(), because the tests below ask for different
    // sizes. The points are named p0, p1 and so on.
    TestSupport::freshPreferences();
    MyDocument document;
    document.makeWindowControllers();
    document.performAddFiles(smallDataSet("p", n));
    return document.dataRepresentationOfType(DocumentFile::kTypeName);
}

/// The archive of bytes as a libplist tree, changed by edit, written back.
QByteArray editedDocument(const QByteArray &bytes, const Edit &edit)
{
    plist_t root = nullptr;
    plist_from_bin(bytes.constData(), uint32_t(bytes.size()), &root);
    if (!root)
        return QByteArray();
    // An edit that appends to $objects can take the array's size before the append as the UID of
    // the new object.
    edit(root, plist_dict_get_item(root, "$objects"));
    char *bin = nullptr;
    uint32_t length = 0;
    plist_to_bin(root, &bin, &length);
    QByteArray out(bin, qsizetype(length));
    free(bin);
    plist_free(root);
    return out;
}

// Walked once: libplist finds an array's items by position one by one.
std::vector<plist_t> recordsOfClass(plist_t objects, const char *name)
{
    // Works in two passes: the first collects pointers to all the items, the second looks up each
    // class by index in that vector. Calling recordOfClass for each n would walk the array anew
    // for each record, far too slow for the thousands of points used below.
    std::vector<plist_t> all;
    plist_array_iter it = nullptr;
    plist_array_new_iter(objects, &it);
    // The comma operator fetches the next item and then tests it; a null item marks the end.
    for (plist_t item = nullptr; plist_array_next_item(objects, it, &item), item;)
        all.push_back(item);
    free(it);
    std::vector<plist_t> records;
    for (plist_t object : all) {
        if (plist_get_node_type(object) != PLIST_DICT || !plist_dict_get_item(object, "$class"))
            continue;
        const uint64_t cls = uidOf(plist_dict_get_item(object, "$class"));
        char *className = nullptr;
        // A class UID beyond the list leaves className null, so the record is passed over instead
        // of read out of bounds.
        if (cls < all.size())
            plist_get_string_val(plist_dict_get_item(all[cls], "$classname"), &className);
        if (className && std::strcmp(className, name) == 0)
            records.push_back(object);
        free(className);
    }
    return records;
}

/// Reverses an array in place.
void reverseArray(plist_t array)
{
    // Each round moves the last element to position i: a0 a1 a2 becomes a2 a0 a1 and then a2 a1
    // a0, after which i + 1 is no longer below n. Written as i + 1 < n, the condition also holds
    // for an empty array, where an unsigned n - 1 would wrap around.
    const uint32_t n = plist_array_get_size(array);
    for (uint32_t i = 0; i + 1 < n; ++i) {
        // Removing an item frees it, so a copy has to be taken first and put in at the front.
        plist_t last = plist_copy(plist_array_get_item(array, n - 1));
        plist_array_remove_item(array, n - 1);
        plist_array_insert_item(array, last, i);
    }
}

// The writer numbers the points in the order the series list them. Here the series come in
// the other order, the first series holds its points in the other order from its list, and the
// second no longer holds its list's last point: each point still finds its list and its place
// in it, and the point no series holds is left out.
TEST(DocumentFileKeys, PointsListedOutOfTheirOrderFindTheirListsAndPlaces)
{
    const QByteArray bytes = edited([](plist_t, plist_t objects) {
        // Series are picked by the order of their records in $objects, which reversing the
        // document's array does not alter, so 1 is series b and 0 is series a throughout. b's
        // array loses b1, while the list that b0 names still mentions it.
        plist_t dropped = elementsOf(objects, "Controller", "array", 1);
        plist_array_remove_item(dropped, plist_array_get_size(dropped) - 1);
        reverseArray(elementsOf(objects, "Controller", "array", 0));
        reverseArray(elementsOf(objects, "MyDocument", "array"));
    });
    const DocumentReadResult read = DocumentFile::read(bytes);
    ASSERT_TRUE(read) << read.error.toStdString();
    ASSERT_EQ(read.contents->fileArray.size(), 2u);
    // The document's array was reversed, so series b now comes first.
    const std::vector<DataPoint *> &b = read.contents->fileArray[0]->dataArray();
    const std::vector<DataPoint *> &a = read.contents->fileArray[1]->dataArray();
    ASSERT_EQ(b.size(), 1u);
    ASSERT_EQ(a.size(), 3u);
    EXPECT_EQ(b[0]->sample(), QStringLiteral("b0"));
    EXPECT_EQ(a[0]->sample(), QStringLiteral("a2"));
    for (const auto *serie : {&a, &b})
        for (const DataPoint *p : *serie) {
            ASSERT_TRUE(p->dataSerie()) << p->sample().toStdString();
            const std::vector<DataPoint *> &list = *p->dataSerie();
            // The cast turns a negative index into a huge one, so this one comparison covers both
            // ends of the range.
            ASSERT_LT(std::size_t(p->indexInSerie()), list.size());
            EXPECT_EQ(list[std::size_t(p->indexInSerie())], p) << p->sample().toStdString();
            // The pointers are compared, not the contents: the points of a series have to share
            // one list.
            EXPECT_EQ(p->dataSerie(), (*serie)[0]->dataSerie());
        }
    // The list keeps its own order: a2 comes first in its series, yet the list it belongs to still
    // begins with a0.
    EXPECT_EQ(a[0]->dataSerie()->front()->sample(), QStringLiteral("a0"));
    EXPECT_EQ(b[0]->dataSerie()->size(), 1u);
}

constexpr int kSharedListPoints = 20000;

// The writer gives each series one list that its points name. Here each point names a list
// record of its own, and every one of them has the same elements, one array in the file that
// all 20,000 list records point at: read as 20,000 copies, 400 million entries.
TEST(HostileDocumentGraphs, PointsNamingListsOfOneSharedArrayShareOneList)
{
    // Works in two stages. A libplist tree cannot hold one array under several parents, so the
    // tree edit gives each new list record an empty array of its own, and afterwards the offset
    // table is changed in the raw bytes to lead all of those arrays to the shared one.
    std::vector<uint64_t> listRecords;
    uint64_t sharedList = 0;
    QByteArray bytes =
        editedDocument(documentOfPoints(kSharedListPoints), [&](plist_t, plist_t objects) {
            const std::vector<plist_t> points = recordsOfClass(objects, "DataPoint");
            ASSERT_EQ(points.size(), std::size_t(kSharedListPoints));
            sharedList = uidOf(plist_dict_get_item(points[0], "dataSerie"));
            const plist_t listClass = plist_dict_get_item(objectAt(objects, sharedList), "$class");
            // The UID the first appended record will have. It is counted up by hand in the loop,
            // in step with the appends.
            uint64_t next = plist_array_get_size(objects);
            for (plist_t point : points) {
                plist_t list = plist_new_dict();
                // Copied because a node can have one parent only, and the class reference is
                // needed in every list record.
                plist_dict_set_item(list, "$class", plist_copy(listClass));
                // A placeholder, pointed at the shared array below.
                plist_dict_set_item(list, "NS.objects", plist_new_array());
                listRecords.push_back(next++);
                plist_array_append_item(objects, list);
                plist_dict_set_item(point, "dataSerie", plist_new_uid(listRecords.back()));
            }
        });
    ASSERT_FALSE(bytes.isEmpty());
    {
        // Every placeholder's entry of the offset table is made the shared array's.
        QString error;
        // The reader is used here to turn UIDs into object numbers. A UID is a position in
        // $objects, while the offset table is indexed by the number of the object in the whole
        // file, and the two differ.
        const std::unique_ptr<KeyedUnarchiver> a = KeyedUnarchiver::open(bytes, error);
        ASSERT_TRUE(a) << error.toStdString();
        const qsizetype t = bytes.size() - 32;
        const int offsetSize = std::uint8_t(bytes[t + 6]);
        const qsizetype table = qsizetype(readBigEndian(bytes, t + 24, 8));
        const std::uint64_t shared = a->arrayContents(KeyedUnarchiver::Uid(sharedList), "")->index;
        // The entry for object n lies n * offsetSize bytes into the table: object 300 with
        // three-byte offsets is found at table + 900.
        const std::uint64_t sharedOffset =
            readBigEndian(bytes, table + qsizetype(shared) * offsetSize, offsetSize);
        for (uint64_t uid : listRecords) {
            const std::uint64_t placeholder =
                a->arrayContents(KeyedUnarchiver::Uid(uid), "")->index;
            // Only the entry changes. The file keeps its length, and the empty array's own bytes
            // stay where they are with nothing leading to them.
            writeBigEndian(bytes, table + qsizetype(placeholder) * offsetSize, offsetSize,
                           sharedOffset);
        }
        // Confirms that the rewriting worked before the document is read: the last list record
        // leads to all the points and no longer to an empty array.
        ASSERT_EQ(a->array(KeyedUnarchiver::Uid(listRecords.back()), "").size(),
                  std::size_t(kSharedListPoints));
    }

    const DocumentReadResult read = DocumentFile::read(bytes);
    ASSERT_TRUE(read) << read.error.toStdString();
    ASSERT_EQ(read.contents->fileArray.size(), 1u);
    const std::vector<DataPoint *> &points = read.contents->fileArray[0]->dataArray();
    ASSERT_EQ(points.size(), std::size_t(kSharedListPoints));
    for (const DataPoint *p : points) {
        // Equal pointers show that there is one list in memory, however many records named it;
        // equal contents would not.
        ASSERT_EQ(p->dataSerie(), points[0]->dataSerie());
    }
    EXPECT_EQ(points[0]->dataSerie()->size(), std::size_t(kSharedListPoints));
}

/// The raw binary property list: its trailer's sizes, and the objects found through it.
struct RawList
{
    explicit RawList(const QByteArray &file) : bytes(file)
    {
        // Takes a well-formed file of at least 32 bytes for granted and checks nothing, so it is
        // meant for files the tests have written themselves.
        const qsizetype t = bytes.size() - 32;
        offsetSize = std::uint8_t(bytes[t + 6]);
        refSize = std::uint8_t(bytes[t + 7]);
        count = readBigEndian(bytes, t + 8, 8);
        top = readBigEndian(bytes, t + 16, 8);
        table = qsizetype(readBigEndian(bytes, t + 24, 8));
    }
    qsizetype offsetOf(std::uint64_t object) const
    {
        return qsizetype(readBigEndian(bytes, table + qsizetype(object) * offsetSize, offsetSize));
    }
    /// Where an array's or dictionary's references begin, and how many entries it has.
    std::pair<qsizetype, std::uint64_t> entries(std::uint64_t object) const
    {
        // The low half of an object's first byte is its count, up to 14. The value 15 means that
        // an integer follows: its first byte gives the width as a power of two, then comes the
        // count. For af 12 00 00 2e e0 the width is 1 << 2 = 4, the count 0x2ee0 = 12,000, and the
        // references begin 6 bytes in.
        const qsizetype at = offsetOf(object);
        const std::uint64_t low = std::uint8_t(bytes[at]) & 0x0f;
        if (low != 0x0f)
            return {at + 1, low};
        const int size = 1 << (std::uint8_t(bytes[at + 1]) & 0x0f);
        return {at + 2 + size, readBigEndian(bytes, at + 2, size)};
    }
    /// Where a dictionary's reference to the value of key lies.
    qsizetype valueRefOf(std::uint64_t dictionary, const char *key) const
    {
        // A dictionary stores its n key references first and its n value references after them, so
        // the value of key k is reference n + k. With two entries and three-byte references, the
        // value of the second key is referred to at refs + 9. The result is the place of the
        // reference, so that the caller can overwrite it.
        const auto [refs, n] = entries(dictionary);
        for (std::uint64_t k = 0; k < n; ++k) {
            const qsizetype name =
                offsetOf(readBigEndian(bytes, refs + qsizetype(k) * refSize, refSize));
            const std::size_t length = std::strlen(key);
            // Matches an ASCII string whose length sits in its first byte, which works for keys
            // shorter than 15 characters: "NS.objects" has 10 and begins with 0x5a.
            if (std::uint8_t(bytes[name]) == (0x50 | length) &&
                bytes.mid(name + 1, qsizetype(length)) == key)
                return refs + qsizetype((n + k) * refSize);
        }
        // No such key; the caller has to check for this before using the result as a position.
        return -1;
    }
    QByteArray bytes;
    int offsetSize = 0, refSize = 0;
    std::uint64_t count = 0, top = 0;
    qsizetype table = 0;
};

/// An array object of references: the old entries, then more.
void appendArray(QByteArray &out, const RawList &raw, std::uint64_t old,
                 const std::vector<std::uint64_t> &more)
{
    const auto [refs, n] = raw.entries(old);
    // The count is written in the long form with four bytes whatever its size, the form
    // RawList::entries reads back.
    out.append(char(0xaf));
    out.append(char(0x12));
    QByteArray number(4, 0);
    writeBigEndian(number, 0, 4, n + more.size());
    out.append(number);
    // The old references can be copied as they are because the new file keeps the same reference
    // width. They come from raw, so patching the output later does not affect them.
    out.append(raw.bytes.mid(refs, qsizetype(n) * raw.refSize));
    QByteArray ref(raw.refSize, 0);
    for (std::uint64_t r : more) {
        writeBigEndian(ref, 0, raw.refSize, r);
        out.append(ref);
    }
}

// A series that lists a million and a half points more, each the UID of a placeholder whose
// entry in the offset table is the one point record's: some 19 bytes of file a point, and for
// each a point made, 11 times the file in memory. Counted as what they take, they are refused
// before any is. (Fewer would fit in the reader's allowance of 64 MiB beyond 8 times the file,
// now that a point is smaller.)
TEST(HostileDocumentGraphs, PointsAliasingOneRecordAreCountedAndRefused)
{
    constexpr std::uint64_t kAliases = 1500000;
    // Enough objects for references of three bytes, which the new objects' numbers need.
    const QByteArray original = documentOfPoints(12000);
    const RawList raw(original);
    // Object numbers will reach raw.count + 3,000,001, more than two bytes can hold (65,535) and
    // within the 16,777,215 of three. The old objects are copied with their references, so the
    // width cannot be raised here.
    ASSERT_GE(raw.refSize, 3);
    QString error;
    const std::unique_ptr<KeyedUnarchiver> a = KeyedUnarchiver::open(original, error);
    ASSERT_TRUE(a) << error.toStdString();
    // Follows the archive down from the document to its first series, that series' array of points
    // and the first point. These UIDs stay valid in the new file, as the new $objects begins with
    // all the old entries.
    const KeyedUnarchiver::Record root = a->record(a->rootUid(), {"MyDocument"}, "");
    const KeyedUnarchiver::Uid serie = a->array(a->uidValue(root.find("array"), ""), "")[0];
    const KeyedUnarchiver::Uid points =
        a->uidValue(a->record(serie, {"Controller"}, "").find("array"), "");
    const KeyedUnarchiver::Uid point = a->array(points, "")[0];
    const std::uint64_t pointsDictionary = a->object(points).index;
    const qsizetype pointsRef = raw.valueRefOf(pointsDictionary, "NS.objects");
    const qsizetype objectsRef = raw.valueRefOf(raw.top, "$objects");
    ASSERT_GE(pointsRef, 0);
    ASSERT_GE(objectsRef, 0);
    // The numbers of the two arrays to be extended, read before the references to them are
    // redirected.
    const std::uint64_t oldElements = readBigEndian(original, pointsRef, raw.refSize);
    const std::uint64_t oldObjects = readBigEndian(original, objectsRef, raw.refSize);
    // The number of archived objects so far, and so the UID of the first placeholder.
    const std::uint64_t archived = raw.entries(oldObjects).second;

    // New objects after the old ones: the UIDs, the series' new list, the new $objects; then
    // the placeholders, which are only entries of the offset table.
    QByteArray out = original.left(raw.table);
    std::vector<qsizetype> offsets;
    std::vector<std::uint64_t> uidObjects, placeholders;
    // The new numbers follow the old ones: first the UIDs, then the series' list at raw.count +
    // kAliases, then $objects, then the placeholders. UID k has the value archived + k, which is
    // where placeholder k lands in the new $objects. The offsets have to be pushed in this same
    // order, as an entry's place in the table is the object's number.
    for (std::uint64_t k = 0; k < kAliases; ++k) {
        offsets.push_back(out.size());
        uidObjects.push_back(raw.count + k);
        placeholders.push_back(raw.count + kAliases + 2 + k);
        // Marks a UID whose value takes four bytes, so each one adds 5 bytes to the file.
        out.append(char(0x83));
        QByteArray number(4, 0);
        writeBigEndian(number, 0, 4, archived + k);
        out.append(number);
    }
    offsets.push_back(out.size());
    appendArray(out, raw, oldElements, uidObjects);
    offsets.push_back(out.size());
    appendArray(out, raw, oldObjects, placeholders);
    const qsizetype pointOffset = raw.offsetOf(a->object(point).index);
    // A placeholder has no bytes of its own, just an entry that leads to the point's record. Each
    // extra point thus costs 5 bytes for its UID, two references of 3 bytes and two table entries
    // of 4, which is 19 in all.
    offsets.insert(offsets.end(), kAliases, pointOffset);
    // These two references now lead to the longer arrays. The old arrays stay in the file with
    // nothing using them.
    writeBigEndian(out, pointsRef, raw.refSize, raw.count + kAliases);
    writeBigEndian(out, objectsRef, raw.refSize, raw.count + kAliases + 1);

    const qsizetype table = out.size();
    constexpr int kOffsetSize = 4;
    QByteArray entry(kOffsetSize, 0);
    // The old entries are written again at four bytes, since the larger file needs one width for
    // the whole table. They come first because the old objects keep their numbers.
    for (std::uint64_t i = 0; i < raw.count; ++i) {
        writeBigEndian(entry, 0, kOffsetSize, std::uint64_t(raw.offsetOf(i)));
        out.append(entry);
    }
    for (qsizetype offset : offsets) {
        writeBigEndian(entry, 0, kOffsetSize, std::uint64_t(offset));
        out.append(entry);
    }
    QByteArray trailer(32, 0);
    trailer[6] = char(kOffsetSize);
    trailer[7] = char(raw.refSize);
    writeBigEndian(trailer, 8, 8, raw.count + offsets.size());
    writeBigEndian(trailer, 16, 8, raw.top);
    writeBigEndian(trailer, 24, 8, std::uint64_t(table));
    out.append(trailer);
    {
        const std::unique_ptr<KeyedUnarchiver> crafted = KeyedUnarchiver::open(out, error);
        ASSERT_TRUE(crafted) << error.toStdString();
        // Shows that the file is well formed and does what is intended before the refusal is
        // tested: all the points are listed, and the second placeholder reads as a DataPoint.
        ASSERT_EQ(crafted->array(points, "").size(), 12000 + kAliases);
        ASSERT_EQ(crafted->className(crafted->classOf(KeyedUnarchiver::Uid(archived + 1))),
                  QStringLiteral("DataPoint"));
    }
    // 19 bytes a point, with a margin that covers the wider table entries of the old objects.
    ASSERT_LT(out.size(), original.size() + qsizetype(20 * kAliases));

    const DocumentReadResult read = DocumentFile::read(out);
    ASSERT_FALSE(read);
    EXPECT_TRUE(read.error.contains(QStringLiteral("refer to shared values so often")))
        << read.error.toStdString();
}

// Points are read a run at a time by whichever core is free; of two damaged points in
// different runs, the one first in the series is reported, on every core as on one.
TEST(HostileDocumentGraphs, OfTwoDamagedPointsTheFirstIsReportedOnAnyNumberOfCores)
{
    // The two faults are of different kinds, a shape and a size, so the text of the error tells
    // which point was reported.
    const QByteArray bytes = editedDocument(documentOfPoints(9000), [&](plist_t, plist_t objects) {
        const std::vector<plist_t> points = recordsOfClass(objects, "DataPoint");
        ASSERT_EQ(points.size(), 9000u);
        plist_dict_set_item(points[4000], "plotShape", plist_new_uint(9));
        plist_dict_set_item(points[8500], "factor", plist_new_uint(1ULL << 40));
    });
    QStringList errors;
    // Repeated because the threads may finish in a different order from one round to the next.
    for (int round = 0; round < 3; ++round)
        errors.append(DocumentFile::read(bytes).error);
    {
        // In force until the closing brace; the result has to be the same as from the rounds
        // before it.
        const Parallel::OnThisThreadOnly oneCore;
        errors.append(DocumentFile::read(bytes).error);
    }
    for (const QString &error : errors)
        EXPECT_TRUE(error.contains(QStringLiteral("has the shape 9"))) << error.toStdString();
}

// Every point's name is one 200,000-character string: 800 MB of names from a 0.6 MB file.
TEST(HostileDocumentGraphs, ARecordValueSharedBeyondReasonIsRefused)
{
    const QByteArray bytes = editedDocument(documentOfPoints(2000), [&](plist_t, plist_t objects) {
        // The size before the append is the UID the new string will have.
        const uint64_t name = plist_array_get_size(objects);
        plist_array_append_item(objects, plist_new_string(std::string(200000, 'n').c_str()));
        // The points are collected before the first is changed. 2,000 points with 200,000
        // characters each make 400 million characters, at two bytes each in a QString.
        for (plist_t point : recordsOfClass(objects, "DataPoint"))
            plist_dict_set_item(point, "sample", plist_new_uid(name));
    });
    const DocumentReadResult read = DocumentFile::read(bytes);
    ASSERT_FALSE(read);
    EXPECT_TRUE(read.error.contains(QStringLiteral("refer to shared values so often")))
        << read.error.toStdString();
}

} // namespace
