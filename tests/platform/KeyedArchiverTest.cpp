// SPDX-License-Identifier: GPL-3.0-or-later
// The keyed archiver and unarchiver on their own: a small object graph written, read back by
// the unarchiver and by libplist as an independent reader, and damaged archives refused.
#include "platform/KeyedArchiver.h"
#include "platform/KeyedUnarchiver.h"
#include "platform/Parallel.h"

#include "TestSupport.h"

#include <QIODevice>

#include <plist/plist.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

/// A record of class "Sample" holding a name, a count, a flag, a real, data, a colour and,
/// twice, one shared string; the root is an array of two such records.
struct SmallGraph
{
    QByteArray bytes;
    KeyedArchiver::Uid shared = 0;
};

SmallGraph smallGraph()
{
    KeyedArchiver archiver;
    const auto name = archiver.key("name"), count = archiver.key("count"),
               flag = archiver.key("flag"), real = archiver.key("real"),
               first = archiver.key("first"), second = archiver.key("second"),
               colour = archiver.key("colour"), bytes = archiver.key("bytes");
    const auto seven = archiver.integer(-7), yes = archiver.boolean(true),
               half = archiver.real(0.5f);
    const auto sample = archiver.classUid({"Sample", "NSObject"});
    SmallGraph graph;
    graph.shared = archiver.addString(QStringLiteral("Basalt ü"));
    const auto data = archiver.addData(QByteArray("\0\1\2", 3));
    const auto red = archiver.addColor(Color::deviceRGB(1, 0, 0));
    const auto shared = graph.shared;
    const auto records =
        archiver.add(2, 0, [=](std::size_t item, KeyedArchiver::ObjectWriter &out) {
            out.beginRecord(sample);
            out.uid(name, item == 0 ? shared : KeyedArchiver::kNull);
            out.constant(count, seven);
            out.constant(flag, yes);
            out.constant(real, half);
            out.uid(first, shared);
            out.uid(second, shared);
            out.uid(colour, red);
            out.uid(bytes, data);
            out.endRecord();
        });
    archiver.setRootObject(archiver.addArray({records, records + 1}));
    graph.bytes = archiver.archivedData();
    return graph;
}

TEST(KeyedArchive, WhatTheArchiverWritesTheUnarchiverReadsBack)
{
    const SmallGraph graph = smallGraph();
    QString error;
    const auto archive = KeyedUnarchiver::open(graph.bytes, error);
    ASSERT_TRUE(archive) << error.toStdString();
    const auto records = archive->array(archive->rootUid(), "root");
    ASSERT_EQ(records.size(), 2u);
    for (std::size_t i = 0; i < records.size(); ++i) {
        const auto record = archive->record(records[i], {"Sample"}, "sample");
        const auto nameUid = archive->uidValue(record.find("name"), "name");
        if (i == 0)
            EXPECT_EQ(archive->string(nameUid, "name"), QStringLiteral("Basalt ü"));
        else
            EXPECT_EQ(nameUid, KeyedUnarchiver::kNull);
        EXPECT_EQ(archive->integerValue(record.find("count"), "count"), -7);
        EXPECT_TRUE(archive->boolValue(record.find("flag"), "flag"));
        EXPECT_EQ(archive->realValue(record.find("real"), "real"), 0.5);
        EXPECT_EQ(archive->data(archive->uidValue(record.find("bytes"), "bytes"), "bytes"),
                  QByteArray("\0\1\2", 3));
        EXPECT_EQ(archive->color(archive->uidValue(record.find("colour"), "colour"), "colour"),
                  Color::deviceRGB(1, 0, 0));
        // One string, stored once, referred to from both keys of both records.
        EXPECT_EQ(archive->uidValue(record.find("first"), "first"), graph.shared);
        EXPECT_EQ(archive->uidValue(record.find("second"), "second"), graph.shared);
        EXPECT_FALSE(record.find("absent"));
        EXPECT_EQ(archive->integerValue(record.find("absent"), "absent"), 0);
    }
    EXPECT_THROW(archive->record(records[0], {"Other"}, "sample"), KeyedUnarchiver::Error);
    EXPECT_THROW(archive->string(records[0], "not a string"), KeyedUnarchiver::Error);
    EXPECT_THROW(archive->object(KeyedUnarchiver::Uid(archive->objectCount())),
                 KeyedUnarchiver::Error);
}

