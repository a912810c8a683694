// SPDX-License-Identifier: GPL-3.0-or-later
#include "PdfPage.h"

#include "Parallel.h"

#include <QBuffer>
#include <QIODevice>
#include <QMarginsF>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include <zlib.h>

#include <algorithm>
#include <charconv>
#include <map>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace {

// Deflate's fastest level: the content of a million symbols is tens of megabytes of short
// numbers, which the higher levels take several times as long to make a little smaller.
constexpr int kLevel = Z_BEST_SPEED;
// The content made on the calling thread goes out in parts of this many bytes.
constexpr std::size_t kPendingLimit = std::size_t(1) << 20;

/// Where one part of the content is made and deflated: raw deflate ended on a byte boundary
/// (a sync flush), with the Adler-32 of what it holds, so that parts made on any core join into
/// one zlib stream. Kept from part to part: its buffers and deflate's state are made once.
struct Packer
{
    // The uncompressed operators of this part; pack() reads them and leaves them in place.
    std::string raw;
    std::string bytes;
    // The Adler-32 of raw alone, starting from 1 as the checksum of no bytes; putPacked() folds it
    // into that of the whole stream.
    uLong adler = 1;
    // Uncompressed size, which joining two Adler-32 values needs.
    std::size_t length = 0;
    z_stream z{};
    bool started = false;

    Packer() = default;
    Packer(const Packer &) = delete;
    Packer &operator=(const Packer &) = delete;
    ~Packer()
    {
        // Only a stream that deflateInit2() set up has state to free.
        if (started)
            deflateEnd(&z);
    }

