// SPDX-License-Identifier: GPL-3.0-or-later
#include "KeyedUnarchiver.h"

#include "Parallel.h"

#include <QtEndian>

#include <charconv>
#include <cmath>
#include <cstring>
#include <mutex>

namespace {

// The file's last 32 bytes are the trailer; open reads the two widths, the object count, the top
// object's number and the offset table's place from it before anything else can be found.
constexpr std::size_t kTrailerSize = 32;

// Names an object by its number in the property list's offset table. That is not its UID: messages
// about a UID say "archived object" instead, since the two numberings differ.
QString objectName(std::uint64_t index)
{
    return QStringLiteral("object %1").arg(index);
}

// The words carry their article so that they fit straight into messages of the form "%1 is %2, not
// ...". Both string encodings read the same, as the difference means nothing to the user.
const char *typeName(KeyedUnarchiver::Type type)
{
    using T = KeyedUnarchiver::Type;
    switch (type) {
    case T::Null:
        return "a null";
    case T::Boolean:
        return "a boolean";
    case T::Integer:
        return "an integer";
    case T::Real:
        return "a real number";
    case T::Date:
        return "a date";
    case T::Data:
        return "data";
    case T::AsciiString:
    case T::Utf16String:
        return "a string";
    case T::Uid:
        return "a UID";
    case T::Array:
        return "an array";
    case T::Set:
        return "a set";
    case T::Dictionary:
        return "a dictionary";
    }
    // Reached only by a value outside the listed types; without it such a value would run off the
    // end of the function.
    return "a value";
}

// The failures of the reads done tens of millions of times a document, out of their way.
[[noreturn, gnu::cold, gnu::noinline]] void failNoObject(std::uint64_t index, std::uint64_t objects)
{
    KeyedUnarchiver::fail(
        QStringLiteral("a reference to %1, which does not exist (the file has %2)")
            .arg(objectName(index))
            .arg(objects));
}

[[noreturn, gnu::cold, gnu::noinline]] void failOutside(std::uint64_t index)
{
    KeyedUnarchiver::fail(
        QStringLiteral("%1 lies outside the file (truncated or damaged)").arg(objectName(index)));
}

[[noreturn, gnu::cold, gnu::noinline]] void failTruncated(std::uint64_t index)
{
    KeyedUnarchiver::fail(QStringLiteral("%1 runs past the end of its data (truncated or damaged)")
                              .arg(objectName(index)));
}

[[noreturn, gnu::cold, gnu::noinline]] void failLength(std::uint64_t index)
{
    KeyedUnarchiver::fail(QStringLiteral("%1 has a damaged length").arg(objectName(index)));
}

[[noreturn, gnu::cold, gnu::noinline]] void failClaims(std::uint64_t index, std::uint64_t n)
{
    KeyedUnarchiver::fail(QStringLiteral("%1 claims %2 entries, more than the file holds")
                              .arg(objectName(index))
                              .arg(n));
}

[[noreturn, gnu::cold, gnu::noinline]] void failRefersTo(std::uint64_t container, std::uint64_t ref)
{
    KeyedUnarchiver::fail(QStringLiteral("%1 refers to %2, which does not exist")
                              .arg(objectName(container), objectName(ref)));
}

/// A message of the form "%1 is ..." about the object at index.
[[noreturn, gnu::cold, gnu::noinline]] void failObject(std::uint64_t index, const char *message)
{
    KeyedUnarchiver::fail(QString::fromLatin1(message).arg(objectName(index)));
}

[[noreturn, gnu::cold, gnu::noinline]] void failNoArchivedObject(std::uint64_t uid,
                                                                 std::size_t count)
{
    KeyedUnarchiver::fail(QStringLiteral("a reference to archived object %1, which does not exist "
                                         "(the archive has %2)")
                              .arg(uid)
                              .arg(count));
}

// Tells apart the two reasons uidValue refuses a value: it is no UID at all, or it is a UID at or
// past the archive's object count. The caller has already found that one of them holds.
[[noreturn, gnu::cold, gnu::noinline]] void failUidValue(const KeyedUnarchiver::Value &v,
                                                         const char *key, std::size_t count)
{
    if (v.type != KeyedUnarchiver::Type::Uid)
        KeyedUnarchiver::fail(QStringLiteral("\"%1\" of %2 is %3, not an object reference")
                                  .arg(QLatin1String(key), objectName(v.index))
                                  .arg(typeName(v.type)));
    KeyedUnarchiver::fail(QStringLiteral("\"%1\" refers to archived object %2, which does not "
                                         "exist (the archive has %3)")
                              .arg(QLatin1String(key))
                              .arg(v.scalar)
                              .arg(count));
}

} // namespace

// The one way the reading methods report damage. It throws, so code after a call may rely on the
// checked condition; open turns the Error into its error text, and uidArrayValue holds it back
// until its parts are done.
void KeyedUnarchiver::fail(const QString &message)
{
    throw Error{message};
}

// Reads size bytes as a big-endian unsigned number; bytes 01 02 03 give 0x010203, or 66051. It
// checks nothing, so callers must have shown that the bytes lie within the file and that size is
// at most 8, the most the result can hold.
[[gnu::always_inline]] inline std::uint64_t KeyedUnarchiver::readUnsigned(std::size_t at,
                                                                          int size) const
{
    // Tens of millions of references and offsets a document: the usual widths without a loop.
    const unsigned char *p = m_data + at;
    switch (size) {
    case 1:
        return p[0];
    case 2:
        return std::uint64_t(p[0]) << 8 | p[1];
    case 3:
        return std::uint64_t(p[0]) << 16 | std::uint64_t(p[1]) << 8 | p[2];
    case 4: {
        // Copied rather than read through a cast pointer, because numbers in the file need not be
        // aligned.
        std::uint32_t v;
        std::memcpy(&v, p, 4);
        return qFromBigEndian(v);
    }
    case 8: {
        std::uint64_t v;
        std::memcpy(&v, p, 8);
        return qFromBigEndian(v);
    }
    // Widths of 5 to 7 bytes are legal for offsets and references, since open accepts 1 to 8 for
    // both.
    default: {
        std::uint64_t v = 0;
        for (int i = 0; i < size; ++i)
            v = v << 8 | p[i];
        return v;
    }
    }
}

