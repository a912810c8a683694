// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Color.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

/// Reads a keyed archive (the "NSKeyedArchiver" object graph) from a binary property list
/// without building a tree: every value is read in place from the bytes, which stay owned by
/// the caller. Everything is checked as it is read: the trailer and offset table, every
/// object's bounds and counts, every reference and UID, every value's kind. What is wrong
/// is reported by throwing KeyedUnarchiver::Error, whose message names the object and the
/// fault. Reading is const and may run on many threads at once. What it decodes (strings, data,
/// arrays) is counted: an archive that decodes to far more than its size, as one does whose
/// records expand a shared value each anew, is refused.
class KeyedUnarchiver
{
public:
    using Uid = std::uint32_t;
    static constexpr Uid kNull = 0;

    struct Error
    {
        QString message;
    };

    enum class Type : std::uint8_t
    {
        Null,
        Boolean,
        Integer,
        Real,
        Date,
        Data,
        AsciiString,
        Utf16String,
        Uid,
        Array,
        Set,
        Dictionary
    };

    /// One property-list value in the file.
    struct Value
    {
        Type type = Type::Null;
        std::uint64_t index = 0;  // its object number
        std::uint64_t count = 0;  // bytes, characters or entries
        std::size_t payload = 0;  // where its bytes or references begin
        std::uint64_t scalar = 0; // integer bits, real bits, boolean or UID
        int scalarSize = 0;
    };

    struct RecordMemo;

    /// One archived object that is a record: a dictionary with a $class.
    class Record
    {
    public:
        Uid uid() const { return m_uid; }
        std::uint64_t count() const { return m_value.count; }
        /// The value under key, or nothing when the key is absent.
        std::optional<Value> find(std::string_view key) const;
        /// Finds many keys in one pass: refs[i] is names[i]'s value, nothing when absent.
        void find(const std::string_view *names, std::size_t count,
                  std::optional<Value> *values) const;
        /// The same, told what the last record of this kind (read with memo) held: its keys
        /// and values at places where this one has the same objects are not read again.
        void find(const std::string_view *names, std::size_t count, std::optional<Value> *values,
                  RecordMemo &memo) const;
        /// The same, for a caller that keeps values from one record to the next: values holds
        /// what the last record read with memo gave, and only the names whose value is another
        /// object are read again. Bit i of same (for the first 32 names) tells that names[i]
        /// has the last record's value, or is absent again.
        void update(const std::string_view *names, std::size_t count, std::optional<Value> *values,
                    RecordMemo &memo, std::uint32_t &same) const;

    private:
        friend class KeyedUnarchiver;
        const KeyedUnarchiver *m_archive = nullptr;
        Uid m_uid = 0;
        Value m_value;
    };

    /// What the records of one kind have in common, learnt from the last one read: the key at
    /// each place and the name it is, and the value at each place. The records of a million
    /// points name the same interned keys and mostly the same interned values, so the next
    /// record looks at none of those again. One memo a thread and a kind of record.
    struct RecordMemo
    {
        static constexpr std::size_t kPlaces = 32;
        const std::string_view *names = nullptr; // what match is an index into
        std::size_t count = 0;
        std::uint32_t keysKnown = 0; // a bit a place
        std::uint32_t valuesKnown = 0;
        std::uint64_t keyRef[kPlaces];
        std::uint32_t match[kPlaces]; // count for none of the names
        std::uint64_t valueRef[kPlaces];
        Value value[kPlaces];
        // The last record's key references as they lie in the file, when it had at most
        // kPlaces keys; and at each place, the name whose value it gave (count for none).
        std::uint64_t entries = 0;
        bool keysAsBytes = false;
        unsigned char keyBytes[kPlaces * 8];
        std::uint32_t gives[kPlaces];
        // The values update filled last, which it may leave as they are.
        const std::optional<Value> *updated = nullptr;
    };

    /// Nothing, with error set, when data is no keyed archive.
    static std::unique_ptr<KeyedUnarchiver> open(QByteArrayView data, QString &error);