// Reading records of one kind with a memo of the one before gives what reading each alone
// gives, whatever changed between them: keys at other places, unknown or doubled keys, other
// values, more keys than the memo keeps.
TEST(KeyedArchive, RecordsReadWithAMemoReadAsEachAlone)
{
    KeyedArchiver archiver;
    std::vector<KeyedArchiver::Constant> keys;
    for (int k = 0; k < 40; ++k)
        keys.push_back(archiver.key("key" + std::to_string(k)));
    const KeyedArchiver::Constant values[] = {archiver.integer(1), archiver.integer(2),
                                              archiver.boolean(true), archiver.real(0.5f)};
    const auto cls = archiver.classUid({"Sample", "NSObject"});
    const auto text = archiver.addString(QStringLiteral("text"));
    // Each record: its keys by number, and which value each takes (4 for the string's UID).
    const std::vector<std::vector<std::pair<int, int>>> records = {
        {{0, 0}, {1, 2}, {2, 4}},
        {{0, 0}, {1, 2}, {2, 4}},
        {{0, 1}, {1, 2}, {2, 0}},
        {{0, 1}, {1, 3}, {2, 4}},
        {{1, 2}, {0, 0}, {2, 4}},
        {{0, 1}, {1, 3}, {2, 0}},
        {{7, 0}, {1, 2}, {2, 4}},
        {{0, 1}, {0, 0}, {2, 4}},
        {{2, 4}},
        {},
        {{0, 0}, {1, 2}, {2, 4}, {3, 1}},
    };
    std::vector<std::pair<int, int>> wide;
    for (int k = 0; k < 40; ++k)
        wide.emplace_back(k, k % 5);
    std::vector<std::vector<std::pair<int, int>>> all = records;
    all.push_back(wide);
    std::vector<std::pair<int, int>> shuffled(wide.rbegin(), wide.rend());
    all.push_back(shuffled);
    all.push_back(wide);
    const auto first = archiver.add(all.size(), 0, [&](std::size_t i, auto &out) {
        out.beginRecord(cls);
        for (const auto &[key, value] : all[i]) {
            if (value == 4)
                out.uid(keys[std::size_t(key)], text);
            else
                out.constant(keys[std::size_t(key)], values[value]);
        }
        out.endRecord();
    });
    archiver.setRootObject(first);
    const QByteArray bytes = archiver.archivedData();
    QString error;
    const auto archive = KeyedUnarchiver::open(bytes, error);
    ASSERT_TRUE(archive) << error.toStdString();

    // Asked for a few names, and for many, in an order of their own.
    std::vector<std::string> names = {"key1", "key0", "key2", "key3", "key9"};
    for (int k = 39; k >= 0; --k)
        names.push_back("key" + std::to_string(k));
    for (const std::size_t asked : {std::size_t(5), names.size()}) {
        std::vector<std::string_view> views(names.begin(), names.begin() + std::ptrdiff_t(asked));
        KeyedUnarchiver::RecordMemo memo, kept;
        // Updated from one record to the next: what it leaves must be what the last one had.
        std::vector<std::optional<KeyedUnarchiver::Value>> updated(asked), before(asked);
        // Forwards, then backwards with the same memo; the first two records are the same.
        for (int pass = 0; pass < 2; ++pass)
            for (std::size_t n = 0; n < all.size(); ++n) {
                const std::size_t i = pass == 0 ? n : all.size() - 1 - n;
                const auto record = archive->recordAt(first + KeyedArchiver::Uid(i), "record");
                std::vector<std::optional<KeyedUnarchiver::Value>> alone(asked), remembered(asked);
                record.find(views.data(), asked, alone.data());
                record.find(views.data(), asked, remembered.data(), memo);
                std::uint32_t same = 0;
                record.update(views.data(), asked, updated.data(), kept, same);
                for (std::size_t k = 0; k < asked; ++k) {
                    SCOPED_TRACE("record " + std::to_string(i) + ", " + names[k]);
                    for (const auto *read : {&remembered, &updated}) {
                        const std::optional<KeyedUnarchiver::Value> &got = (*read)[k];
                        ASSERT_EQ(alone[k].has_value(), got.has_value());
                        if (!alone[k])
                            continue;
                        EXPECT_EQ(alone[k]->type, got->type);
                        EXPECT_EQ(alone[k]->index, got->index);
                        EXPECT_EQ(alone[k]->payload, got->payload);
                        EXPECT_EQ(alone[k]->scalar, got->scalar);
                    }
                    if (k < 32 && (same >> k & 1)) {
                        ASSERT_EQ(before[k].has_value(), alone[k].has_value());
                        if (alone[k]) {
                            EXPECT_EQ(before[k]->index, alone[k]->index);
                        }
                    }
                }
                before = alone;
            }
    }
}