// Turns an object number into the place of its marker byte. The result lies at or after the 8-byte
// header and before the offset table, so callers may read the marker without a further check, and
// the table's offset less the place just after the marker cannot go below zero.
[[gnu::always_inline]] inline std::uint64_t KeyedUnarchiver::offsetOf(std::uint64_t index) const
{
    if (index >= m_objects) [[unlikely]]
        failNoObject(index, m_objects);
    // This read stays inside the file because open has checked that the table has room for
    // m_objects entries before the trailer.
    const std::uint64_t offset =
        readUnsigned(m_tableOffset + std::size_t(index) * std::size_t(m_offsetSize), m_offsetSize);
    if (offset < 8 || offset >= m_tableOffset) [[unlikely]]
        failOutside(index);
    return offset;
}

// Decodes the object at index without copying its contents: numbers and UIDs end up in scalar,
// while strings, data and containers get a count and the place of their first byte. The marker's
// high four bits choose the kind and its low four bits give a size or count. Children of a
// container are not looked at here; reference checks them when they are followed.
KeyedUnarchiver::Value KeyedUnarchiver::value(std::uint64_t index) const
{
    std::size_t at = std::size_t(offsetOf(index));
    // Objects end where the offset table begins, so this is the limit for the checks below. As at
    // never passes end, end - at does not wrap round.
    const std::size_t end = m_tableOffset;
    const auto truncated = [&]() { failTruncated(index); };
    const std::uint8_t marker = m_data[at++];
    const int high = marker >> 4, low = marker & 0x0f;
    Value v;
    v.index = index;
    // Containers and strings give their count in the marker, or in an integer after it.
    const auto count = [&]() -> std::uint64_t {
        // A low half of 15 means that an integer object with the real count follows. Marker 0x53
        // is a string of 3 characters, while 0x5F 0x10 0x14 is one of 20: 0x10 announces a
        // one-byte integer and 0x14 is its value.
        if (low != 0x0f)
            return std::uint64_t(low);
        if (at >= end)
            truncated();
        const std::uint8_t intMarker = m_data[at++];
        if ((intMarker >> 4) != 0x1 || (intMarker & 0x0f) > 3) [[unlikely]]
            failLength(index);
        const int size = 1 << (intMarker & 0x0f);
        if (end - at < std::size_t(size))
            truncated();
        const std::uint64_t n = readUnsigned(at, size);
        at += std::size_t(size);
        return n;
    };
    // Its argument count() is evaluated before the body runs, and moves at past a separate length,
    // so at is then the first byte of the contents.
    const auto payload = [&](std::uint64_t n, std::uint64_t unit) {
        // Counts are checked against the bytes there are before anything is made of them.
        std::uint64_t bytes = 0;
        // The multiplication is checked for overflow because n may be any 64-bit number from the
        // file; a wrapped product could look small enough to fit.
        if (__builtin_mul_overflow(n, unit, &bytes) || bytes > end - at) [[unlikely]]
            failClaims(index, n);
        v.count = n;
        v.payload = at;
    };
    switch (high) {
    case 0x0:
        if (marker == 0x00)
            v.type = Type::Null;
        else if (marker == 0x08 || marker == 0x09) {
            v.type = Type::Boolean;
            // The scalar is 1 for true and 0 for false, which is what boolValue reads.
            v.scalar = marker == 0x09;
        } else
            failObject(index, "%1 has an unknown type");
        return v;
    case 0x1:
    case 0x2:
    case 0x3: {
        if (high == 0x1 && low > 3)
            failObject(index, "%1 is an integer wider than 64 bits");
        if (high == 0x2 && low != 2 && low != 3)
            failObject(index, "%1 is a real number of an unknown size");
        if (high == 0x3 && marker != 0x33)
            failObject(index, "%1 has an unknown type");
        v.type = high == 0x1 ? Type::Integer : high == 0x2 ? Type::Real : Type::Date;
        // The low half is the power of two of the size, so 0x12 is followed by a 4-byte integer
        // and 0x23 by an 8-byte real. The checks above keep low at 3 or less, hence the size at 8
        // or less.
        const int size = 1 << low;
        if (end - at < std::size_t(size))
            truncated();
        // For reals and dates this holds the raw bits, not a numeric value; realValue uses
        // scalarSize to turn a real's bits into a float or a double.
        v.scalar = readUnsigned(at, size);
        v.scalarSize = size;
        v.payload = at;
        return v;
    }
    case 0x4:
        v.type = Type::Data;
        payload(count(), 1);
        return v;
    case 0x5:
        v.type = Type::AsciiString;
        payload(count(), 1);
        return v;
    case 0x6:
        v.type = Type::Utf16String;
        payload(count(), 2);
        return v;
    case 0x8: {
        v.type = Type::Uid;
        // A UID's size is stored less one, unlike the power of two of an integer: marker 0x80 has
        // one byte after it and 0x81 has two.
        const int size = low + 1;
        if (size > 4)
            failObject(index, "%1 is a UID wider than 32 bits");
        if (end - at < std::size_t(size))
            truncated();
        v.scalar = readUnsigned(at, size);
        return v;
    }
    case 0xA:
        v.type = Type::Array;
        payload(count(), std::uint64_t(m_refSize));
        return v;
    case 0xC:
        v.type = Type::Set;
        payload(count(), std::uint64_t(m_refSize));
        return v;
    case 0xD:
        v.type = Type::Dictionary;
        // A dictionary entry takes two references. They are not interleaved: all key references
        // come first and then all value references, so the value of entry e is reference count +
        // e.
        payload(count(), 2 * std::uint64_t(m_refSize));
        return v;
    default:
        failObject(index, "%1 has an unknown type");
    }
}

