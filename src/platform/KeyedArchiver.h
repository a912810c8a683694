// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Color.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class QIODevice;

/// Writes a keyed archive (the "NSKeyedArchiver" object graph: $archiver, $version 100000,
/// $top with "root", $objects beginning with "$null") as a binary property list, streaming:
/// no property-list tree is built. Objects are numbered by UID as they are added; each is
/// written once and referred to by its UID. Large runs of objects of one kind are written by
/// a writer function, on every core, after everything has been added.
///
/// Interned values (keys, numbers, booleans) are stored once in the file and shared by every
/// record that uses them; they must all be interned before writing starts.
class KeyedArchiver
{
public:
    using Uid = std::uint32_t;
    static constexpr Uid kNull = 0;

    /// A value stored once: a key string, a number or a boolean.
    struct Constant
    {
        std::uint32_t index = 0;
    };

    class ObjectWriter;
    /// Writes object number item of a run (its UID is the run's first UID + item).
    using Writer = std::function<void(std::size_t item, ObjectWriter &out)>;

    KeyedArchiver();
    ~KeyedArchiver();
    KeyedArchiver(const KeyedArchiver &) = delete;
    KeyedArchiver &operator=(const KeyedArchiver &) = delete;

    Constant key(std::string_view ascii);
    Constant integer(std::int64_t value);
    /// A single-precision real (encodeFloat).
    Constant real(float value);
    Constant boolean(bool value);

    /// The class record named classes.first(), with its chain of classes; one per name.
    Uid classUid(const QStringList &classes);

    /// Reserves count objects with consecutive UIDs, each using auxPerObject inline values
    /// (arrays and data inside a record), written later by writer. Returns the first UID.
    Uid add(std::size_t count, std::size_t auxPerObject, Writer writer);
    Uid addString(const QString &string);
    Uid addData(const QByteArray &data);
    /// A double-precision real as an object of its own (an element of an array of numbers).
    Uid addReal(double value);
    /// An NSArray record holding the objects elements.
    Uid addArray(std::vector<Uid> elements);
    /// An NSColor record: "NSColorSpace" (2 device RGB, 4 device white, 5 device CMYK) and
    /// the components with alpha as text ("NSRGB", "NSWhite" or "NSCMYK"); $null for no colour.
    Uid addColor(const Color &color);
    /// Colour records for colors (which must all be colours), one run: returns the first UID.
    Uid addColors(std::vector<Color> colors);

    void setRootObject(Uid root) { m_root = root; }
    std::size_t objectCount() const { return m_objectCount; }

    /// The whole archive. Writing runs the writers; it may be done once.
    QByteArray archivedData();
    /// Writes the archive to device; false (with the device's error) when a write fails.
    bool writeTo(QIODevice &device, QString *error = nullptr);

private:
    struct Run
    {
        Uid first;
        std::size_t count;
        std::size_t auxPerObject;
        std::uint64_t firstAux;
        Writer writer;
    };
    struct ConstantValue
    {
        enum class Kind : std::uint8_t
        {
            Ascii,
            Integer,
            Real,
            Boolean
        } kind;
        std::string text;
        std::int64_t integer = 0;
        float real = 0.0f;
    };
    struct Chunk;
    class Layout;

    Constant intern(ConstantValue value, const std::string &hashKey);
    template <typename Sink> bool write(Sink &&sink);

    std::vector<ConstantValue> m_constants;
    std::unordered_map<std::string, std::uint32_t> m_constantIndex;
    std::unordered_map<std::string, Uid> m_classes;
    std::vector<Run> m_runs;
    std::size_t m_objectCount = 0;
    std::uint64_t m_auxCount = 0;
    Uid m_root = kNull;
    bool m_written = false;
};

/// Writes the objects of one part of a run into its buffers. A record is begun, given its keys
/// and values in order, and ended; $class is written last.
class KeyedArchiver::ObjectWriter
{
public:
    void asciiString(std::string_view text);
    /// An ASCII string of length bytes, to be written by the caller at the place returned
    /// before anything else is written.
    char *asciiStringOfLength(std::size_t length);
    void string(const QString &text);
    void data(const char *bytes, std::size_t size);
    void real(double value);

    void beginRecord(Uid classUid);
    void uid(Constant key, Uid value);
    void constant(Constant key, Constant value);
    /// An inline array of UIDs (NSArray's NS.objects): takes one of the object's aux values.
    void uidArray(Constant key, const Uid *uids, std::size_t count);
    /// Inline data (a colour's components): takes one of the object's aux values.
    void inlineData(Constant key, const char *bytes, std::size_t size);
    /// An inline array of interned strings ($classes): takes one aux value.
    void constantArray(Constant key, const std::vector<Constant> &values);
    void endRecord();

private:
    friend class KeyedArchiver;
    ObjectWriter() = default;
    void beginObject();
    std::uint64_t takeAux();
    void putRef(std::string &out, std::uint64_t ref) const;
    void putMarker(std::string &out, std::uint8_t type, std::uint64_t count) const;

    const KeyedArchiver::Layout *m_layout = nullptr;
    std::string m_objects;
    std::string m_aux;
    std::vector<std::uint64_t> m_objectOffsets; // within m_objects, one per object
    std::vector<std::uint64_t> m_auxOffsets;    // within m_aux
    std::size_t m_objectsSize = 0;              // of m_objects, once written out
    std::uint64_t m_nextAux = 0;
    std::uint64_t m_auxEnd = 0;
    Uid m_classUid = 0;
    std::uint64_t m_classKey = 0;
    std::vector<std::uint64_t> m_keys, m_values;
    bool m_inRecord = false;
};
