// SPDX-License-Identifier: GPL-3.0-or-later
#include "HostileTemplates.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <chrono>

#include <zlib.h>

namespace HostileTemplates {

namespace {

// Builds the PDFs as plain byte strings and measures what a reader spends on them. The builders
// write object bodies as text and refer to other objects by number, so an object's place in the
// list decides every reference to it; pdfOf joins the list into a file, and most builders reach it
// through onePage. The compressed cases get their stream data from zlib. PeakMemory is separate:
// its own thread reads /proc until stop joins it, and the peaks it gathers are summed after that.
QByteArray stream(const QByteArray &dictionary, const QByteArray &data)
{
    // /Length counts the data alone, without the line breaks written before and after it, so
    // binary data passes through unchanged.
    return "<< " + dictionary + " /Length " + QByteArray::number(data.size()) + " >>\nstream\n" +
           data + "\nendstream";
}

// The page takes objects 1 to 4, so the first entry of more is object 5 and the next object 6.
// Callers write those numbers into resources and into the objects themselves; another fixed object
// here would shift them all.
QByteArray onePage(const QByteArray &content, const QByteArray &resources,
                   const QList<QByteArray> &more = {})
{
    QList<QByteArray> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 340 340] /Contents 4 0 R /Resources " +
            resources + " >>",
        stream("", content),
    };
    objects += more;
    return pdfOf(objects);
}

// Deflate data of `blocks` copies of a block of spaces: each block is compressed once, flushed
// whole, so that its bytes can be repeated; the checksum is that of the whole.
QByteArray deflatedSpaces(int blockSize, int blocks)
{
    const QByteArray block(blockSize, ' ');
    z_stream z{};
    deflateInit(&z, 9);
    // The spare 1024 bytes let a single deflate call write the header and the whole flushed block,
    // even if the data did not shrink. A flush cut short by a full buffer would leave a block that
    // cannot be repeated.
    QByteArray out(blockSize + 1024, Qt::Uninitialized);
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(block.constData()));
    z.avail_in = uInt(block.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = uInt(out.size());
    // A full flush ends on a byte boundary and forgets the earlier data, so the compressed block
    // holds no reference to bytes before it and decodes the same wherever a copy stands.
    deflate(&z, Z_FULL_FLUSH);
    const qsizetype first = out.size() - qsizetype(z.avail_out);
    // The zlib header (2 bytes), then the block.
    const QByteArray head = out.left(2);
    const QByteArray compressedBlock = out.mid(2, first - 2);
    QByteArray data = head;
    // The 16 bytes cover what follows the copies: 2 for the final block and 4 for the checksum.
    data.reserve(2 + compressedBlock.size() * blocks + 16);
    for (int i = 0; i < blocks; ++i)
        data += compressedBlock;
    // An empty final block, then the checksum of all the blocks.
    data += QByteArray::fromHex("0300");
    const uLong one =
        adler32(adler32(0, nullptr, 0), reinterpret_cast<const Bytef *>(block.constData()),
                uInt(block.size()));
    // Starts from the checksum of no data and joins one block's checksum per round, so the whole
    // is never built: 1024 blocks of 1 MiB take 1024 cheap steps instead of a pass over 1 GiB.
    uLong all = adler32(0, nullptr, 0);
    for (int i = 0; i < blocks; ++i)
        all = adler32_combine(all, one, blockSize);
    // The zlib trailer holds the checksum with its most significant byte first, hence the shifts
    // 24, 16, 8, 0.
    for (int shift = 24; shift >= 0; shift -= 8)
        data += char((all >> shift) & 0xff);
    // The end of the stream was written by hand, so zlib still counts it as unfinished; this call
    // is here to release its state.
    deflateEnd(&z);
    return data;
}

} // namespace