// An archive of many parts, more than are made and written out at once, reads back object by
// object, and is the same bytes whether its parts are made on every core or on one.
TEST(KeyedArchive, ManyPartsWrittenInBatchesReadBackTheSameOnAnyNumberOfCores)
{
    constexpr std::size_t kCount = 300'000;
    const auto archive = [] {
        KeyedArchiver archiver;
        const auto key = archiver.key("name");
        const auto cls = archiver.classUid({"Sample", "NSObject"});
        // Strings of growing length, then records each naming one of them.
        const auto strings = archiver.add(kCount, 0, [](std::size_t i, auto &out) {
            out.asciiString(std::string(1 + i % 97, char('a' + i % 26)) + std::to_string(i));
        });
        const auto records = archiver.add(kCount, 0, [=](std::size_t i, auto &out) {
            out.beginRecord(cls);
            out.uid(key, strings + KeyedArchiver::Uid(kCount - 1 - i));
            out.endRecord();
        });
        archiver.setRootObject(records);
        return archiver.archivedData();
    };
    const QByteArray bytes = archive();
    QByteArray alone;
    {
        const Parallel::OnThisThreadOnly oneCore;
        alone = archive();
    }
    EXPECT_TRUE(bytes == alone);

    QString error;
    const auto read = KeyedUnarchiver::open(bytes, error);
    ASSERT_TRUE(read) << error.toStdString();
    const KeyedUnarchiver::Uid records = read->rootUid();
    for (std::size_t i = 0; i < kCount; i += 7) {
        const auto record = read->recordAt(records + KeyedUnarchiver::Uid(i), "record");
        const std::size_t s = kCount - 1 - i;
        const std::optional<std::string_view> text =
            read->asciiString(read->uidValue(record.find("name"), "name"), "name");
        ASSERT_TRUE(text);
        ASSERT_EQ(*text, std::string(1 + s % 97, char('a' + s % 26)) + std::to_string(s)) << i;
    }
}

/// Takes the first limit bytes written to it, then refuses every write, counting them.
class DeviceFullAfter : public QIODevice
{
public:
    explicit DeviceFullAfter(qint64 limit) : m_limit(limit) { open(QIODevice::WriteOnly); }
    QByteArray taken;
    int refused = 0;

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 size) override
    {
        if (taken.size() + size > m_limit) {
            ++refused;
            setErrorString(QStringLiteral("no space left"));
            return -1;
        }
        taken.append(data, size);
        return size;
    }

private:
    qint64 m_limit;
};

