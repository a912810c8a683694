// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QList>

#include <atomic>
#include <thread>
#include <vector>

/// Template PDFs made to crash, hang or exhaust a PDF reader, each a few bytes to a few MB.
namespace HostileTemplates {

/// Made when asked for: a test program that lists its cases does not build them all at start.
struct Template
{
    const char *name;
    QByteArray (*make)();
    QByteArray pdf() const { return make(); }
};

/// A PDF of the given objects (numbered from 1, the first the catalog) with a true xref table.
QByteArray pdfOf(const QList<QByteArray> &objects);

/// Text in a Type 3 font that has no glyph procedures.
QByteArray type3WithoutProcedures();
/// A Type 3 glyph that shows itself.
QByteArray recursiveType3Glyph();
/// A page that draws a 100000 × 100000 image.
QByteArray hugeImage();
/// 30 form XObjects, each drawing the next three times.
QByteArray nestedForms();
/// 50,000 pages; the first draws a line.
QByteArray manyPages();
/// A content stream of some 1 MB that inflates to 1 GiB.
QByteArray inflateBomb();

/// All of the above, named.
std::vector<Template> all();

/// The peak memory of a process and all its descendants, summed: each one's own peak resident
/// size, sampled every few milliseconds while this lives.
class PeakMemory
{
public:
    explicit PeakMemory(qint64 root);
    ~PeakMemory();
    PeakMemory(const PeakMemory &) = delete;
    PeakMemory &operator=(const PeakMemory &) = delete;
    /// Stops sampling; the sum of the peaks in bytes.
    qint64 stop();

private:
    void sample();

    qint64 m_root;
    std::atomic<bool> m_running{true};
    std::vector<std::pair<qint64, qint64>> m_peaks; // process, peak in bytes
    std::thread m_thread;
};

} // namespace HostileTemplates