    /// Deflates raw into bytes.
    void pack()
    {
        length = raw.size();
        adler = adler32_z(1, reinterpret_cast<const Bytef *>(raw.data()), raw.size());
        // The state is set up at the first pack and reset for later ones. A reset also forgets the
        // earlier data, so no part refers back into another and parts can be made in any order.
        if (!started) {
            // Negative window bits ask for raw deflate: the zlib header and checksum are written
            // once for the whole stream, by endLayers() and finish().
            if (deflateInit2(&z, kLevel, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
                throw std::bad_alloc();
            started = true;
        } else if (deflateReset(&z) != Z_OK) {
            throw std::bad_alloc();
        }
        // The bound is for a single call that finishes a stream; the extra bytes leave room for
        // the empty block a sync flush adds.
        bytes.resize(deflateBound(&z, uLong(raw.size())) + 16);
        z.next_in = reinterpret_cast<Bytef *>(raw.data());
        z.avail_in = uInt(raw.size());
        z.next_out = reinterpret_cast<Bytef *>(bytes.data());
        z.avail_out = uInt(bytes.size());
        // A sync flush marks no block as the last, so a reader goes on into the next part;
        // Z_FINISH here would end the content after the first one.
        const int status = deflate(&z, Z_SYNC_FLUSH);
        // Cuts the unused tail: with 1000 bytes of room and 300 left over, 700 stay.
        bytes.erase(bytes.size() - std::min<std::size_t>(z.avail_out, bytes.size()));
        // Input left over would be missing from the content, so it counts as a failure too.
        if (status != Z_OK || z.avail_in != 0)
            throw std::bad_alloc();
    }
};

/// The whole number that starts at from (after blanks), or nothing.
std::optional<long long> numberAt(QByteArrayView text, qsizetype &from)
{
    // The blanks stay skipped even when no number follows, so from may move on failure.
    while (from < text.size() && (text[from] == ' ' || text[from] == '\n' || text[from] == '\r'))
        ++from;
    long long value = 0;
    const auto [end, error] = std::from_chars(text.data() + from, text.data() + text.size(), value);
    if (error != std::errc())
        return std::nullopt;
    from = end - text.data();
    return value;
}

/// The value of key in a dictionary's text: "N 0 R", "[ ... ]" or "<< ... >>" as written.
QByteArray valueOf(QByteArrayView dictionary, QByteArrayView key)
{
    qsizetype at = 0;
    while ((at = dictionary.indexOf(key, at)) >= 0) {
        // Moves past this match first, so that a rejected longer name is not found again.
        at += key.size();
        // "/Contents" must not match the start of a longer name.
        if (at < dictionary.size() && (std::isalnum(uchar(dictionary[at])) != 0))
            continue;
        while (at < dictionary.size() && std::isspace(uchar(dictionary[at])) != 0)
            ++at;
        if (at >= dictionary.size())
            return {};
        const char first = dictionary[at];
        if (first == '[') {
            // Ends at the first ']', so an array within an array is not supported.
            const qsizetype end = dictionary.indexOf(']', at);
            return end < 0 ? QByteArray() : dictionary.sliced(at, end - at + 1).toByteArray();
        }
        if (first == '<' && at + 1 < dictionary.size() && dictionary[at + 1] == '<') {
            int depth = 0;
            // Counts the nesting: in "<< /A << /B 1 0 R >> >>" the depth goes 1, 2, 1, 0, and the
            // text up to the last ">>" is returned. Both characters of a pair are consumed, so
            // ">>>>" closes two levels.
            for (qsizetype i = at; i + 1 < dictionary.size(); ++i) {
                if (dictionary[i] == '<' && dictionary[i + 1] == '<') {
                    ++depth;
                    ++i;
                } else if (dictionary[i] == '>' && dictionary[i + 1] == '>') {
                    ++i;
                    if (--depth == 0)
                        return dictionary.sliced(at, i - at + 1).toByteArray();
                }
            }
            return {};
        }
        qsizetype end = at;
        const auto object = numberAt(dictionary, end);
        const auto generation = numberAt(dictionary, end);
        while (end < dictionary.size() && dictionary[end] == ' ')
            ++end;
        // Any other value, such as the plain number in "/Length 12", gives an empty result, which
        // callers treat like a missing key.
        if (!object || !generation || end >= dictionary.size() || dictionary[end] != 'R')
            return {};
        return dictionary.sliced(at, end - at + 1).toByteArray();
    }
    return {};
}

/// The object number of a reference "N 0 R", or -1.
int referenced(QByteArrayView reference)
{
    qsizetype at = 0;
    const auto object = numberAt(reference, at);
    // Empty text has no number and gives -1, so lookups can be chained without checking each step.
    // The upper bound keeps the conversion to int in range.
    return object && *object > 0 && *object < (1 << 23) ? int(*object) : -1;
}

/// Every "N 0 R" in an array's text, in order.
std::vector<int> referencesIn(QByteArrayView array)
{
    std::vector<int> objects;
    // For "[4 0 R 9 0 R]" the loop collects 4 and 9, then stops at ']', where no number can be
    // read.
    qsizetype at = array.startsWith('[') ? 1 : 0;
    while (true) {
        const auto object = numberAt(array, at);
        const auto generation = numberAt(array, at);
        while (at < array.size() && std::isspace(uchar(array[at])) != 0)
            ++at;
        if (!object || !generation || at >= array.size() || array[at] != 'R')
            return objects;
        ++at;
        objects.push_back(int(*object));
    }
}

// The places of the reals this file writes itself: sizes, boxes, opacities.
constexpr int kDecimals = 4;

std::string_view pdfNumber(char (&digits)[48], double value, int decimals)
{
    // Fixed notation, since PDF numbers have no exponent form. A value too long for the buffer
    // comes out as "0".
    const auto [end, error] =
        std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, decimals);
    if (error != std::errc())
        return "0";
    std::string_view number(digits, std::size_t(end - digits));
    // Only zeros after a point may go, or 100 with no decimals would become 1. With four decimals
    // 12.5 is first "12.5000", then "12.5"; 3 is first "3.0000", then "3".
    if (number.find('.') != std::string_view::npos) {
        while (number.back() == '0')
            number.remove_suffix(1);
        if (number.back() == '.')
            number.remove_suffix(1);
    }
    // A tiny negative value such as -0.00001 rounds to "-0.0000" and is cut to "-0". The result
    // may point into digits, so the caller's buffer must outlive it.
    return number == "-0" ? std::string_view("0") : number;
}
} // namespace

void appendPdfNumber(std::string &out, double value, int decimals)
{
    char digits[48];
    out.append(pdfNumber(digits, value, decimals));
}