// Returns the object number held at place i of a container, checked to exist. The caller keeps i
// below the container's count, or below twice the count for a dictionary; value has already
// checked that this many references fit.
[[gnu::always_inline]] inline std::uint64_t KeyedUnarchiver::reference(const Value &container,
                                                                       std::uint64_t i) const
{
    const std::uint64_t ref =
        readUnsigned(container.payload + std::size_t(i) * std::size_t(m_refSize), m_refSize);
    if (ref >= m_objects) [[unlikely]]
        failRefersTo(container.index, ref);
    return ref;
}

// Goes through two numberings: the UID is a place in the $objects array, and the reference found
// there is the number of a property list object. UID 3 may thus be object 57 of the file.
KeyedUnarchiver::Value KeyedUnarchiver::object(Uid uid) const
{
    if (uid >= m_objectCount) [[unlikely]]
        failNoArchivedObject(uid, m_objectCount);
    return value(reference(m_objectsArray, uid));
}

// Compares a key with an ASCII name in either encoding, so a key stored as UTF-16 still matches.
// Lengths are compared first, which also keeps the byte comparison inside the key's contents.
bool KeyedUnarchiver::keyEquals(std::uint64_t keyRef, std::string_view name) const
{
    const Value key = value(keyRef);
    if (key.type == Type::AsciiString)
        return key.count == name.size() &&
               std::memcmp(m_data + key.payload, name.data(), name.size()) == 0;
    if (key.type == Type::Utf16String) {
        if (key.count != name.size())
            return false;
        // The name's bytes are widened as unsigned, so that a char above 127 is not turned into a
        // negative number before the comparison.
        for (std::size_t i = 0; i < name.size(); ++i)
            if (readUnsigned(key.payload + 2 * i, 2) != std::uint8_t(name[i]))
                return false;
        return true;
    }
    fail(QStringLiteral("%1 has a key that is not a string").arg(objectName(keyRef)));
}

std::optional<KeyedUnarchiver::Value> KeyedUnarchiver::Record::find(std::string_view key) const
{
    std::optional<Value> found;
    find(&key, 1, &found);
    return found;
}

// Returns the place in names of the key at keyRef, or count when it is none of them. The type is
// checked here before keyEquals sees the key so that the message can name the record.
std::size_t KeyedUnarchiver::matchKey(std::uint64_t keyRef, const std::string_view *names,
                                      std::size_t count, std::size_t next, Uid record) const
{
    const Value key = value(keyRef);
    if (key.type != Type::AsciiString && key.type != Type::Utf16String)
        fail(QStringLiteral("archived object %1 has a key that is not a string").arg(record));
    // Keys usually come in the order asked for: try the next one first.
    if (next < count && keyEquals(keyRef, names[next]))
        return next;
    for (std::size_t i = 0; i < count; ++i)
        if (keyEquals(keyRef, names[i]))
            return i;
    return count;
}

// Walks the record once and fills in the value for the names it meets; names the record lacks stay
// empty. Only values that were asked for are decoded, so damage in others goes unnoticed here.
void KeyedUnarchiver::Record::find(const std::string_view *names, std::size_t count,
                                   std::optional<Value> *values) const
{
    const KeyedUnarchiver &a = *m_archive;
    for (std::size_t i = 0; i < count; ++i)
        values[i].reset();
    std::size_t next = 0;
    for (std::uint64_t e = 0; e < m_value.count; ++e) {
        const std::size_t match = a.matchKey(a.reference(m_value, e), names, count, next, m_uid);
        // The comparison with count must come first, as values has no element there. When a key
        // occurs twice the first one counts.
        if (match == count || values[match])
            continue;
        values[match] = a.value(a.reference(m_value, m_value.count + e));
        next = match + 1;
    }
}

// Gives the same values as the find without a memo, but reuses what the last record of the same
// kind showed. The memo recognises the names by their address, so the array must keep its contents
// while the memo is in use, and the memo must stay with one archive because it stores that file's
// object numbers.
void KeyedUnarchiver::Record::find(const std::string_view *names, std::size_t count,
                                   std::optional<Value> *values, RecordMemo &memo) const
{
    const KeyedUnarchiver &a = *m_archive;
    if (memo.names != names || memo.count != count) {
        memo.names = names;
        memo.count = count;
        // Clearing the bit masks is enough to forget the old matches and values, since the stored
        // entries are read only where their bit is set.
        memo.keysKnown = memo.valuesKnown = 0;
        memo.keysAsBytes = false;
    }
    // The values array is about to be overwritten, so update must not take it for the last
    // record's until this has finished.
    memo.updated = nullptr;
    for (std::size_t i = 0; i < count; ++i)
        values[i].reset();
    const std::uint64_t n = m_value.count;
    // The value at place e: the one there before when its object is the same.
    const auto valueAt = [&](std::uint64_t e, std::size_t match) {
        const std::uint64_t valueRef = a.reference(m_value, n + e);
        if (e < RecordMemo::kPlaces && (memo.valuesKnown >> e & 1) && memo.valueRef[e] == valueRef)
            values[match] = memo.value[e];
        else
            a.placeValue(m_value, e, valueRef, memo, values[match]);
    };
    // Records of a kind name the same key objects at the same places: then the references'
    // bytes are the last record's, and so is which name each place gives.
    const std::size_t keyBytes = std::size_t(n) * std::size_t(a.m_refSize);
    // Only the key half of the references is compared; the values may differ. The flag is set only
    // for records of at most kPlaces entries, so gives covers every entry here.
    if (memo.keysAsBytes && n == memo.entries &&
        std::memcmp(a.m_data + m_value.payload, memo.keyBytes, keyBytes) == 0) {
        for (std::uint64_t e = 0; e < n; ++e)
            if (memo.gives[e] != count)
                valueAt(e, memo.gives[e]);
        return;
    }
    // The loop below rewrites gives piece by piece. If it fails halfway, the old key bytes must
    // not be taken to describe the new contents.
    memo.keysAsBytes = false;
    std::size_t next = 0;
    // A value depends on its object number alone, and which name a key is on its number.
    for (std::uint64_t e = 0; e < n; ++e) {
        const std::uint64_t keyRef = a.reference(m_value, e);
        const bool place = e < RecordMemo::kPlaces;
        // Entries beyond the memo's places get no bit, so the test below fails for them and they
        // are matched afresh without touching the memo's arrays.
        const std::uint32_t bit = place ? std::uint32_t(1) << e : 0;
        std::size_t match;
        if ((memo.keysKnown & bit) && memo.keyRef[e] == keyRef) {
            match = memo.match[e];
        } else {
            match = a.matchKey(keyRef, names, count, next, m_uid);
            if (place) {
                memo.keyRef[e] = keyRef;
                memo.match[e] = std::uint32_t(match);
                memo.keysKnown |= bit;
            }
        }
        // A repeated key matches a name that already has its value and is recorded as giving
        // nothing, so the quick path above skips it too and the first one still counts.
        const bool gives = match != count && !values[match];
        if (place)
            memo.gives[e] = gives ? std::uint32_t(match) : std::uint32_t(count);
        if (!gives)
            continue;
        valueAt(e, match);
        next = match + 1;
    }
    if (n <= RecordMemo::kPlaces) {
        std::memcpy(memo.keyBytes, a.m_data + m_value.payload, keyBytes);
        memo.entries = n;
        memo.keysAsBytes = true;
    }
}