QByteArray pdfOf(const QList<QByteArray> &objects)
{
    QByteArray pdf = "%PDF-1.4\n";
    QList<qsizetype> offsets;
    for (qsizetype i = 0; i < objects.size(); ++i) {
        // Taken before the object is appended, so the offset points at the first digit of its "N 0
        // obj" line, as the xref table requires.
        offsets.append(pdf.size());
        pdf += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const qsizetype xref = pdf.size();
    // The count includes entry 0, the head of the free list: four objects give "0 5". The /Size in
    // the trailer is the same number.
    pdf += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    // Each entry must be exactly 20 bytes, since readers find entry n by multiplication: 10
    // digits, a space, 5 digits, a space, the letter, a space and the line break.
    for (const qsizetype offset : offsets)
        pdf += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) +
           " /Root 1 0 R >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    return pdf;
}

QByteArray type3WithoutProcedures()
{
    // The encoding maps code 65, the letter A, to the glyph name a, but the font has no /CharProcs
    // to look it up in. The stroked line before the text gives the page something that can be
    // drawn without the font.
    return onePage("0 0 1 RG 2 w 10 10 m 90 90 l S BT /F1 12 Tf 20 50 Td (AAAA) Tj ET",
                   "<< /Font << /F1 5 0 R >> >>",
                   {"<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] "
                    "/FontMatrix [0.001 0 0 0.001 0 0] /Encoding << /Type /Encoding "
                    "/Differences [65 /a] >> /FirstChar 65 /LastChar 65 /Widths [1000] >>"});
}

QByteArray recursiveType3Glyph()
{
    // The font is object 5 and its glyph procedure object 6. The font's own resources name F1 as
    // object 5 again, so the Tj inside the glyph selects the same font and shows the same letter,
    // without end.
    return onePage("BT /F1 12 Tf 20 50 Td (A) Tj ET", "<< /Font << /F1 5 0 R >> >>",
                   {"<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] "
                    "/FontMatrix [0.001 0 0 0.001 0 0] /CharProcs << /a 6 0 R >> "
                    "/Encoding << /Type /Encoding /Differences [65 /a] >> /FirstChar 65 "
                    "/LastChar 65 /Widths [1000] /Resources << /Font << /F1 5 0 R >> >> >>",
                    stream("", "1000 0 0 0 1000 1000 d1 BT /F1 1000 Tf 0 0 Td (A) Tj ET")});
}

QByteArray hugeImage()
{
    // A few rows of the image's 10^10 bytes; readers pad the rest.
    QByteArray rows = qCompress(QByteArray(4 * 100000, '\x80'));
    rows.remove(0, 4); // qCompress puts the length first: the rest is a zlib stream
    // The matrix scales the image's unit square to 300 by 300 points, so the cost lies in the
    // declared size of the image and not in the area it covers.
    return onePage("q 300 0 0 300 20 20 cm /Im1 Do Q", "<< /XObject << /Im1 5 0 R >> >>",
                   {stream("/Type /XObject /Subtype /Image /Width 100000 /Height 100000 "
                           "/ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /FlateDecode",
                           rows)});
}

QByteArray nestedForms()
{
    constexpr int kForms = 30;
    // Object 5 + i is form i; the page draws form 0.
    QList<QByteArray> forms;
    // Form i is drawn 3^i times, so the last one, form 29, would be drawn about 6.9 * 10^13 times.
    // No form refers back to an earlier one: the nesting is finite, and a check for cycles alone
    // does not stop it.
    for (int i = 0; i < kForms; ++i) {
        const QByteArray next = "/Fm" + QByteArray::number(i + 1);
        const bool last = i == kForms - 1;
        const QByteArray content =
            last ? QByteArray("0 0 m 10 10 l S") : next + " Do " + next + " Do " + next + " Do";
        // Form i is object 5 + i, so the next one is object 6 + i: form 0 names /Fm1 as object 6.
        const QByteArray resources =
            last ? QByteArray("<< >>")
                 : "<< /XObject << " + next + " " + QByteArray::number(6 + i) + " 0 R >> >>";
        forms.append(stream(
            "/Type /XObject /Subtype /Form /BBox [0 0 340 340] /Resources " + resources, content));
    }
    return onePage("/Fm0 Do", "<< /XObject << /Fm0 5 0 R >> >>", forms);
}