void appendPdfNumber(QByteArray &out, double value, int decimals)
{
    char digits[48];
    const std::string_view number = pdfNumber(digits, value, decimals);
    out.append(number.data(), qsizetype(number.size()));
}

// The state behind a page, which passes through three stages: Qt draws the layers into qtData;
// endLayers() reads that document, copies its objects to output and opens the content stream;
// finish() writes what could not be known before and the cross-reference table. Nothing reaches
// output before endLayers().
struct PdfPage::Private
{
    // Not owned: the device must be open for writing and outlive the page.
    QIODevice &output;
    QSizeF size;
    QString creator;

    // Qt's document of the layers, in memory.
    QByteArray qtData;
    QBuffer qtBuffer{&qtData};
    std::unique_ptr<QPdfWriter> writer;
    QPainter qtPainter;
    // Set by the first painter() call and never cleared, so the layers cannot be started again
    // once they have ended.
    bool started = false;
    int layers = 0;

    // What was read of it.
    std::vector<qint64> qtOffsets;     // by object number; -1 where there is none
    // Objects need not lie in the file in the order of their numbers, so the end of one is found
    // here.
    std::vector<qint64> sortedOffsets; // where each object begins, and the table after them
    qint64 xrefOffset = 0;
    int qtRoot = -1, qtInfo = -1, qtPages = -1, firstPage = -1, qtState = -1;
    std::vector<int> layerObjects; // the content stream of each layer's page
    QByteArray mediaBox;

    // What has gone out.
    qint64 position = 0;
    // Where each object begins in the output. finish() makes the cross-reference table from it and
    // fails if a number is missing.
    std::map<int, qint64> offsets;
    // Once false it stays false, and put() then writes nothing more.
    bool ok = true;
    QString error;
    std::vector<int> spareObjects; // numbers Qt's pages leave that new objects take first
    int nextObject = 0;
    int contentObject = -1, lengthObject = -1, formResourcesObject = -1;
    qint64 streamStart = 0;
    // Running Adler-32 of all the uncompressed content put out so far.
    uLong adler = 1;
    std::string pending;
    // True from endLayers() to finish(); outside that span write() and writeParts() do nothing.
    bool contentOpen = false;

    // A drawing the content can show by name many times. Its content stays in memory,
    // uncompressed, until finish() writes it.
    struct Form
    {
        int object;
        QByteArray name;
        QRectF box;
        std::string content;
    };
    struct State
    {
        int object;
        QByteArray name;
        double fill, stroke;
    };
    // Guards the three containers below and the object numbers handed out with them, since parts
    // on worker threads may ask for forms and states.
    std::mutex resourcesMutex;
    // Holds indices into forms, which stay valid when the vector grows.
    std::map<QByteArray, std::size_t> formsByKey;
    std::vector<Form> forms;
    // Sorted by opacity, while the names count in the order of creation.
    std::map<std::pair<double, double>, State> states;

    Private(QIODevice &out, QSizeF pageSize, QString name)
        : output(out), size(pageSize), creator(std::move(name))
    {
    }

    void fail(const QString &reason)
    {
        // Later failures mostly follow from the first, so the first reason is the one kept.
        if (ok)
            error = reason;
        ok = false;
    }

    void put(const char *data, qint64 length)
    {
        if (!ok || length == 0)
            return;
        // A short write is a failure as well: the offsets of all later objects would be wrong.
        if (output.write(data, length) != length) {
            fail(output.errorString().isEmpty() ? QStringLiteral("cannot write the PDF")
                                                : output.errorString());
            return;
        }
        // Counts from the first byte written here, whatever the device's own position is.
        position += length;
    }
    void put(QByteArrayView text) { put(text.data(), text.size()); }

    void beginObject(int object)
    {
        // Must come right before the object's bytes, as the offset is taken from the current
        // position.
        offsets[object] = position;
        put(QByteArray::number(object) + " 0 obj\n");
    }

    int allocate()
    {
        if (!spareObjects.empty()) {
            const int object = spareObjects.back();
            spareObjects.pop_back();
            return object;
        }
        return nextObject++;
    }