// Decodes the value object valueRef into out and remembers it for place e. The memo is written
// last, so a value that fails to decode is not remembered.
void KeyedUnarchiver::placeValue(const Value &record, std::uint64_t e, std::uint64_t valueRef,
                                 RecordMemo &memo, std::optional<Value> &out) const
{
    // Needed for update, which may assemble references from bytes without the check in reference.
    // Testing here lets the message name the record at fault.
    if (valueRef >= m_objects) [[unlikely]]
        failRefersTo(record.index, valueRef);
    const std::uint32_t bit = e < RecordMemo::kPlaces ? std::uint32_t(1) << e : 0;
    Value &v = out.emplace();
    // A UID where there was one is read here; all else as any value.
    bool read = false;
    // Records of a kind tend to hold a UID at the same place, so this is tried first where one was
    // seen. It is only a guess: when the marker, size or space does not fit, value decodes the
    // object and makes any complaint.
    if ((memo.valuesKnown & bit) && memo.value[e].type == Type::Uid) {
        const std::size_t at = std::size_t(offsetOf(valueRef));
        const std::uint8_t marker = m_data[at];
        const std::size_t size = std::size_t(marker & 0x0f) + 1;
        if ((marker >> 4) == 0x8 && size <= 4 && m_tableOffset - (at + 1) >= size) {
            v.type = Type::Uid;
            v.index = valueRef;
            v.scalar = readUnsigned(at + 1, int(size));
            read = true;
        }
    }
    if (!read)
        v = value(valueRef);
    if (bit) {
        memo.valueRef[e] = valueRef;
        memo.value[e] = v;
        memo.valuesKnown |= bit;
    }
}

// Like find with a memo, for a caller that keeps the same values array from record to record. Bit
// i of same is set when values[i] was left as it was, so work derived from it may be kept. If only
// names 0 and 2 changed, same is 0xFFFFFFFA. Names from 32 on have no bit, and the caller must not
// alter values between calls.
void KeyedUnarchiver::Record::update(const std::string_view *names, std::size_t count,
                                     std::optional<Value> *values, RecordMemo &memo,
                                     std::uint32_t &same) const
{
    const KeyedUnarchiver &a = *m_archive;
    const std::uint64_t n = m_value.count;
    // All of these must hold for values to contain the last record's answers under the same
    // layout; otherwise the full find below starts afresh.
    if (memo.updated == values && memo.names == names && memo.count == count && memo.keysAsBytes &&
        n == memo.entries &&
        std::memcmp(a.m_data + m_value.payload, memo.keyBytes,
                    std::size_t(n) * std::size_t(a.m_refSize)) == 0) {
        // The same keys at the same places: each name is given by the place it was before.
        memo.updated = nullptr;
        std::uint32_t changed = 0;
        // The value references follow the n key references, so this is where entry 0's value
        // reference begins.
        const unsigned char *refs = a.m_data + m_value.payload + std::size_t(n) * a.m_refSize;
        // A reference the same as the last record's was checked then; the others are read
        // and checked as any.
        const auto scan = [&]<int width>() {
            for (std::uint64_t e = 0; e < n; ++e) {
                const std::uint32_t match = memo.gives[e];
                if (match == count)
                    continue;
                std::uint64_t valueRef = 0;
                if constexpr (width == 0) {
                    valueRef = a.reference(m_value, n + e);
                } else {
                    const unsigned char *p = refs + e * std::uint64_t(width);
                    for (int b = 0; b < width; ++b)
                        valueRef = valueRef << 8 | p[b];
                }
                if ((memo.valuesKnown >> e & 1) && memo.valueRef[e] == valueRef)
                    continue;
                a.placeValue(m_value, e, valueRef, memo, values[match]);
                if (match < 32)
                    changed |= std::uint32_t(1) << match;
            }
        };
        switch (a.m_refSize) {
        case 1:
            scan.operator()<1>();
            break;
        case 2:
            scan.operator()<2>();
            break;
        case 3:
            scan.operator()<3>();
            break;
        case 4:
            scan.operator()<4>();
            break;
        default:
            scan.operator()<0>();
        }
        memo.updated = values;
        // A name that no entry gives counts as unchanged, since it was empty before and still is.
        same = ~changed;
        return;
    }
    find(names, count, values, memo);
    memo.updated = values;
    // After a full find nothing is known to be unchanged, so the caller must treat each name as
    // new.
    same = 0;
}