QByteArray manyPages()
{
    constexpr int kPages = 50000;
    // 1 catalog, 2 page tree, 3 the one content stream, then the pages.
    QList<QByteArray> objects = {"<< /Type /Catalog /Pages 2 0 R >>", QByteArray(),
                                 stream("", "0 0 1 RG 4 w 20 20 m 320 320 l S")};
    QByteArray kids = "[";
    for (int i = 0; i < kPages; ++i) {
        kids += QByteArray::number(4 + i) + " 0 R ";
        objects.append("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 340 340] /Contents 3 0 R >>");
    }
    kids += "]";
    // Fills the place held for object 2, which had to come before the pages in the list while its
    // /Kids array was still growing. The pages are objects 4 to 50003.
    objects[1] = "<< /Type /Pages /Kids " + kids + " /Count " + QByteArray::number(kPages) + " >>";
    return pdfOf(objects);
}

QByteArray inflateBomb()
{
    // 1024 blocks of 2^20 spaces inflate to 2^30 bytes. Spaces are valid content that draws
    // nothing, so the page needs no resources.
    const QByteArray content = deflatedSpaces(1 << 20, 1024);
    QList<QByteArray> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 340 340] /Contents 4 0 R >>",
        stream("/Filter /FlateDecode", content),
    };
    return pdfOf(objects);
}

PeakMemory::PeakMemory(qint64 root) : m_root(root)
{
    // Started in the body, when m_running and m_peaks are already constructed, because the thread
    // uses both at once.
    m_thread = std::thread([this] {
        while (m_running) {
            sample();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
}

PeakMemory::~PeakMemory()
{
    // A std::thread destroyed while still joinable ends the program, so the join must happen even
    // if the caller did not call stop.
    stop();
}

// Only the first call finds the thread joinable; later ones return the same sum again. The join
// may wait out the 20 ms sleep. After it m_peaks belongs to the calling thread, which is why no
// lock guards it.
qint64 PeakMemory::stop()
{
    if (m_thread.joinable()) {
        m_running = false;
        m_thread.join();
        sample();
    }
    // The peaks may fall at different moments, so the sum can exceed what the processes held at
    // any one time.
    qint64 sum = 0;
    for (const auto &[process, peak] : m_peaks)
        sum += peak;
    return sum;
}

void PeakMemory::sample()
{
    // The descendants of the root, by the parent named in each process's stat line.
    std::vector<std::pair<qint64, qint64>> parents;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 process = entry.toLongLong(&number);
        if (!number)
            continue;
        // A process may end between the listing and this open; it is then skipped.
        QFile stat(QStringLiteral("/proc/%1/stat").arg(process));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        // The program name stands in parentheses and may itself hold spaces or parentheses, so the
        // split begins after the last one. "12 (a b) S 7 ..." leaves "S 7 ...", where field 1 is
        // the parent, 7.
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1)
            parents.emplace_back(process, fields[1].toLongLong());
    }
    // The list grows while it is walked, so children of children are found too. The loop goes by
    // index because push_back may move the elements and would invalidate iterators.
    std::vector<qint64> tree = {m_root};
    for (std::size_t i = 0; i < tree.size(); ++i)
        for (const auto &[process, parent] : parents)
            if (parent == tree[i])
                tree.push_back(process);
    for (const qint64 process : tree) {
        QFile status(QStringLiteral("/proc/%1/status").arg(process));
        if (!status.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &line : status.readAll().split('\n'))
            if (line.startsWith("VmHWM:")) {
                // The line gives kB: "VmHWM:  1234 kB" becomes 1234 and then 1263616 bytes.
                const qint64 peak = line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
                // Entries are not removed, so a process that has ended still counts with the last
                // peak seen.
                auto it = std::find_if(m_peaks.begin(), m_peaks.end(),
                                       [process](const auto &p) { return p.first == process; });
                if (it == m_peaks.end())
                    m_peaks.emplace_back(process, peak);
                else
                    it->second = std::max(it->second, peak);
            }
    }
}

std::vector<Template> all()
{
    return {
        {"Type3WithoutProcedures", type3WithoutProcedures},
        {"RecursiveType3Glyph", recursiveType3Glyph},
        {"HugeImage", hugeImage},
        {"NestedForms", nestedForms},
        {"ManyPages", manyPages},
        {"InflateBomb", inflateBomb},
    };
}

} // namespace HostileTemplates