    // The bytes of an object, from its "N 0 obj" up to the next object in the file. With objects
    // at 15 and 200 and the table at 900, the second is bytes 200 to 899. The view points into
    // qtData and dies with it.
    QByteArrayView qtObject(int object) const
    {
        if (object <= 0 || std::size_t(object) >= qtOffsets.size() || qtOffsets[object] < 0)
            return {};
        const qint64 from = qtOffsets[object];
        const auto next = std::upper_bound(sortedOffsets.begin(), sortedOffsets.end(), from);
        const qint64 to = next == sortedOffsets.end() ? xrefOffset : *next;
        return QByteArrayView(qtData).sliced(from, to - from);
    }

    /// The dictionary of an object, from its first "<<" to the matching ">>".
    QByteArray dictionaryOf(int object) const
    {
        const QByteArrayView text = qtObject(object);
        const qsizetype open = text.indexOf("<<");
        if (open < 0)
            return {};
        // A made-up key in front lets valueOf() do the matching of nested dictionaries.
        return valueOf(QByteArray("/X ") + text.sliced(open).toByteArray(), "/X");
    }

    // Reads Qt's document from its end, as a PDF reader does: startxref gives the table, the table
    // the offsets, and the trailer leads by way of the root and the page tree to the pages. The
    // offsets must be complete and sorted before the first dictionaryOf() call, which relies on
    // them.
    bool readQtDocument()
    {
        const QByteArrayView data(qtData);
        const qsizetype startxref = data.lastIndexOf("startxref");
        if (startxref < 0)
            return false;
        // Skips the nine letters of "startxref"; below, the four of "xref".
        qsizetype at = startxref + 9;
        const auto xref = numberAt(data, at);
        if (!xref || *xref <= 0 || *xref >= data.size() || !data.sliced(*xref).startsWith("xref"))
            return false;
        at = *xref + 4;
        const auto first = numberAt(data, at);
        const auto count = numberAt(data, at);
        // Only a table in one section that starts at object 0 is accepted, as entry i is then
        // object i.
        if (!first || !count || *first != 0 || *count <= 0 || *count > (1 << 22))
            return false;
        qtOffsets.assign(std::size_t(*count), -1);
        for (long long i = 0; i < *count; ++i) {
            const auto offset = numberAt(data, at);
            const auto generation = numberAt(data, at);
            while (at < data.size() && data[at] == ' ')
                ++at;
            if (!offset || !generation || at >= data.size())
                return false;
            // An entry reads "0000000015 00000 n". Free entries ('f') and offsets outside the body
            // keep -1 and count as no object.
            if (data[at] == 'n' && *offset > 0 && *offset < *xref)
                qtOffsets[std::size_t(i)] = *offset;
            ++at;
        }
        xrefOffset = *xref;
        for (qint64 offset : qtOffsets)
            if (offset >= 0)
                sortedOffsets.push_back(offset);
        std::sort(sortedOffsets.begin(), sortedOffsets.end());
        const qsizetype trailer = data.indexOf("trailer", at);
        if (trailer < 0)
            return false;
        qtRoot = referenced(valueOf(data.sliced(trailer), "/Root"));
        qtInfo = referenced(valueOf(data.sliced(trailer), "/Info"));
        qtPages = referenced(valueOf(dictionaryOf(qtRoot), "/Pages"));
        const std::vector<int> pages = referencesIn(valueOf(dictionaryOf(qtPages), "/Kids"));
        // Each layer is one page, so any other number of pages means that the document was
        // misread. A missing /Info is allowed, and finish() then leaves it out.
        if (qtRoot < 0 || qtPages < 0 || pages.empty() || int(pages.size()) != layers)
            return false;
        firstPage = pages.front();
        for (int page : pages) {
            const QByteArray dictionary = dictionaryOf(page);
            const int content = referenced(valueOf(dictionary, "/Contents"));
            const QByteArray resources = valueOf(dictionary, "/Resources");
            if (content < 0 || resources.isEmpty() || qtObject(content).indexOf("<<") < 0)
                return false;
            // Kids come in page order, so the index here is the layer's index.
            layerObjects.push_back(content);
            if (page == firstPage) {
                mediaBox = valueOf(dictionary, "/MediaBox");
                // The resources may be written in the page itself or as a reference to an object
                // of their own.
                const QByteArray states = valueOf(
                    resources.startsWith("<<") ? resources : dictionaryOf(referenced(resources)),
                    "/ExtGState");
                qtState = referenced(valueOf(states, "/GSa"));
            } else {
                // The first page's number is used again for the one page of the output; the others
                // are free for new objects.
                spareObjects.push_back(page);
            }
            layerResources.push_back(resources);
        }
        // allocate() takes from the back, so with 9 and 12 spare this makes it hand out 9 first.
        std::reverse(spareObjects.begin(), spareObjects.end());
        return !mediaBox.isEmpty();
    }
    // As long as layerObjects and in the same order: the text of each page's resources, a
    // dictionary or a reference.
    std::vector<QByteArray> layerResources;