// Returns the UID of a record's class record without checking what that object is; className does
// that. Failing here means that the object is no dictionary or has no "$class".
KeyedUnarchiver::Uid KeyedUnarchiver::classOf(Uid uid) const
{
    const Value v = object(uid);
    if (v.type != Type::Dictionary)
        fail(QStringLiteral("archived object %1 is %2, not a record")
                 .arg(uid)
                 .arg(typeName(v.type)));
    Record r;
    r.m_archive = this;
    r.m_uid = uid;
    r.m_value = v;
    const std::optional<Value> cls = r.find("$class");
    if (!cls)
        fail(QStringLiteral("archived object %1 is a record without a class").arg(uid));
    return uidValue(cls, "$class");
}

QString KeyedUnarchiver::className(Uid classUid) const
{
    const Value v = object(classUid);
    if (v.type != Type::Dictionary)
        fail(QStringLiteral("archived object %1 is %2, not a class record")
                 .arg(classUid)
                 .arg(typeName(v.type)));
    Record r;
    r.m_archive = this;
    r.m_uid = classUid;
    r.m_value = v;
    const std::optional<Value> name = r.find("$classname");
    if (!name || (name->type != Type::AsciiString && name->type != Type::Utf16String))
        fail(QStringLiteral("archived object %1 is not a class record").arg(classUid));
    if (name->type == Type::AsciiString)
        return QString::fromLatin1(reinterpret_cast<const char *>(m_data + name->payload),
                                   qsizetype(name->count));
    // The text is made at full length and then filled unit by unit, because the file's units are
    // big-endian. Surrogate pairs need no special care, as QString holds the same 16-bit units.
    QString text(qsizetype(name->count), Qt::Uninitialized);
    for (std::uint64_t i = 0; i < name->count; ++i)
        text[qsizetype(i)] = QChar(char16_t(readUnsigned(name->payload + 2 * i, 2)));
    return text;
}

KeyedUnarchiver::Record KeyedUnarchiver::recordAt(Uid uid, const char *what) const
{
    const Value v = object(uid);
    if (v.type != Type::Dictionary)
        fail(QStringLiteral("%1 (archived object %2) is %3, not a record")
                 .arg(QLatin1String(what))
                 .arg(uid)
                 .arg(typeName(v.type)));
    // A search compares the record's keys with the names asked for, so this bounds the time that
    // one record can cost.
    if (v.count > 4096)
        fail(QStringLiteral("%1 (archived object %2) has %3 keys")
                 .arg(QLatin1String(what))
                 .arg(uid)
                 .arg(v.count));
    Record r;
    r.m_archive = this;
    r.m_uid = uid;
    r.m_value = v;
    return r;
}

// Returns the record only when its class name is one of classNames, so callers may rely on the
// kind of object they hold. The list must not be empty: the failure message quotes its first name
// as the expected one.
KeyedUnarchiver::Record KeyedUnarchiver::record(Uid uid,
                                                std::initializer_list<std::string_view> classNames,
                                                const char *what) const
{
    const Record r = recordAt(uid, what);
    const std::optional<Value> cls = r.find("$class");
    if (!cls)
        fail(QStringLiteral("%1 (archived object %2) is a record without a class")
                 .arg(QLatin1String(what))
                 .arg(uid));
    const Uid classUid = uidValue(cls, "$class");
    if (classUid == uid)
        fail(QStringLiteral("%1 (archived object %2) is its own class")
                 .arg(QLatin1String(what))
                 .arg(uid));
    const QString name = className(classUid);
    for (std::string_view expected : classNames)
        if (name == QLatin1String(expected.data(), qsizetype(expected.size())))
            return r;
    fail(QStringLiteral("%1 (archived object %2) is of class \"%3\", not %4")
             .arg(QLatin1String(what))
             .arg(uid)
             .arg(name, QLatin1String(classNames.begin()->data(),
                                      qsizetype(classNames.begin()->size()))));
}

// A missing value reads as kNull, so an absent key and a reference to $null look alike to the
// caller. Any UID returned is below the object count, so looking it up cannot fail for being out
// of range.
KeyedUnarchiver::Uid KeyedUnarchiver::uidValue(const std::optional<Value> &v, const char *key) const
{
    if (!v)
        return kNull;
    if (v->type != Type::Uid || v->scalar >= m_objectCount) [[unlikely]]
        failUidValue(*v, key, m_objectCount);
    return Uid(v->scalar);
}

std::int64_t KeyedUnarchiver::integerValue(const std::optional<Value> &v, const char *key) const
{
    if (!v)
        return 0;
    if (v->type != Type::Integer)
        fail(QStringLiteral("\"%1\" is %2, not an integer")
                 .arg(QLatin1String(key))
                 .arg(typeName(v->type)));
    // Integers of 1 to 4 bytes are unsigned, of 8 bytes signed: the bits say both.
    return std::int64_t(v->scalar);
}

bool KeyedUnarchiver::boolValue(const std::optional<Value> &v, const char *key) const
{
    if (!v)
        return false;
    if (v->type == Type::Boolean)
        return v->scalar != 0;
    // Integers 0 and 1 are accepted as booleans too; an integer such as 2 is refused rather than
    // taken as true.
    if (v->type == Type::Integer && (v->scalar == 0 || v->scalar == 1))
        return v->scalar != 0;
    fail(QStringLiteral("\"%1\" is %2, not a boolean")
             .arg(QLatin1String(key))
             .arg(typeName(v->type)));
}

