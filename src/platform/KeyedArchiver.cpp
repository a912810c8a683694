// SPDX-License-Identifier: GPL-3.0-or-later
#include "KeyedArchiver.h"

#include "Parallel.h"

#include <QIODevice>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstring>
#include <exception>
#include <memory>
#include <thread>
#include <type_traits>
#include <utility>

// The binary property list is laid out by object number: 0 the top dictionary, 1 its $top,
// 2 its $objects, then the interned values, the UID objects (one per archived object), the
// archived objects themselves and last the inline values of records. Every number is known
// before anything is written, so the parts are written independently, on every core.

namespace {

constexpr std::size_t kObjectsPerChunk = 16384;

int bytesFor(std::uint64_t value)
{
    int n = 1;
    while (n < 8 && (value >> (8 * n)) != 0)
        ++n;
    return n;
}

void putBigEndian(std::string &out, std::uint64_t value, int size)
{
    char bytes[8];
    for (int i = size - 1; i >= 0; --i) {
        bytes[i] = char(value & 0xff);
        value >>= 8;
    }
    out.append(bytes, std::size_t(size));
}

void putBigEndianAt(char *out, std::uint64_t value, int size)
{
    for (int i = size - 1; i >= 0; --i) {
        out[i] = char(value & 0xff);
        value >>= 8;
    }
}

/// Calls work with a writer of big-endian numbers of size bytes, of a width fixed at compile
/// time for the usual sizes: millions of references and offsets are written a pass.
template <typename Work> void withWidth(int size, Work &&work)
{
    const auto fixed = [&](auto width) {
        work([](char *out, std::uint64_t value) {
            constexpr int n = decltype(width)::value;
            for (int i = n - 1; i >= 0; --i) {
                out[i] = char(value & 0xff);
                value >>= 8;
            }
        });
    };
    switch (size) {
    case 1:
        fixed(std::integral_constant<int, 1>());
        break;
    case 2:
        fixed(std::integral_constant<int, 2>());
        break;
    case 3:
        fixed(std::integral_constant<int, 3>());
        break;
    case 4:
        fixed(std::integral_constant<int, 4>());
        break;
    default:
        work([size](char *out, std::uint64_t value) { putBigEndianAt(out, value, size); });
    }
}

// Integers are stored in 1, 2, 4 or 8 bytes; negative ones always in 8.
void putInteger(std::string &out, std::int64_t value)
{
    if (value < 0) {
        out += char(0x13);
        putBigEndian(out, std::uint64_t(value), 8);
        return;
    }
    const std::uint64_t v = std::uint64_t(value);
    int exp = v <= 0xff ? 0 : v <= 0xffff ? 1 : v <= 0xffffffffULL ? 2 : 3;
    out += char(0x10 | exp);
    putBigEndian(out, v, 1 << exp);
}

void putCountMarker(std::string &out, std::uint8_t type, std::uint64_t count)
{
    if (count < 15) {
        out += char(type << 4 | count);
        return;
    }
    out += char(type << 4 | 0x0f);
    putInteger(out, std::int64_t(count));
}

void putUtf16String(std::string &out, const QString &text)
{
    putCountMarker(out, 0x6, std::uint64_t(text.size()));
    for (const QChar c : text) {
        out += char(c.unicode() >> 8);
        out += char(c.unicode() & 0xff);
    }
}

/// Jobs run one after another, each on a thread of its own while the caller goes on (or in
/// place, when not asked to overlap); a job that fails (returns false or throws) stops those
/// after it. Whatever runs is joined before this ends.
class WritingInTurn
{
public:
    explicit WritingInTurn(bool overlap) : m_overlap(overlap) {}
    ~WritingInTurn()
    {
        if (m_thread.joinable())
            m_thread.join();
    }
    WritingInTurn(const WritingInTurn &) = delete;
    WritingInTurn &operator=(const WritingInTurn &) = delete;