    /// Every object of Qt's document but its page tree, its content streams as forms.
    void copyQtObjects()
    {
        const QByteArray box =
            "[0 0 " + numberText(size.width()) + " " + numberText(size.height()) + "]";
        for (std::size_t object = 1; object < qtOffsets.size(); ++object) {
            const int number = int(object);
            if (qtOffsets[object] < 0 || number == qtPages)
                continue;
            // These pages are not copied: finish() writes the first anew under its old number, and
            // the spare numbers go to other objects.
            if (std::find(spareObjects.begin(), spareObjects.end(), number) != spareObjects.end() ||
                number == firstPage)
                continue;
            const QByteArrayView text = qtObject(number);
            const auto layer = std::find(layerObjects.begin(), layerObjects.end(), number);
            // The copied text carries its own "N 0 obj" line, so beginObject() would write it
            // twice.
            offsets[number] = position;
            if (layer == layerObjects.end()) {
                put(text);
                continue;
            }
            // The form's keys go in right after the opening "<<". Qt's own keys and the stream
            // follow untouched, so its length and filter still hold. readQtDocument() has checked
            // that "<<" is there.
            const qsizetype open = text.indexOf("<<") + 2;
            put(text.first(open));
            put(" /Type /XObject /Subtype /Form /BBox " + box + " /Resources " +
                layerResources[std::size_t(layer - layerObjects.begin())]);
            put(text.sliced(open));
        }
    }

    static QByteArray numberText(double value)
    {
        QByteArray text;
        appendPdfNumber(text, value, kDecimals);
        return text;
    }

    // Held by pointer because a Packer can be neither copied nor moved when the vector grows.
    std::vector<std::unique_ptr<Packer>> packers;

    Packer &packer(std::size_t k)
    {
        // May grow the vector, so it is called on the page's own thread before workers use the
        // packers.
        while (packers.size() <= k)
            packers.push_back(std::make_unique<Packer>());
        return *packers[k];
    }

    void putPacked(const Packer &packed)
    {
        put(packed.bytes.data(), qint64(packed.bytes.size()));
        // Joining checksums depends on order: parts must come here in the order of the content,
        // each once.
        adler = adler32_combine(adler, packed.adler, z_off_t(packed.length));
    }

    void flushPending()
    {
        if (pending.empty() || !ok)
            return;
        Packer &p = packer(0);
        // Swapping hands the text over without a copy, and swapping back lets pending keep its
        // memory for the next megabyte.
        std::swap(p.raw, pending);
        p.pack();
        putPacked(p);
        std::swap(p.raw, pending);
        pending.clear();
    }
};

PdfPage::PdfPage(QIODevice &output, QSizeF size, const QString &creator)
    : d(std::make_unique<Private>(output, size, creator))
{
}

PdfPage::~PdfPage()
{
    // A page dropped before endLayers() still has a painter at work, which must end while its
    // writer exists.
    if (d->qtPainter.isActive())
        d->qtPainter.end();
}