double KeyedUnarchiver::realValue(const std::optional<Value> &v, const char *key) const
{
    if (!v)
        return 0.0;
    if (v->type == Type::Real) {
        // The scalar is already in the machine's byte order, so its bits can be copied into a
        // float as they are: 0x3F800000 becomes 1.0. An 8-byte real is copied in the same way
        // below.
        if (v->scalarSize == 4) {
            const auto bits = std::uint32_t(v->scalar);
            float f;
            std::memcpy(&f, &bits, 4);
            return double(f);
        }
        double d;
        std::memcpy(&d, &v->scalar, 8);
        return d;
    }
    // Whole numbers may be stored as integers, so they are accepted here as well.
    if (v->type == Type::Integer)
        return double(integerValue(v, key));
    fail(QStringLiteral("\"%1\" is %2, not a number")
             .arg(QLatin1String(key))
             .arg(typeName(v->type)));
}

// Adds bytes to the running total of decoded contents and fails once it passes the limit. Callers
// charge before they allocate, so an excessive request is refused before it takes memory.
void KeyedUnarchiver::charge(std::uint64_t bytes) const
{
    // What the writer makes decodes to about twice the file (text to UTF-16, a point list
    // read by its series and again by its points); values many records share can be made
    // to decode without end.
    const std::uint64_t limit = 8 * std::uint64_t(m_size) + (std::uint64_t(64) << 20);
    // fetch_add returns the total before the addition, so bytes is added once more to get the new
    // one. Relaxed order is enough because no other data depends on the counter.
    if (m_decoded.fetch_add(bytes, std::memory_order_relaxed) + bytes > limit)
        fail(QStringLiteral("its objects refer to shared values so often that reading them "
                            "would take more than %1 MiB")
                 .arg(limit >> 20));
}

QString KeyedUnarchiver::stringValue(const std::optional<Value> &v, const char *key) const
{
    if (!v)
        return QString();
    // QString stores two bytes a character, so ASCII text is charged at twice its size in the
    // file.
    if (v->type == Type::AsciiString || v->type == Type::Utf16String)
        charge(2 * v->count);
    if (v->type == Type::AsciiString)
        return QString::fromLatin1(reinterpret_cast<const char *>(m_data + v->payload),
                                   qsizetype(v->count));
    if (v->type == Type::Utf16String) {
        QString text(qsizetype(v->count), Qt::Uninitialized);
        for (std::uint64_t i = 0; i < v->count; ++i)
            text[qsizetype(i)] = QChar(char16_t(readUnsigned(v->payload + 2 * i, 2)));
        return text;
    }
    fail(QStringLiteral("\"%1\" is %2, not a string")
             .arg(QLatin1String(key))
             .arg(typeName(v->type)));
}

QByteArray KeyedUnarchiver::dataValue(const std::optional<Value> &v, const char *key) const
{
    if (!v)
        return QByteArray();
    if (v->type != Type::Data)
        fail(QStringLiteral("\"%1\" is %2, not data")
                 .arg(QLatin1String(key))
                 .arg(typeName(v->type)));
    charge(v->count);
    return QByteArray(reinterpret_cast<const char *>(m_data + v->payload), qsizetype(v->count));
}

// Reads an inline array of UIDs into a vector in the array's order. A missing value gives an empty
// vector.
std::vector<KeyedUnarchiver::Uid> KeyedUnarchiver::uidArrayValue(const std::optional<Value> &v,
                                                                 const char *key) const
{
    std::vector<Uid> uids;
    if (!v)
        return uids;
    if (v->type != Type::Array)
        fail(QStringLiteral("\"%1\" is %2, not an array")
                 .arg(QLatin1String(key))
                 .arg(typeName(v->type)));
    charge(sizeof(Uid) * v->count);
    // A series' million points are read on every core; a damaged element fails as it would
    // read in order, with the message of the first.
    constexpr std::size_t kElementsPerPart = 65536;
    // Sized before the parts start, so that they write to separate elements without a lock and the
    // vector does not move under them.
    uids.resize(std::size_t(v->count));
    std::mutex failure;
    std::optional<std::pair<std::size_t, QString>> firstError;
    Parallel::forParts(
        uids.size(), kElementsPerPart, [&](std::size_t, std::size_t begin, std::size_t end) {
            try {
                for (std::size_t i = begin; i < end; ++i) {
                    // A UID read here; anything else as any value, with its
                    // checks and messages.
                    const std::uint64_t ref = reference(*v, i);
                    const std::size_t at = std::size_t(offsetOf(ref));
                    const std::uint8_t marker = m_data[at];
                    const std::size_t size = std::size_t(marker & 0x0f) + 1;
                    if ((marker >> 4) == 0x8 && size <= 4 && m_tableOffset - (at + 1) >= size) {
                        const std::uint64_t uid = readUnsigned(at + 1, int(size));
                        // A UID out of range is not refused here but falls through to uidValue,
                        // which reads it again and fails with the usual message.
                        if (uid < m_objectCount) {
                            uids[i] = Uid(uid);
                            continue;
                        }
                    }
                    uids[i] = uidValue(value(ref), key);
                }
            } catch (const Error &e) {
                std::lock_guard lock(failure);
                // A part stops at its first damaged element, so the failing part with the lowest
                // beginning holds the first failure of the whole array. If the parts from 65536
                // and from 196608 both fail, the error of the former is kept, whichever finishes
                // first.
                if (!firstError || firstError->first > begin)
                    firstError.emplace(begin, e.message);
            }
        });
    if (firstError)
        fail(firstError->second);
    return uids;
}

QString KeyedUnarchiver::string(Uid uid, const char *what) const
{
    // Object 0 is itself the string "$null", as open has checked, so without this test a missing
    // string would read as that text.
    if (uid == kNull)
        return QString();
    const Value v = object(uid);
    if (v.type == Type::AsciiString || v.type == Type::Utf16String)
        charge(2 * v.count);
    if (v.type == Type::AsciiString)
        return QString::fromLatin1(reinterpret_cast<const char *>(m_data + v.payload),
                                   qsizetype(v.count));
    if (v.type == Type::Utf16String) {
        QString text(qsizetype(v.count), Qt::Uninitialized);
        for (std::uint64_t i = 0; i < v.count; ++i)
            text[qsizetype(i)] = QChar(char16_t(readUnsigned(v.payload + 2 * i, 2)));
        return text;
    }
    fail(QStringLiteral("%1 (archived object %2) is %3, not a string")
             .arg(QLatin1String(what))
             .arg(uid)
             .arg(typeName(v.type)));
}