    Uid rootUid() const { return m_root; }
    std::size_t objectCount() const { return m_objectCount; }

    Value value(std::uint64_t index) const;
    /// The value archived as object uid.
    Value object(Uid uid) const;
    /// Reference i of an array, or key i (values follow the keys) of a dictionary.
    std::uint64_t reference(const Value &container, std::uint64_t i) const;

    /// The class name of a record's $class.
    QString className(Uid classUid) const;
    /// The record at uid, whose class must be one of classNames.
    Record record(Uid uid, std::initializer_list<std::string_view> classNames,
                  const char *what) const;
    /// The dictionary at uid as a record, its class not yet checked.
    Record recordAt(Uid uid, const char *what) const;
    /// The $class UID of the record at uid, without checking its class.
    Uid classOf(Uid uid) const;

    // Values of a record's keys. An absent key reads as the empty value (0, false, 0.0, $null).
    Uid uidValue(const std::optional<Value> &value, const char *key) const;
    std::int64_t integerValue(const std::optional<Value> &value, const char *key) const;
    bool boolValue(const std::optional<Value> &value, const char *key) const;
    double realValue(const std::optional<Value> &value, const char *key) const;
    /// An inline string.
    QString stringValue(const std::optional<Value> &value, const char *key) const;
    QByteArray dataValue(const std::optional<Value> &value, const char *key) const;
    /// An inline array of UIDs.
    std::vector<Uid> uidArrayValue(const std::optional<Value> &value, const char *key) const;

    /// A string object, or a null string for $null.
    QString string(Uid uid, const char *what) const;
    /// A string object's bytes when it is ASCII (for numbers written as text), else nothing.
    std::optional<std::string_view> asciiString(Uid uid, const char *what) const;
    /// A data object, or empty for $null.
    QByteArray data(Uid uid, const char *what) const;
    /// The elements of an NSArray record, or none for $null.
    std::vector<Uid> array(Uid uid, const char *what) const;
    /// The NS.objects of an NSArray record, checked to be an array; nothing for $null or none.
    /// Records that share their elements give values of one payload: read them once.
    std::optional<Value> arrayContents(Uid uid, const char *what) const;
    /// A colour record, or no colour for $null.
    Color color(Uid uid, const char *what) const;

    [[noreturn]] static void fail(const QString &message);

    /// Counts bytes about to be decoded, or memory a caller is about to take for what it read
    /// (one object per record, say); fails once the archive decodes to far more than the file,
    /// as one whose records share a value do when each expands it anew.
    void charge(std::uint64_t bytes) const;

private:
    KeyedUnarchiver() = default;
    std::uint64_t readUnsigned(std::size_t at, int size) const;
    std::uint64_t offsetOf(std::uint64_t index) const;
    bool keyEquals(std::uint64_t keyRef, std::string_view name) const;
    /// Reads the value at place e of a record, whose reference is valueRef, into out, and
    /// learns it into memo.
    void placeValue(const Value &record, std::uint64_t e, std::uint64_t valueRef, RecordMemo &memo,
                    std::optional<Value> &out) const;
    /// Which of names the key at keyRef is (count for none), trying names[next] first.
    std::size_t matchKey(std::uint64_t keyRef, const std::string_view *names, std::size_t count,
                         std::size_t next, Uid record) const;

    const unsigned char *m_data = nullptr;
    std::size_t m_size = 0;
    std::size_t m_tableOffset = 0;
    std::uint64_t m_objects = 0; // property-list objects
    int m_offsetSize = 0;
    int m_refSize = 0;
    Value m_objectsArray;
    std::size_t m_objectCount = 0; // archived objects
    Uid m_root = 0;
    // Every thread counts into it while all read the members above at every value: last, and
    // on 128 bytes of its own (the object's size rounds up to them), as the processor fetches
    // cache lines in pairs.
    alignas(128) mutable std::atomic<std::uint64_t> m_decoded{0};
};
static_assert(sizeof(KeyedUnarchiver) % 128 == 0);