    /// Starts job once the last one has ended well.
    void then(std::function<bool()> job)
    {
        wait();
        if (!m_ok)
            return;
        if (!m_overlap) {
            run(job);
            return;
        }
        m_thread = std::thread([this, job = std::move(job)] { run(job); });
    }
    /// Whether every job so far ended well (or is still running).
    bool ok() const { return m_ok.load(); }
    /// Waits for the last job: whether all ended well. A job's exception is thrown here.
    bool finish()
    {
        wait();
        if (m_failure)
            std::rethrow_exception(std::exchange(m_failure, nullptr));
        return m_ok;
    }

private:
    void wait()
    {
        if (m_thread.joinable())
            m_thread.join();
    }
    void run(const std::function<bool()> &job)
    {
        try {
            if (!job())
                m_ok = false;
        } catch (...) {
            m_failure = std::current_exception();
            m_ok = false;
        }
    }

    bool m_overlap;
    std::atomic<bool> m_ok{true};
    std::exception_ptr m_failure;
    std::thread m_thread;
};

bool isAscii(const QString &text)
{
    for (const QChar c : text)
        if (c.unicode() >= 0x80)
            return false;
    return true;
}

} // namespace

class KeyedArchiver::Layout
{
public:
    std::uint64_t constantsBase = 3;
    std::uint64_t uidBase = 0;
    std::uint64_t objectBase = 0;
    std::uint64_t auxBase = 0;
    std::uint64_t total = 0;
    int refSize = 1;
};

struct KeyedArchiver::Chunk
{
    std::size_t run;
    std::size_t first, last; // items of the run
    KeyedArchiver::ObjectWriter writer;
};

KeyedArchiver::KeyedArchiver()
{
    // $null is object 0: the value of every key whose object is absent.
    add(1, 0, [](std::size_t, ObjectWriter &out) { out.asciiString("$null"); });
}

KeyedArchiver::~KeyedArchiver() = default;

KeyedArchiver::Constant KeyedArchiver::intern(ConstantValue value, const std::string &hashKey)
{
    const auto found = m_constantIndex.find(hashKey);
    if (found != m_constantIndex.end())
        return Constant{found->second};
    const auto index = std::uint32_t(m_constants.size());
    m_constants.push_back(std::move(value));
    m_constantIndex.emplace(hashKey, index);
    return Constant{index};
}

KeyedArchiver::Constant KeyedArchiver::key(std::string_view ascii)
{
    ConstantValue v{ConstantValue::Kind::Ascii, std::string(ascii)};
    std::string hashKey(1, 's');
    hashKey.append(ascii);
    return intern(std::move(v), hashKey);
}

KeyedArchiver::Constant KeyedArchiver::integer(std::int64_t value)
{
    ConstantValue v{ConstantValue::Kind::Integer, {}};
    v.integer = value;
    std::string hashKey(1, 'i');
    hashKey.append(std::to_string(value));
    return intern(std::move(v), hashKey);
}

KeyedArchiver::Constant KeyedArchiver::real(float value)
{
    ConstantValue v{ConstantValue::Kind::Real, {}};
    v.real = value;
    std::uint32_t bits;
    std::memcpy(&bits, &value, 4);
    std::string hashKey(1, 'r');
    hashKey.append(std::to_string(bits));
    return intern(std::move(v), hashKey);
}

KeyedArchiver::Constant KeyedArchiver::boolean(bool value)
{
    ConstantValue v{ConstantValue::Kind::Boolean, {}};
    v.integer = value;
    return intern(std::move(v), value ? "b1" : "b0");
}

KeyedArchiver::Uid KeyedArchiver::classUid(const QStringList &classes)
{
    const std::string name = classes.value(0).toStdString();
    const auto found = m_classes.find(name);
    if (found != m_classes.end())
        return found->second;
    std::vector<Constant> names;
    for (const QString &c : classes)
        names.push_back(key(c.toStdString()));
    const Constant classname = key("$classname");
    const Constant classesKey = key("$classes");
    const Constant nameConstant = names.front();
    // A class record has no $class of its own.
    const Uid uid = add(1, 1, [=](std::size_t, ObjectWriter &out) {
        out.beginRecord(kNull);
        out.constant(classname, nameConstant);
        out.constantArray(classesKey, names);
        out.endRecord();
    });
    m_classes.emplace(name, uid);
    return uid;
}