// The archive goes to the device while its later parts are still made: the bytes the device
// takes are the archive's, and a write that fails (in the head, among the parts or in the
// table) fails the whole with the device's error, and nothing more is written after it.
TEST(KeyedArchive, AWriteThatFailsAnywhereStopsTheArchiveWithTheDevicesError)
{
    constexpr std::size_t kCount = 150'000;
    const auto fill = [](KeyedArchiver &archiver) {
        const auto key = archiver.key("name");
        const auto cls = archiver.classUid({"Sample", "NSObject"});
        const auto strings = archiver.add(kCount, 0, [](std::size_t i, auto &out) {
            out.asciiString("s" + std::to_string(i * 7919 % kCount));
        });
        const auto records = archiver.add(kCount, 0, [=](std::size_t i, auto &out) {
            out.beginRecord(cls);
            out.uid(key, strings + KeyedArchiver::Uid(i));
            out.endRecord();
        });
        archiver.setRootObject(records);
    };
    KeyedArchiver whole;
    fill(whole);
    const QByteArray bytes = whole.archivedData();
    for (const bool oneCore : {false, true}) {
        std::optional<Parallel::OnThisThreadOnly> alone;
        if (oneCore)
            alone.emplace();
        {
            KeyedArchiver archiver;
            fill(archiver);
            DeviceFullAfter device(bytes.size());
            QString error;
            EXPECT_TRUE(archiver.writeTo(device, &error)) << error.toStdString();
            EXPECT_TRUE(device.taken == bytes);
        }
        for (const qint64 limit : {qint64(100), bytes.size() / 3, bytes.size() * 2 / 3,
                                   bytes.size() - 40, bytes.size() - 1}) {
            KeyedArchiver archiver;
            fill(archiver);
            DeviceFullAfter device(limit);
            QString error;
            EXPECT_FALSE(archiver.writeTo(device, &error)) << limit;
            EXPECT_EQ(error, QStringLiteral("no space left"));
            EXPECT_EQ(device.refused, 1) << limit;
            EXPECT_TRUE(bytes.startsWith(device.taken)) << limit;
        }
    }
}

// An array of more elements than one core reads at a time reads back whole and in order, on
// every core and on one.
TEST(KeyedArchive, LargeArrayReadsBackInOrderOnAnyNumberOfCores)
{
    constexpr std::size_t kCount = 150'000;
    KeyedArchiver archiver;
    const auto strings = archiver.add(
        kCount, 0, [](std::size_t i, auto &out) { out.asciiString(std::to_string(i)); });
    std::vector<KeyedArchiver::Uid> elements(kCount);
    for (std::size_t i = 0; i < kCount; ++i)
        elements[i] = strings + KeyedArchiver::Uid((i * 7919) % kCount);
    archiver.setRootObject(archiver.addArray(elements));
    const QByteArray bytes = archiver.archivedData();
    QString error;
    const auto read = KeyedUnarchiver::open(bytes, error);
    ASSERT_TRUE(read) << error.toStdString();
    const std::vector<KeyedUnarchiver::Uid> many = read->array(read->rootUid(), "root");
    std::vector<KeyedUnarchiver::Uid> one;
    {
        const Parallel::OnThisThreadOnly oneCore;
        one = read->array(read->rootUid(), "root");
    }
    ASSERT_EQ(many.size(), kCount);
    EXPECT_TRUE(many == one);
    for (std::size_t i = 0; i < kCount; ++i)
        ASSERT_EQ(many[i], elements[i]) << i;
}