// Returns a view into the archive's own bytes, with no copy and no charge; it holds only as long
// as those bytes do. A UTF-16 string gives nullopt, and the caller can then use string. kNull is
// not treated apart here: it gives the text "$null".
std::optional<std::string_view> KeyedUnarchiver::asciiString(Uid uid, const char *what) const
{
    // Short ASCII strings, as a point's name and numbers, read here; all else as any value.
    if (uid < m_objectCount) {
        const std::size_t at = std::size_t(offsetOf(reference(m_objectsArray, uid)));
        const std::uint8_t marker = m_data[at];
        const std::size_t n = marker & 0x0f;
        // A low half of 15 means that the length follows separately, so this covers strings of up
        // to 14 characters.
        if ((marker >> 4) == 0x5 && n != 0x0f && m_tableOffset - (at + 1) >= n)
            return std::string_view(reinterpret_cast<const char *>(m_data + at + 1), n);
    }
    const Value v = object(uid);
    if (v.type == Type::AsciiString)
        return std::string_view(reinterpret_cast<const char *>(m_data + v.payload),
                                std::size_t(v.count));
    if (v.type == Type::Utf16String)
        return std::nullopt;
    fail(QStringLiteral("%1 (archived object %2) is %3, not a string")
             .arg(QLatin1String(what))
             .arg(uid)
             .arg(typeName(v.type)));
}

QByteArray KeyedUnarchiver::data(Uid uid, const char *what) const
{
    if (uid == kNull)
        return QByteArray();
    const Value v = object(uid);
    if (v.type != Type::Data)
        fail(QStringLiteral("%1 (archived object %2) is %3, not data")
                 .arg(QLatin1String(what))
                 .arg(uid)
                 .arg(typeName(v.type)));
    charge(v.count);
    return QByteArray(reinterpret_cast<const char *>(m_data + v.payload), qsizetype(v.count));
}

// Gives the array's contents undecoded, so nothing is charged and the caller follows the
// references itself. Both $null and an array record without "NS.objects" give nullopt.
std::optional<KeyedUnarchiver::Value> KeyedUnarchiver::arrayContents(Uid uid,
                                                                     const char *what) const
{
    if (uid == kNull)
        return std::nullopt;
    const std::optional<Value> contents =
        record(uid, {"NSArray", "NSMutableArray"}, what).find("NS.objects");
    if (contents && contents->type != Type::Array)
        fail(QStringLiteral("\"NS.objects\" is %1, not an array").arg(typeName(contents->type)));
    return contents;
}

std::vector<KeyedUnarchiver::Uid> KeyedUnarchiver::array(Uid uid, const char *what) const
{
    if (uid == kNull)
        return {};
    const Record r = record(uid, {"NSArray", "NSMutableArray"}, what);
    std::vector<Uid> elements = uidArrayValue(r.find("NS.objects"), "NS.objects");
    // Looks for the array directly among its own elements, which would send a caller that descends
    // into them round without end.
    for (Uid element : elements)
        if (element == uid)
            fail(QStringLiteral("%1 (archived object %2) contains itself (a cycle)")
                     .arg(QLatin1String(what))
                     .arg(uid));
    return elements;
}

Color KeyedUnarchiver::color(Uid uid, const char *what) const
{
    if (uid == kNull)
        return Color();
    const Record r = record(uid, {"NSColor"}, what);
    // The order fixes the meaning of values below: 0 is the colour space and 1 to 3 are the
    // component texts.
    static constexpr std::string_view names[] = {"NSColorSpace", "NSRGB", "NSWhite", "NSCMYK"};
    std::optional<Value> values[4];
    r.find(names, 4, values);
    // A missing "NSColorSpace" reads as 0, which ends in the unknown colour space failure below.
    const std::int64_t space = integerValue(values[0], "NSColorSpace");
    const auto damaged = [&]() {
        fail(QStringLiteral("%1 (archived object %2) is a damaged colour")
                 .arg(QLatin1String(what))
                 .arg(uid));
    };
    // Parses a text such as "0.5 0.25 1" into numbers from 0 to 1, and fails unless there are
    // between least and most of them. An absent key gives empty data and so too few numbers, which
    // means that the calls below may index the first least components unchecked.
    const auto components = [&](const std::optional<Value> &v, const char *key, std::size_t least,
                                std::size_t most) {
        const QByteArray text = dataValue(v, key);
        std::vector<float> numbers;
        const char *p = text.constData();
        const char *end = p + text.size();
        while (p < end) {
            // Null bytes count as separators too, so a text stored with a terminating null is
            // accepted.
            while (p < end && (*p == ' ' || *p == '\0'))
                ++p;
            if (p == end)
                break;
            float f = 0.0f;
            const auto [next, ec] = std::from_chars(p, end, f);
            // The count is tested before the number is added, so a fifth number in an RGB text
            // fails at once. from_chars does not depend on the locale, so the decimal sign is a
            // point everywhere.
            if (ec != std::errc() || !std::isfinite(f) || f < 0.0f || f > 1.0f ||
                numbers.size() == most)
                damaged();
            numbers.push_back(f);
            p = next;
        }
        if (numbers.size() < least)
            damaged();
        return numbers;
    };
    switch (space) {
    case 1:
    case 2: {
        // The last component is alpha and may be left out, which means opaque: "0.5 0.25 1" gives
        // three numbers and alpha 1. The other spaces treat alpha the same way.
        const std::vector<float> c = components(values[1], "NSRGB", 3, 4);
        return Color::deviceRGB(c[0], c[1], c[2], c.size() > 3 ? c[3] : 1.0f);
    }
    case 3:
    case 4: {
        const std::vector<float> c = components(values[2], "NSWhite", 1, 2);
        return Color::deviceGray(c[0], c.size() > 1 ? c[1] : 1.0f);
    }
    case 5: {
        const std::vector<float> c = components(values[3], "NSCMYK", 4, 5);
        return Color::deviceCMYK(c[0], c[1], c[2], c[3], c.size() > 4 ? c[4] : 1.0f);
    }
    default:
        fail(QStringLiteral("%1 (archived object %2) is a colour in an unknown colour space %3")
                 .arg(QLatin1String(what))
                 .arg(uid)
                 .arg(space));
    }
}