KeyedArchiver::Uid KeyedArchiver::add(std::size_t count, std::size_t auxPerObject, Writer writer)
{
    const Uid first = Uid(m_objectCount);
    m_runs.push_back(Run{first, count, auxPerObject, m_auxCount, std::move(writer)});
    m_objectCount += count;
    m_auxCount += std::uint64_t(count) * auxPerObject;
    return first;
}

KeyedArchiver::Uid KeyedArchiver::addString(const QString &string)
{
    return add(1, 0, [string](std::size_t, ObjectWriter &out) { out.string(string); });
}

KeyedArchiver::Uid KeyedArchiver::addData(const QByteArray &data)
{
    return add(1, 0, [data](std::size_t, ObjectWriter &out) {
        out.data(data.constData(), std::size_t(data.size()));
    });
}

KeyedArchiver::Uid KeyedArchiver::addReal(double value)
{
    return add(1, 0, [value](std::size_t, ObjectWriter &out) { out.real(value); });
}

KeyedArchiver::Uid KeyedArchiver::addArray(std::vector<Uid> elements)
{
    const Uid cls = classUid({QStringLiteral("NSArray"), QStringLiteral("NSObject")});
    const Constant objects = key("NS.objects");
    return add(1, 1,
               [cls, objects, elements = std::move(elements)](std::size_t, ObjectWriter &out) {
                   out.beginRecord(cls);
                   out.uidArray(objects, elements.data(), elements.size());
                   out.endRecord();
               });
}

KeyedArchiver::Uid KeyedArchiver::addColor(const Color &color)
{
    if (!color.isValid())
        return kNull;
    return addColors({color});
}

KeyedArchiver::Uid KeyedArchiver::addColors(std::vector<Color> colors)
{
    const Uid cls = classUid({QStringLiteral("NSColor"), QStringLiteral("NSObject")});
    const Constant spaceKey = key("NSColorSpace");
    const Constant rgb = key("NSRGB"), white = key("NSWhite"), cmyk = key("NSCMYK");
    const Constant rgbSpace = integer(2), whiteSpace = integer(4), cmykSpace = integer(5);
    const std::size_t count = colors.size();
    return add(count, 1, [=, colors = std::move(colors)](std::size_t i, ObjectWriter &out) {
        const Color &color = colors[i];
        Constant space = rgbSpace, components = rgb;
        if (color.colorSpace() == ColorSpace::DeviceGray) {
            space = whiteSpace;
            components = white;
        } else if (color.colorSpace() == ColorSpace::DeviceCMYK) {
            space = cmykSpace;
            components = cmyk;
        }
        // Shortest digits that read back as the same float: the colour comes back exactly.
        char text[160];
        char *p = text;
        const auto append = [&](float value) {
            if (p != text)
                *p++ = ' ';
            p = std::to_chars(p, text + sizeof text - 1, value).ptr;
        };
        for (int c = 0; c < color.numberOfComponents(); ++c)
            append(color.components()[std::size_t(c)]);
        append(color.alphaComponent());
        *p++ = '\0';
        out.beginRecord(cls);
        out.constant(spaceKey, space);
        out.inlineData(components, text, std::size_t(p - text));
        out.endRecord();
    });
}

// ObjectWriter

void KeyedArchiver::ObjectWriter::beginObject()
{
    m_objectOffsets.push_back(m_objects.size());
}

void KeyedArchiver::ObjectWriter::putRef(std::string &out, std::uint64_t ref) const
{
    putBigEndian(out, ref, m_layout->refSize);
}

void KeyedArchiver::ObjectWriter::putMarker(std::string &out, std::uint8_t type,
                                            std::uint64_t count) const
{
    putCountMarker(out, type, count);
}

std::uint64_t KeyedArchiver::ObjectWriter::takeAux()
{
    // A writer that asks for more inline values than its run reserved would corrupt its
    // neighbours' numbers: that is a fault of ours, never of the data.
    if (m_nextAux >= m_auxEnd)
        qFatal("KeyedArchiver: a record used more inline values than it reserved");
    m_auxOffsets.push_back(m_aux.size());
    return m_layout->auxBase + m_nextAux++;
}