TEST(KeyedArchive, AnIndependentReaderSeesTheKeyedArchiveGraph)
{
    const SmallGraph graph = smallGraph();
    plist_t root = nullptr;
    plist_from_bin(graph.bytes.constData(), uint32_t(graph.bytes.size()), &root);
    ASSERT_NE(root, nullptr);
    char *archiver = nullptr;
    plist_get_string_val(plist_dict_get_item(root, "$archiver"), &archiver);
    ASSERT_NE(archiver, nullptr);
    EXPECT_STREQ(archiver, "NSKeyedArchiver");
    std::free(archiver);
    uint64_t version = 0;
    plist_get_uint_val(plist_dict_get_item(root, "$version"), &version);
    EXPECT_EQ(version, 100000u);

    plist_t objects = plist_dict_get_item(root, "$objects");
    char *null = nullptr;
    plist_get_string_val(plist_array_get_item(objects, 0), &null);
    ASSERT_NE(null, nullptr);
    EXPECT_STREQ(null, "$null");
    std::free(null);

    uint64_t rootUid = 0;
    plist_get_uid_val(plist_dict_get_item(plist_dict_get_item(root, "$top"), "root"), &rootUid);
    plist_t array = plist_array_get_item(objects, uint32_t(rootUid));
    ASSERT_EQ(plist_get_node_type(array), PLIST_DICT);
    plist_t elements = plist_dict_get_item(array, "NS.objects");
    ASSERT_EQ(plist_array_get_size(elements), 2u);
    uint64_t firstUid = 0;
    plist_get_uid_val(plist_array_get_item(elements, 0), &firstUid);
    plist_t sample = plist_array_get_item(objects, uint32_t(firstUid));
    uint64_t classUid = 0;
    plist_get_uid_val(plist_dict_get_item(sample, "$class"), &classUid);
    char *className = nullptr;
    plist_get_string_val(
        plist_dict_get_item(plist_array_get_item(objects, uint32_t(classUid)), "$classname"),
        &className);
    ASSERT_NE(className, nullptr);
    EXPECT_STREQ(className, "Sample");
    std::free(className);
    uint64_t sharedUid = 0;
    plist_get_uid_val(plist_dict_get_item(sample, "first"), &sharedUid);
    EXPECT_EQ(sharedUid, graph.shared);
    // libplist 2.2 hands every integer over as its 64 bits.
    uint64_t count = 0;
    plist_get_uint_val(plist_dict_get_item(sample, "count"), &count);
    EXPECT_EQ(int64_t(count), -7);
    plist_free(root);
}

struct DamageCase
{
    const char *name;
    QByteArray (*damage)(QByteArray bytes);
};

class DamagedArchive : public testing::TestWithParam<DamageCase>
{
};

// A damaged archive is refused when opened or when the damaged part is read, never read wrong.
TEST_P(DamagedArchive, IsRefusedWithAMessage)
{
    const QByteArray bytes = GetParam().damage(smallGraph().bytes);
    QString error;
    std::unique_ptr<KeyedUnarchiver> archive;
    try {
        archive = KeyedUnarchiver::open(bytes, error);
        if (!archive) {
            EXPECT_FALSE(error.isEmpty());
            return;
        }
        for (const auto uid : archive->array(archive->rootUid(), "root")) {
            const auto record = archive->record(uid, {"Sample"}, "sample");
            archive->string(archive->uidValue(record.find("name"), "name"), "name");
            archive->integerValue(record.find("count"), "count");
        }
        ADD_FAILURE() << "the damaged archive was read";
    } catch (const KeyedUnarchiver::Error &e) {
        EXPECT_FALSE(e.message.isEmpty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    KeyedArchive, DamagedArchive,
    testing::ValuesIn(std::vector<DamageCase>{
        DamageCase{"Empty", [](QByteArray) { return QByteArray(); }},
        DamageCase{"NotAPropertyList", [](QByteArray b) { return b.replace(0, 8, "bplist99"); }},
        DamageCase{"TruncatedTrailer", [](QByteArray b) { return b.left(b.size() - 5); }},
        DamageCase{"HalfTheFile", [](QByteArray b) { return b.left(b.size() / 2); }},
        DamageCase{"OffsetTableBeyondTheEnd",
                   [](QByteArray b) {
                       // The trailer's last eight bytes: where the offset table begins.
                       for (int i = 1; i <= 8; ++i)
                           b[b.size() - i] = char(0x7f);
                       return b;
                   }},
        DamageCase{"ObjectCountTooLarge",
                   [](QByteArray b) {
                       // The trailer's number of objects, eight bytes before the top object.
                       for (int i = 17; i <= 24; ++i)
                           b[b.size() - i] = char(0x7f);
                       return b;
                   }}}),
    TestSupport::CaseName());

} // namespace