// Checks the header, trailer and outer dictionaries, and returns a reader whose root is known to
// exist, or null with error set. The bytes are not copied, so they must outlive the reader. The
// fields are filled in the order in which later steps need them.
std::unique_ptr<KeyedUnarchiver> KeyedUnarchiver::open(QByteArrayView bytes, QString &error)
{
    std::unique_ptr<KeyedUnarchiver> a(new KeyedUnarchiver);
    a->m_data = reinterpret_cast<const unsigned char *>(bytes.data());
    a->m_size = std::size_t(bytes.size());
    const std::size_t n = a->m_size;
    if (n < 8 || std::memcmp(a->m_data, "bplist00", 8) != 0) {
        error = QStringLiteral("not a Corvane document (no binary property list)");
        return nullptr;
    }
    // The least possible is 41 bytes: the header, one byte of object and the trailer. This also
    // keeps the trailer reads below inside the file.
    if (n < 8 + kTrailerSize + 1) {
        error = QStringLiteral("the file is truncated");
        return nullptr;
    }
    try {
        const std::size_t t = n - kTrailerSize;
        a->m_offsetSize = a->m_data[t + 6];
        a->m_refSize = a->m_data[t + 7];
        a->m_objects = a->readUnsigned(t + 8, 8);
        const std::uint64_t top = a->readUnsigned(t + 16, 8);
        const std::uint64_t table = a->readUnsigned(t + 24, 8);
        if (a->m_offsetSize < 1 || a->m_offsetSize > 8 || a->m_refSize < 1 || a->m_refSize > 8)
            fail(QStringLiteral("the file is truncated or damaged (its trailer is invalid)"));
        // The table must begin after at least one byte of objects and end before the trailer.
        // Dividing the room avoids an overflow in count times width: with the table at 900, the
        // trailer at 1000 and offsets of 2 bytes, at most 50 objects fit.
        if (table < 9 || table > t || a->m_objects == 0 ||
            a->m_objects > (t - table) / std::uint64_t(a->m_offsetSize))
            fail(
                QStringLiteral("the file is truncated or damaged (its offset table does not fit)"));
        if (top >= a->m_objects)
            fail(QStringLiteral("the file is damaged (its top object does not exist)"));
        // Must be set before the first call of value, which takes it both as the place of the
        // table and as the end of the objects.
        a->m_tableOffset = std::size_t(table);

        const Value topValue = a->value(top);
        if (topValue.type != Type::Dictionary)
            fail(QStringLiteral("not a keyed archive (the top object is no dictionary)"));
        Record topRecord;
        topRecord.m_archive = a.get();
        topRecord.m_value = topValue;
        static constexpr std::string_view names[] = {"$archiver", "$version", "$top", "$objects"};
        std::optional<Value> v[4];
        topRecord.find(names, 4, v);
        if (!v[0] || !v[1] || !v[2] || !v[3])
            fail(QStringLiteral("not a keyed archive (it lacks $archiver, $version, $top or "
                                "$objects)"));
        if (v[0]->type != Type::AsciiString ||
            std::string_view(reinterpret_cast<const char *>(a->m_data + v[0]->payload),
                             std::size_t(v[0]->count)) != "NSKeyedArchiver")
            fail(QStringLiteral("not a keyed archive ($archiver is not \"NSKeyedArchiver\")"));
        if (v[1]->type != Type::Integer || v[1]->scalar != 100000)
            fail(QStringLiteral("a keyed archive of an unknown version ($version is not 100000)"));
        if (v[3]->type != Type::Array)
            fail(QStringLiteral("not a keyed archive ($objects is no array)"));
        a->m_objectsArray = *v[3];
        // UIDs are 32 bits wide, so a longer array would hold objects that no UID could name.
        if (a->m_objectsArray.count == 0 || a->m_objectsArray.count > 0xffffffffULL)
            fail(QStringLiteral("not a keyed archive ($objects is empty)"));
        // object and uidValue check UIDs against this count, so it and the array must be in place
        // before the two calls below.
        a->m_objectCount = std::size_t(a->m_objectsArray.count);
        const Value null = a->object(0);
        if (null.type != Type::AsciiString || null.count != 5 ||
            std::memcmp(a->m_data + null.payload, "$null", 5) != 0)
            fail(QStringLiteral("not a keyed archive ($objects does not begin with \"$null\")"));
        if (v[2]->type != Type::Dictionary)
            fail(QStringLiteral("not a keyed archive ($top is no dictionary)"));
        Record topDictionary;
        topDictionary.m_archive = a.get();
        topDictionary.m_value = *v[2];
        const std::optional<Value> root = topDictionary.find("root");
        if (!root)
            fail(QStringLiteral("not a keyed archive ($top has no \"root\")"));
        a->m_root = a->uidValue(root, "root");
        // uidValue gives kNull for a reference to object 0, which exists but stands for nothing,
        // so there would be no document to read.
        if (a->m_root == kNull)
            fail(QStringLiteral("the archive's root object is $null"));
    } catch (const Error &e) {
        error = e.message;
        return nullptr;
    }
    return a;
}