void KeyedArchiver::ObjectWriter::asciiString(std::string_view text)
{
    beginObject();
    putMarker(m_objects, 0x5, text.size());
    m_objects.append(text.data(), text.size());
}

char *KeyedArchiver::ObjectWriter::asciiStringOfLength(std::size_t length)
{
    beginObject();
    putMarker(m_objects, 0x5, length);
    const std::size_t at = m_objects.size();
    m_objects.resize(at + length);
    return &m_objects[at];
}

void KeyedArchiver::ObjectWriter::string(const QString &text)
{
    beginObject();
    if (isAscii(text)) {
        putMarker(m_objects, 0x5, std::uint64_t(text.size()));
        const std::size_t at = m_objects.size();
        m_objects.resize(at + std::size_t(text.size()));
        char *out = &m_objects[at];
        const QChar *in = text.constData();
        for (qsizetype i = 0; i < text.size(); ++i)
            out[i] = char(in[i].unicode());
    } else {
        putUtf16String(m_objects, text);
    }
}

void KeyedArchiver::ObjectWriter::data(const char *bytes, std::size_t size)
{
    beginObject();
    putMarker(m_objects, 0x4, size);
    m_objects.append(bytes, size);
}

void KeyedArchiver::ObjectWriter::real(double value)
{
    beginObject();
    std::uint64_t bits;
    std::memcpy(&bits, &value, 8);
    m_objects += char(0x23);
    putBigEndian(m_objects, bits, 8);
}

void KeyedArchiver::ObjectWriter::beginRecord(Uid classUid)
{
    m_classUid = classUid;
    m_keys.clear();
    m_values.clear();
    m_inRecord = true;
}

void KeyedArchiver::ObjectWriter::uid(Constant key, Uid value)
{
    m_keys.push_back(m_layout->constantsBase + key.index);
    m_values.push_back(m_layout->uidBase + value);
}

void KeyedArchiver::ObjectWriter::constant(Constant key, Constant value)
{
    m_keys.push_back(m_layout->constantsBase + key.index);
    m_values.push_back(m_layout->constantsBase + value.index);
}

void KeyedArchiver::ObjectWriter::uidArray(Constant key, const Uid *uids, std::size_t count)
{
    const std::uint64_t ref = takeAux();
    putMarker(m_aux, 0xA, count);
    const int size = m_layout->refSize;
    const std::size_t at = m_aux.size();
    m_aux.resize(at + count * std::size_t(size));
    for (std::size_t i = 0; i < count; ++i)
        putBigEndianAt(&m_aux[at + i * std::size_t(size)], m_layout->uidBase + uids[i], size);
    m_keys.push_back(m_layout->constantsBase + key.index);
    m_values.push_back(ref);
}

void KeyedArchiver::ObjectWriter::inlineData(Constant key, const char *bytes, std::size_t size)
{
    const std::uint64_t ref = takeAux();
    putMarker(m_aux, 0x4, size);
    m_aux.append(bytes, size);
    m_keys.push_back(m_layout->constantsBase + key.index);
    m_values.push_back(ref);
}

void KeyedArchiver::ObjectWriter::constantArray(Constant key, const std::vector<Constant> &values)
{
    const std::uint64_t ref = takeAux();
    putMarker(m_aux, 0xA, values.size());
    for (const Constant &c : values)
        putRef(m_aux, m_layout->constantsBase + c.index);
    m_keys.push_back(m_layout->constantsBase + key.index);
    m_values.push_back(ref);
}