// Starts Qt's document at the first call and returns the same painter until endLayers().
// Afterwards, or when the start failed, it returns nullptr, which nextLayer() and endLayers() use
// as their check.
QPainter *PdfPage::painter()
{
    if (d->started)
        return d->qtPainter.isActive() ? &d->qtPainter : nullptr;
    d->started = true;
    d->qtBuffer.open(QIODevice::WriteOnly);
    d->writer = std::make_unique<QPdfWriter>(&d->qtBuffer);
    // At 72 dots an inch, one painter unit is one point, the unit of the page size.
    d->writer->setResolution(72);
    d->writer->setCreator(d->creator);
    d->writer->setPageMargins(QMarginsF(0, 0, 0, 0));
    // ExactMatch keeps Qt from swapping the size for a standard one close to it.
    d->writer->setPageSize(QPageSize(d->size, QPageSize::Point, QString(), QPageSize::ExactMatch));
    if (!d->qtPainter.begin(d->writer.get())) {
        d->fail(QStringLiteral("cannot start the PDF"));
        return nullptr;
    }
    // The page that begin() opened is layer 0.
    d->layers = 1;
    return &d->qtPainter;
}

// Returns the index for showLayer(): the first call gives 1, as layer 0 comes with the painter.
// When nothing was drawn before, layer 0 exists and is blank.
int PdfPage::nextLayer()
{
    if (!painter())
        return -1;
    d->writer->newPage();
    // The painter goes on from page to page, so the last layer's transform and clip would
    // otherwise apply to this one.
    d->qtPainter.resetTransform();
    d->qtPainter.setClipping(false);
    return d->layers++;
}

// Ends the drawing of layers and opens the content stream; content written before this call is
// dropped. Asking for the painter first gives a page without drawings its blank layer 0.
bool PdfPage::endLayers()
{
    if (!painter())
        return false;
    // Ending the painter completes Qt's document, so it comes before the writer and the buffer go
    // and before the document is read.
    d->qtPainter.end();
    d->writer.reset();
    d->qtBuffer.close();
    if (!d->readQtDocument()) {
        d->fail(QStringLiteral("cannot read the PDF writer's own document"));
        return false;
    }
    // One past Qt's highest number: a table of 20 entries holds objects 0 to 19, and new ones
    // begin at 20.
    d->nextObject = int(d->qtOffsets.size());
    // The second line is a comment with bytes above 127, which tells transfer programs that the
    // file is binary.
    d->put("%PDF-1.4\n%\xe2\xe3\xcf\xd3\n");
    d->copyQtObjects();
    // Qt's document is out: its memory goes before the content is made.
    d->qtData = QByteArray();
    // These numbers are fixed now because objects refer to them early: the stream names its length
    // object before the length is known, and the forms name their shared resources.
    d->contentObject = d->allocate();
    d->lengthObject = d->allocate();
    d->formResourcesObject = d->allocate();
    d->beginObject(d->contentObject);
    d->put(QByteArray("<< /Length ") + QByteArray::number(d->lengthObject) +
           " 0 R /Filter /FlateDecode >>\nstream\n");
    // Taken before the header goes out, because /Length counts its two bytes as well.
    d->streamStart = d->position;
    // A zlib header for the fastest level; the parts are raw deflate.
    d->put("\x78\x01", 2);
    d->contentOpen = true;
    return d->ok;
}

void PdfPage::showLayer(int index)
{
    if (index < 0 || index >= d->layers)
        return;
    // The name /L and index is bound to the layer's form in finish(). q and Q keep the graphics
    // state around it unchanged.
    write("q /L" + std::to_string(index) + " Do Q\n");
}

void PdfPage::write(std::string_view operators)
{
    if (!d->contentOpen)
        return;
    d->pending.append(operators);
    // The limit is a threshold, not a maximum: one long string goes out whole.
    if (d->pending.size() >= kPendingLimit)
        d->flushPending();
}