void KeyedArchiver::ObjectWriter::endRecord()
{
    const bool hasClass = m_classUid != kNull;
    beginObject();
    const std::size_t count = m_keys.size() + (hasClass ? 1 : 0);
    putMarker(m_objects, 0xD, count);
    // One append for all references: a million records of sixteen keys each.
    const int size = m_layout->refSize;
    const std::size_t at = m_objects.size();
    m_objects.resize(at + 2 * count * std::size_t(size));
    char *p = &m_objects[at];
    const auto writeAll = [&](auto &&put) {
        for (std::uint64_t k : m_keys)
            put(k);
        if (hasClass)
            put(m_classKey);
        for (std::uint64_t v : m_values)
            put(v);
        if (hasClass)
            put(m_layout->uidBase + m_classUid);
    };
    // The width chosen once a record, not once a reference.
    withWidth(size, [&](auto put) {
        writeAll([&](std::uint64_t ref) {
            put(p, ref);
            p += size;
        });
    });
    m_inRecord = false;
}

// Writing

template <typename Sink> bool KeyedArchiver::write(Sink &&sink)
{
    if (m_written)
        qFatal("KeyedArchiver: an archive is written once");
    m_written = true;
    const Constant archiverKey = key("$archiver"), versionKey = key("$version"),
                   topKey = key("$top"), objectsKey = key("$objects"), rootKey = key("root"),
                   archiverName = key("NSKeyedArchiver"), version = integer(100000),
                   classKey = key("$class");

    Layout layout;
    layout.uidBase = layout.constantsBase + m_constants.size();
    layout.objectBase = layout.uidBase + m_objectCount;
    layout.auxBase = layout.objectBase + m_objectCount;
    layout.total = layout.auxBase + m_auxCount;
    layout.refSize = bytesFor(layout.total - 1);

    // Where the top dictionary, its two parts and the interned values begin; the offsets of
    // the UID objects follow from their numbers, those of the rest from their parts.
    std::vector<std::uint64_t> offsets(layout.uidBase);
    std::string head = "bplist00";
    const auto refTo = [&](std::string &out, std::uint64_t ref) {
        putBigEndian(out, ref, layout.refSize);
    };
    // 0: the top dictionary, in the order $archiver, $version, $top, $objects.
    offsets[0] = head.size();
    putCountMarker(head, 0xD, 4);
    for (const Constant &k : {archiverKey, versionKey, topKey, objectsKey})
        refTo(head, layout.constantsBase + k.index);
    refTo(head, layout.constantsBase + archiverName.index);
    refTo(head, layout.constantsBase + version.index);
    refTo(head, 1);
    refTo(head, 2);
    offsets[1] = head.size();
    putCountMarker(head, 0xD, 1);
    refTo(head, layout.constantsBase + rootKey.index);
    refTo(head, layout.uidBase + m_root);
    offsets[2] = head.size();
    putCountMarker(head, 0xA, m_objectCount);
    // The $objects references, then the interned values, then the UID objects: the first and
    // the last are millions of small writes of known size, made on every core into memory
    // that nothing clears first (every byte is written).
    const std::size_t refsSize = m_objectCount * std::size_t(layout.refSize);
    const std::unique_ptr<char[]> refs(new char[std::max<std::size_t>(refsSize, 1)]);
    Parallel::forParts(
        m_objectCount, 1 << 16, [&](std::size_t, std::size_t begin, std::size_t end) {
            withWidth(layout.refSize, [&](auto put) {
                for (std::size_t u = begin; u < end; ++u)
                    put(&refs[u * std::size_t(layout.refSize)], layout.objectBase + u);
            });
        });
    std::string constants;
    for (std::size_t i = 0; i < m_constants.size(); ++i) {
        offsets[layout.constantsBase + i] = head.size() + refsSize + constants.size();
        const ConstantValue &c = m_constants[i];
        switch (c.kind) {
        case ConstantValue::Kind::Ascii:
            putCountMarker(constants, 0x5, c.text.size());
            constants += c.text;
            break;
        case ConstantValue::Kind::Integer:
            putInteger(constants, c.integer);
            break;
        case ConstantValue::Kind::Real: {
            std::uint32_t bits;
            std::memcpy(&bits, &c.real, 4);
            constants += char(0x22);
            putBigEndian(constants, bits, 4);
            break;
        }
        case ConstantValue::Kind::Boolean:
            constants += char(c.integer ? 0x09 : 0x08);
            break;
        }
    }
    // UID u takes 1 + bytesFor(u) bytes, so where each one begins follows from u alone.
    const std::size_t uids = head.size() + refsSize + constants.size();
    const auto uidOffset = [](std::uint64_t u) {
        std::uint64_t at = 0, from = 0;
        for (int n = 1; n <= 8; ++n) {
            const std::uint64_t to = n == 8 ? ~0ULL : (1ULL << (8 * n));
            if (u <= to) {
                at += (u - from) * std::uint64_t(n + 1);
                return at;
            }
            at += (to - from) * std::uint64_t(n + 1);
            from = to;
        }
        return at;
    };
    const std::size_t uidsSize = std::size_t(uidOffset(m_objectCount));
    const std::unique_ptr<char[]> uidObjects(new char[std::max<std::size_t>(uidsSize, 1)]);
    // Each part's UIDs one after another from where its first begins: the width grows at
    // 256, 65536, ...
    Parallel::forParts(
        m_objectCount, 1 << 16, [&](std::size_t, std::size_t begin, std::size_t end) {
            std::size_t at = std::size_t(uidOffset(begin));
            for (std::size_t u = begin; u < end;) {
                const int n = bytesFor(u);
                const std::size_t last =
                    n == 8 ? end : std::min<std::size_t>(end, std::size_t(1) << (8 * n));
                withWidth(n, [&](auto put) {
                    for (; u < last; ++u, at += std::size_t(n) + 1) {
                        uidObjects[at] = char(0x80 | (n - 1));
                        put(&uidObjects[at + 1], u);
                    }
                });
            }
        });
    const std::size_t headSize = uids + uidsSize;

    // The archived objects and their inline values, part by part.
    std::vector<Chunk> chunks;
    for (std::size_t r = 0; r < m_runs.size(); ++r)
        for (std::size_t first = 0; first < m_runs[r].count; first += kObjectsPerChunk)
            chunks.push_back(
                Chunk{r, first, std::min(m_runs[r].count, first + kObjectsPerChunk), {}});
    const std::uint64_t classRef = layout.constantsBase + classKey.index;
    const auto writeChunk = [&](Chunk &chunk) {
        const Run &run = m_runs[chunk.run];
        ObjectWriter &w = chunk.writer;
        w.m_layout = &layout;
        w.m_classKey = classRef;
        w.m_nextAux = run.firstAux + chunk.first * run.auxPerObject;
        w.m_auxEnd = run.firstAux + chunk.last * run.auxPerObject;
        // Grown once, not doubled and copied along the way.
        w.m_objects.reserve((chunk.last - chunk.first) * 48);
        w.m_objectOffsets.reserve(chunk.last - chunk.first);
        for (std::size_t item = chunk.first; item < chunk.last; ++item) {
            const std::size_t before = w.m_objectOffsets.size();
            run.writer(item, w);
            if (w.m_objectOffsets.size() != before + 1 || w.m_inRecord)
                qFatal("KeyedArchiver: a writer must write exactly one object");
        }
        if (w.m_nextAux != w.m_auxEnd)
            qFatal("KeyedArchiver: a record used fewer inline values than it reserved");
    };

    // What is made goes to the sink on a thread of its own, one piece after another, while
    // the next batch of parts is made on every core: the file goes to the disk while the rest
    // is made, and only two batches of parts are held at once. Where each part lands follows
    // from the sizes of those before it. Run alone (one core, or in the background) it all
    // happens in turn here.
    WritingInTurn writing(Parallel::partCount(SIZE_MAX, 1) > 1 && !Parallel::runsInPlace());
    writing.then([&] {
        return sink(head.data(), head.size()) && sink(refs.get(), refsSize) &&
               sink(constants.data(), constants.size()) && sink(uidObjects.get(), uidsSize);
    });
    std::vector<std::uint64_t> bases(chunks.size() + 1, headSize);
    const std::size_t batch = std::max<std::size_t>(16, 2 * Parallel::partCount(SIZE_MAX, 1));
    for (std::size_t from = 0; from < chunks.size() && writing.ok(); from += batch) {
        const std::size_t to = std::min(chunks.size(), from + batch);
        Parallel::forParts(to - from, 1, [&](std::size_t, std::size_t begin, std::size_t end) {
            for (std::size_t c = from + begin; c < from + end; ++c)
                writeChunk(chunks[c]);
        });
        for (std::size_t c = from; c < to; ++c) {
            ObjectWriter &w = chunks[c].writer;
            w.m_objectsSize = w.m_objects.size();
            bases[c + 1] = bases[c] + w.m_objects.size() + w.m_aux.size();
        }
        writing.then([&chunks, &sink, from, to] {
            for (std::size_t c = from; c < to; ++c) {
                ObjectWriter &w = chunks[c].writer;
                if (!sink(w.m_objects.data(), w.m_objects.size()) ||
                    !sink(w.m_aux.data(), w.m_aux.size()))
                    return false;
                std::string().swap(w.m_objects);
                std::string().swap(w.m_aux);
            }
            return true;
        });
    }

    // The offset table, straight from the parts' offsets, made while the last parts are
    // written; every entry is written.
    const std::uint64_t tableOffset = bases.back();
    const int offsetSize = bytesFor(tableOffset);
    const std::size_t tableSize = std::size_t(layout.total) * std::size_t(offsetSize);
    const std::unique_ptr<char[]> tail(new char[tableSize + 32]);
    const auto offsetAt = [&tail, offsetSize](std::uint64_t index) {
        return &tail[std::size_t(index) * std::size_t(offsetSize)];
    };
    for (std::uint64_t i = 0; i < layout.uidBase; ++i)
        putBigEndianAt(offsetAt(i), offsets[i], offsetSize);
    Parallel::forParts(m_objectCount, 1 << 16,
                       [&](std::size_t, std::size_t begin, std::size_t end) {
                           std::size_t at = uids + std::size_t(uidOffset(begin));
                           withWidth(offsetSize, [&](auto put) {
                               for (std::size_t u = begin; u < end; ++u) {
                                   put(offsetAt(layout.uidBase + u), at);
                                   at += std::size_t(bytesFor(u)) + 1;
                               }
                           });
                       });
    Parallel::forParts(chunks.size(), 1, [&](std::size_t, std::size_t begin, std::size_t end) {
        withWidth(offsetSize, [&](auto put) {
            for (std::size_t c = begin; c < end; ++c) {
                const Chunk &chunk = chunks[c];
                const Run &run = m_runs[chunk.run];
                const ObjectWriter &w = chunk.writer;
                const std::uint64_t firstObject = layout.objectBase + run.first + chunk.first;
                for (std::size_t i = 0; i < w.m_objectOffsets.size(); ++i)
                    put(offsetAt(firstObject + i), bases[c] + w.m_objectOffsets[i]);
                const std::uint64_t firstAux =
                    layout.auxBase + run.firstAux + chunk.first * run.auxPerObject;
                const std::uint64_t auxBase = bases[c] + w.m_objectsSize;
                for (std::size_t i = 0; i < w.m_auxOffsets.size(); ++i)
                    put(offsetAt(firstAux + i), auxBase + w.m_auxOffsets[i]);
            }
        });
    });
    char *trailer = &tail[tableSize];
    std::memset(trailer, 0, 6);
    trailer[6] = char(offsetSize);
    trailer[7] = char(layout.refSize);
    putBigEndianAt(trailer + 8, layout.total, 8);
    putBigEndianAt(trailer + 16, 0, 8);
    putBigEndianAt(trailer + 24, tableOffset, 8);

    if (!writing.finish())
        return false;
    return sink(tail.get(), tableSize + 32);
}

QByteArray KeyedArchiver::archivedData()
{
    QByteArray out;
    write([&out](const char *bytes, std::size_t size) {
        out.append(bytes, qsizetype(size));
        return true;
    });
    return out;
}

bool KeyedArchiver::writeTo(QIODevice &device, QString *error)
{
    const bool ok = write([&device](const char *bytes, std::size_t size) {
        return device.write(bytes, qint64(size)) == qint64(size);
    });
    if (!ok && error)
        *error = device.errorString();
    return ok;
}