// Makes the parts in waves on several threads and writes each wave in order, so the result reads
// as if part 0, 1, 2 and so on had been written in turn. The callback runs on several threads at
// once: of this page it may call form() and alphaState(), which lock, but not write().
void PdfPage::writeParts(std::size_t count,
                         const std::function<void(std::size_t part, std::string &out)> &part)
{
    if (!d->contentOpen || count == 0)
        return;
    // Operators written earlier must come before the parts; this also frees packer 0, which the
    // first wave uses again.
    d->flushPending();
    std::size_t done = 0;
    while (done < count && d->ok) {
        // As many parts at once as there are cores, so that only they are in memory.
        const std::size_t wave = std::max<std::size_t>(1, Parallel::partCount(count - done, 1));
        // Makes the packers before the workers start, as the vector must not grow while they read
        // it.
        for (std::size_t k = 0; k < wave; ++k)
            d->packer(k);
        // An exception from a part leaves here after the whole wave has ended, before any of that
        // wave is written.
        Parallel::forParts(wave, 1, [&](std::size_t, std::size_t first, std::size_t last) {
            for (std::size_t k = first; k < last; ++k) {
                Packer &p = *d->packers[k];
                p.raw.clear();
                part(done + k, p.raw);
                p.pack();
            }
        });
        // Only this thread touches the output, the position and the running checksum.
        for (std::size_t k = 0; k < wave; ++k)
            d->putPacked(*d->packers[k]);
        done += wave;
    }
}

QByteArray PdfPage::form(const QByteArray &key, const QRectF &box,
                         const std::function<std::string()> &content)
{
    std::lock_guard lock(d->resourcesMutex);
    // The key alone decides: for a known key, box and content are ignored, so the key must cover
    // everything that changes the drawing.
    if (const auto found = d->formsByKey.find(key); found != d->formsByKey.end())
        return d->forms[found->second].name;
    // content() runs with the lock held, so it must not call form() or alphaState(): the mutex is
    // not recursive. A state it uses is asked for beforehand.
    Private::Form made{d->allocate(), "/S" + QByteArray::number(qsizetype(d->forms.size())), box,
                       content()};
    d->formsByKey.emplace(key, d->forms.size());
    d->forms.push_back(std::move(made));
    return d->forms.back().name;
}

QByteArray PdfPage::alphaState(double fill, double stroke)
{
    std::lock_guard lock(d->resourcesMutex);
    // Compared as exact doubles, so two opacities that print alike in four decimals still get a
    // state each.
    const auto key = std::make_pair(fill, stroke);
    auto found = d->states.find(key);
    if (found == d->states.end())
        found =
            d->states
                .emplace(key, Private::State{d->allocate(),
                                             "/A" + QByteArray::number(qsizetype(d->states.size())),
                                             fill, stroke})
                .first;
    return found->second.name;
}

// Uses the height Qt wrote, which is what the finished page has: "[0 0 595 842]" gives 842. Before
// endLayers() there is no box yet, and the size asked for is returned.
double PdfPage::pageHeight() const
{
    // "[0 0 W H]" as Qt writes it.
    const QList<QByteArray> box =
        d->mediaBox.mid(1, d->mediaBox.size() - 2).simplified().split(' ');
    bool ok = false;
    const double height = box.size() == 4 ? box[3].toDouble(&ok) : 0.0;
    return ok ? height : d->size.height();
}

QByteArray PdfPage::qtInitialState() const
{
    // Empty before endLayers() or when Qt's first page has no such state; finish() lists the name
    // in the resources under the same condition.
    return d->qtState > 0 ? QByteArrayLiteral("/GSa") : QByteArray();
}

// Closes the content, then writes the objects that depend on all of it: the length, states, forms,
// page and page tree, and last the table, which needs every offset. Forms and states must all have
// been asked for by now. A second call returns false.
bool PdfPage::finish()
{
    if (!d->contentOpen)
        return false;
    d->flushPending();
    d->contentOpen = false;
    // The last, empty block ends the stream, then the Adler-32 of everything, high byte first.
    const uLong adler = d->adler;
    // The empty block is a 1 bit for the last block, 01 for the fixed codes and seven 0 bits for
    // its end, which packs into 0x03 0x00. It can simply follow because each part ends on a byte
    // boundary.
    const char end[6] = {0x03,
                         0x00,
                         char((adler >> 24) & 0xff),
                         char((adler >> 16) & 0xff),
                         char((adler >> 8) & 0xff),
                         char(adler & 0xff)};
    d->put(end, 6);
    // Taken before the line break in front of endstream, which is not part of the data: from 5000
    // to 8000 the length is 3000.
    const qint64 length = d->position - d->streamStart;
    d->put("\nendstream\nendobj\n");
    d->beginObject(d->lengthObject);
    d->put(QByteArray::number(length) + "\nendobj\n");

    // The same text serves the page and the forms, so a state has one name in both.
    QByteArray states = "/ExtGState <<";
    if (d->qtState > 0)
        states += " /GSa " + QByteArray::number(d->qtState) + " 0 R";
    for (const auto &[key, state] : d->states)
        states += " " + state.name + " " + QByteArray::number(state.object) + " 0 R";
    states += " >>";
    d->beginObject(d->formResourcesObject);
    d->put("<< " + states + " >>\nendobj\n");
    for (const auto &[key, state] : d->states) {
        d->beginObject(state.object);
        QByteArray text = "<< /Type /ExtGState /ca ";
        appendPdfNumber(text, state.fill, kDecimals);
        text += " /CA ";
        appendPdfNumber(text, state.stroke, kDecimals);
        d->put(text + " >>\nendobj\n");
    }
    QByteArray forms;
    for (int layer = 0; layer < d->layers; ++layer)
        forms += " /L" + QByteArray::number(layer) + " " +
                 QByteArray::number(d->layerObjects[std::size_t(layer)]) + " 0 R";
    for (const Private::Form &form : d->forms) {
        forms += " " + form.name + " " + QByteArray::number(form.object) + " 0 R";
        d->beginObject(form.object);
        QByteArray text = "<< /Type /XObject /Subtype /Form /BBox [";
        // The corners as x and y of the first, then x and y of the opposite one.
        for (double v : {form.box.left(), form.box.top(), form.box.right(), form.box.bottom()}) {
            appendPdfNumber(text, v, kDecimals);
            text += ' ';
        }
        // The shared resources hold states only, so a form's content cannot show another form or a
        // layer.
        text += "] /Resources " + QByteArray::number(d->formResourcesObject) + " 0 R /Length " +
                QByteArray::number(qsizetype(form.content.size())) + " >>\nstream\n";
        d->put(text);
        d->put(form.content.data(), qint64(form.content.size()));
        d->put("\nendstream\nendobj\n");
    }
    // Page and page tree keep Qt's numbers, so the root object copied from Qt still leads to them.
    d->beginObject(d->firstPage);
    d->put("<< /Type /Page /Parent " + QByteArray::number(d->qtPages) + " 0 R /MediaBox " +
           d->mediaBox + " /Contents " + QByteArray::number(d->contentObject) +
           " 0 R /Resources << /XObject <<" + forms + " >> " + states + " >> >>\nendobj\n");
    d->beginObject(d->qtPages);
    d->put("<< /Type /Pages /Kids [" + QByteArray::number(d->firstPage) +
           " 0 R] /Count 1 >>\nendobj\n");
    // Numbers Qt's other pages had and nothing took are empty objects.
    for (int spare : d->spareObjects) {
        // Each number below nextObject needs an offset, or the table below fails.
        d->beginObject(spare);
        d->put("null\nendobj\n");
    }

    const qint64 xref = d->position;
    const int size = d->nextObject;
    QByteArray table = "xref\n0 " + QByteArray::number(size) + "\n0000000000 65535 f \n";
    for (int object = 1; object < size; ++object) {
        const auto found = d->offsets.find(object);
        // Checked while the table is still in memory, so a gap leaves no table or trailer in the
        // output.
        if (found == d->offsets.end()) {
            d->fail(QStringLiteral("object %1 of the PDF was never written").arg(object));
            return false;
        }
        // Each entry must be exactly 20 bytes, as readers compute its place: offset 1234 becomes
        // "0000001234 00000 n", a blank and a line break.
        table += QByteArray::number(found->second).rightJustified(10, '0') + " 00000 n \n";
    }
    d->put(table);
    QByteArray trailer = "trailer\n<< /Size " + QByteArray::number(size) + " /Root " +
                         QByteArray::number(d->qtRoot) + " 0 R";
    if (d->qtInfo > 0)
        trailer += " /Info " + QByteArray::number(d->qtInfo) + " 0 R";
    d->put(trailer + " >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n");
    // Also false for a write that failed much earlier, as put() has been silent since then.
    return d->ok;
}

QString PdfPage::errorString() const
{
    // The first failure's reason, empty while there was none.
    return d->error;
}
