// SPDX-License-Identifier: GPL-3.0-or-later
#include "TemplateHelper.h"

#include "TemplateWire_p.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QFile>
#include <QFileInfo>
#include <QPaintDevice>
#include <QPainter>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <deque>
#include <tuple>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

// Turns the bytes of a PDF into a drawing by having a separate helper process do the work, so that
// a crash or runaway page ends that process and not this one. A read first looks for the PDF's
// hash among remembered drawings and refusals; otherwise it sends the bytes over a socket pair,
// waits for a framed reply until a deadline, and decodes the payload into recorded vectors or raw
// pixels. One mutex is held for the whole read, so requests go to the single helper one after
// another. A request that fails leaves no helper behind, and the next one starts a fresh process.
extern char **environ;

using Problem = PDFImageRep::Problem;
using Clock = std::chrono::steady_clock;

TemplateDrawing::TemplateDrawing(Size pageSize, QPicture picture)
    : m_pageSize(pageSize), m_vectors(true), m_picture(std::move(picture))
{
}

TemplateDrawing::TemplateDrawing(Size pageSize, QImage raster)
    : m_pageSize(pageSize), m_vectors(false), m_raster(std::move(raster))
{
}

// Plays the recorded vectors; a raster drawing returns at once and paints nothing here, so its
// pixels have to be drawn by other means.
void TemplateDrawing::play(QPainter &painter) const
{
    if (!m_vectors)
        return;
    const QPaintDevice *device = painter.device();
    // The same drawing can be handed to several callers from the remembered ones, and QPicture
    // plays through a buffer of its own, so one thread plays at a time.
    std::lock_guard lock(m_mutex);
    // Saved and restored around the playing so that the scale below does not stay on the caller's
    // painter. For a recording at 96 dpi on a 192 dpi device, the picture enlarges itself by 2 and
    // this scale of 96 / 192 = 0.5 cancels it.
    painter.save();
    // A picture plays itself larger by the device's resolution over its own; the page's units
    // are the recording's.
    if (device && device->logicalDpiX() > 0 && device->logicalDpiY() > 0)
        painter.scale(double(m_picture.logicalDpiX()) / device->logicalDpiX(),
                      double(m_picture.logicalDpiY()) / device->logicalDpiY());
    m_picture.play(&painter);
    painter.restore();
}

namespace {

// Never negative, because poll takes a negative timeout as waiting forever. Part milliseconds are
// cut off, so 0.9 ms left gives 0 and poll only checks without waiting.
int millisecondsUntil(Clock::time_point deadline)
{
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left <= 0 ? 0 : int(std::min<long long>(left, INT_MAX));
}

/// One helper process and its socket; it is started when first needed and again after it
/// ended.
class HelperProcess
{
public:
    ~HelperProcess() { stop(); }

    /// The reply's payload to one request, or why there is none.
    std::pair<QByteArray, Problem> ask(TemplateWire::Kind kind, const QByteArray &pdf,
                                       Clock::time_point deadline)
    {
        // One that ended since the last request (killed from outside) is replaced unasked.
        if (m_pid > 0 && waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
            m_pid = -1;
            close(m_socket);
            m_socket = -1;
        }
        if (m_pid <= 0 && !start())
            return {{}, Problem::NoHelper};
        // The head is the tag in bytes 0 to 3, the kind in 4 to 7 and the payload's length in 8 to
        // 15; the reply's head has its tag and length at the same places.
        char head[TemplateWire::kHeadSize];
        TemplateWire::putWord(head, TemplateWire::kRequestTag, 4);
        TemplateWire::putWord(head + 4, std::uint32_t(kind), 4);
        TemplateWire::putWord(head + 8, std::uint64_t(pdf.size()), 8);
        char replyHead[TemplateWire::kHeadSize];
        if (!send(head, sizeof head, deadline) || !send(pdf.constData(), pdf.size(), deadline) ||
            !receive(replyHead, sizeof replyHead, deadline))
            return {{}, ended(deadline)};
        const std::uint64_t length = TemplateWire::word(replyHead + 8, 8);
        // The length is checked before anything is allocated for it. After a bad head there is no
        // telling where the next reply would begin in the stream, so the helper is stopped rather
        // than asked again.
        if (TemplateWire::word(replyHead, 4) != TemplateWire::kReplyTag ||
            length > std::uint64_t(TemplateWire::kMostReply)) {
            stop();
            return {{}, Problem::Fails};
        }
        QByteArray payload(qsizetype(length), Qt::Uninitialized);
        if (!receive(payload.data(), payload.size(), deadline))
            return {{}, ended(deadline)};
        return {payload, Problem::None};
    }

    // Gives 0 while no helper runs. The atomic is read once into a local so that the test and the
    // returned value agree.
    qint64 pid() const
    {
        const pid_t pid = m_pid;
        return pid > 0 ? pid : 0;
    }

private:
    bool start()
    {
        const QByteArray path = QFile::encodeName(TemplateHelper::executablePath());
        if (path.isEmpty())
            return false;
        int ends[2];
        // Close-on-exec keeps both ends out of other programs this process starts; the copies made
        // by dup2 for the helper's standard input and output do not inherit that flag.
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
            return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, ends[1], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
        // It keeps none of the program's files and pipes open.
        posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
#ifndef CORVANE_SANITIZED
        // What poppler prints of its own (out of memory) is no message of ours; the sanitizer
        // builds keep their reports.
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
#endif
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t none, defaults;
        // Blocked and ignored signals are passed on to a spawned program. The empty mask and the
        // default actions undo that, so SIGXCPU really ends the helper and ended() can recognise
        // it.
        sigemptyset(&none);
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGPIPE);
        sigaddset(&defaults, SIGXCPU);
        posix_spawnattr_setsigmask(&attributes, &none);
        posix_spawnattr_setsigdefault(&attributes, &defaults);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        char *const argv[] = {const_cast<char *>("corvane-template-helper"), nullptr};
        pid_t pid = 0;
        // posix_spawn returns the error number itself instead of setting errno, so any value but 0
        // is a failure.
        const int failed =
            posix_spawn(&pid, path.constData(), &actions, &attributes, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
        // The helper's end must be closed here: while this process held a copy, the helper's exit
        // would not show up as end of stream in receive().
        close(ends[1]);
        if (failed != 0) {
            close(ends[0]);
            return false;
        }
        m_pid = pid;
        m_socket = ends[0];
        return true;
    }

    /// Why the helper failed this request: its end, or the deadline passing.
    Problem ended(Clock::time_point deadline)
    {
        int status = 0;
        bool exited = false;
        // It closed its end: it is ending, if not gone already.
        while (Clock::now() < deadline) {
            // WNOHANG returns 0 while the helper still runs; the empty poll below then sleeps 5 ms
            // between looks, until the deadline.
            const pid_t done = waitpid(m_pid, &status, WNOHANG);
            if (done == m_pid) {
                exited = true;
                break;
            }
            if (done < 0 && errno != EINTR)
                break;
            poll(nullptr, 0, 5);
        }
        if (!exited) {
            // Also reached at once when the deadline has already passed, as when send() or
            // receive() ran out of time with the helper still working.
            stop();
            return Problem::TooSlow;
        }
        // The process has been reaped, so its number may be given to another one; it is forgotten
        // here without a kill.
        m_pid = -1;
        close(m_socket);
        m_socket = -1;
        if (WIFEXITED(status) && WEXITSTATUS(status) == TemplateWire::kOutOfMemoryStatus)
            return Problem::TooLarge;
        if (WIFSIGNALED(status) && WTERMSIG(status) == SIGXCPU)
            return Problem::TooSlow;
        // Any other end (a crash, or a kill from outside) is worth one more try.
        return Problem::Fails;
    }

    // May be called with nothing running: each half is guarded and leaves -1 behind. SIGKILL
    // cannot be caught, so the blocking wait ends soon, and it keeps the dead helper from staying
    // a zombie.
    void stop()
    {
        if (m_socket >= 0)
            close(m_socket);
        m_socket = -1;
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            while (waitpid(m_pid, nullptr, 0) < 0 && errno == EINTR) {
            }
        }
        m_pid = -1;
    }

    // Sends all of the data or returns false; an empty payload succeeds without touching the
    // socket. The deadline is turned into a new timeout on each round, so many small writes cannot
    // stretch it.
    bool send(const char *data, qsizetype size, Clock::time_point deadline)
    {
        while (size > 0) {
            pollfd ready{m_socket, POLLOUT, 0};
            const int polled = poll(&ready, 1, millisecondsUntil(deadline));
            if (polled < 0 && errno == EINTR)
                continue;
            if (polled <= 0)
                return false;
            // MSG_NOSIGNAL turns writing to a helper that is gone into an error instead of a
            // SIGPIPE for this program. MSG_DONTWAIT sends what fits now, so waiting happens only
            // in poll, where the deadline counts.
            const ssize_t put =
                ::send(m_socket, data, std::size_t(size), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (put < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            if (put <= 0)
                return false;
            data += put;
            size -= put;
        }
        return true;
    }

    bool receive(char *data, qsizetype size, Clock::time_point deadline)
    {
        while (size > 0) {
            pollfd ready{m_socket, POLLIN, 0};
            const int polled = poll(&ready, 1, millisecondsUntil(deadline));
            if (polled < 0 && errno == EINTR)
                continue;
            if (polled <= 0)
                return false;
            const ssize_t got = recv(m_socket, data, std::size_t(size), MSG_DONTWAIT);
            if (got < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            // Zero means the helper closed its end before the whole reply came; ask() then lets
            // ended() find out why.
            if (got <= 0)
                return false;
            data += got;
            size -= got;
        }
        return true;
    }

    // Read without the lock by processId().
    std::atomic<pid_t> m_pid = -1;
    int m_socket = -1;
};

// One answer under the SHA-256 of the PDF's bytes, so equal files share it wherever they came
// from.
struct Remembered
{
    QByteArray hash;
    TemplateHelper::Result result;
};

// Guards g_helper and both lists of remembered results; only the process id and the time limit are
// read without it.
std::mutex g_mutex;
HelperProcess g_helper;
std::atomic<std::chrono::milliseconds::rep> g_timeLimit =
    std::chrono::milliseconds(std::chrono::seconds(TemplateWire::kSeconds)).count();
// Drawings take memory; a refusal, which may have cost the whole time limit, takes none: a
// library that holds a hostile template pays for it once.
std::deque<Remembered> g_drawings;
std::deque<Remembered> g_refusals;
constexpr std::size_t kDrawings = 8;
constexpr std::size_t kRefusals = 256;

// Both attempts share one deadline: with a limit of 10 s, a first attempt that dies after 4 s
// leaves 6 s for the raster. The second ask() starts a new helper, since the failed one has been
// cleared away.
TemplateHelper::Result fromHelper(const QByteArray &pdf)
{
    const Clock::time_point deadline = Clock::now() + TemplateHelper::timeLimit();
    auto [payload, problem] = g_helper.ask(TemplateWire::Kind::Drawing, pdf, deadline);
    // Poppler's painter output died on the page: its raster output may draw it, in what is left
    // of the time.
    if (problem == Problem::Fails)
        std::tie(payload, problem) = g_helper.ask(TemplateWire::Kind::Raster, pdf, deadline);
    if (problem != Problem::None)
        return {nullptr, problem};
    return TemplateHelper::drawingOfReply(payload);
}

} // namespace

// Decodes a reply without needing a helper. The fields must be read in the order and stream
// version they were written in; a raster's pixels follow them as raw bytes.
TemplateHelper::Result TemplateHelper::drawingOfReply(const QByteArray &payload)
{
    QDataStream in(payload);
    in.setVersion(QDataStream::Qt_6_4);
    qint32 outcome = -1;
    double width = 0.0, height = 0.0;
    QByteArray picture;
    qint32 rasterWidth = 0, rasterHeight = 0;
    in >> outcome >> width >> height >> picture >> rasterWidth >> rasterHeight;
    // A payload that ends too early puts the stream in an error state, so one check covers all the
    // fields read above.
    if (in.status() != QDataStream::Ok)
        return {nullptr, Problem::Fails};
    switch (TemplateWire::Outcome(outcome)) {
    case TemplateWire::Outcome::Damaged:
        return {nullptr, Problem::Damaged};
    case TemplateWire::Outcome::Encrypted:
        return {nullptr, Problem::Encrypted};
    case TemplateWire::Outcome::NoPages:
        return {nullptr, Problem::NoPages};
    case TemplateWire::Outcome::TooManyPixels:
        return {nullptr, Problem::TooManyPixels};
    case TemplateWire::Outcome::NestsTooDeep:
        return {nullptr, Problem::NestsTooDeep};
    case TemplateWire::Outcome::InflatesTooMuch:
        return {nullptr, Problem::InflatesTooMuch};
    case TemplateWire::Outcome::Vectors:
    case TemplateWire::Outcome::Raster:
        break;
    default:
        return {nullptr, Problem::Fails};
    }
    const Size size{float(width), float(height)};
    // Written as !(x > 0) so that NaN is refused along with zero and negative sizes. The test is
    // on the floats, as those are what the drawing keeps.
    if (!(size.width > 0.0f) || !(size.height > 0.0f) || !std::isfinite(size.width) ||
        !std::isfinite(size.height))
        return {nullptr, Problem::Damaged};
    if (TemplateWire::Outcome(outcome) == TemplateWire::Outcome::Vectors) {
        if (picture.isEmpty())
            return {nullptr, Problem::Fails};
        QPicture recording;
        recording.setData(picture.constData(), uint(picture.size()));
        return {std::make_shared<TemplateDrawing>(size, std::move(recording)), Problem::None};
    }
    if (rasterWidth < 1 || rasterHeight < 1 || rasterWidth > TemplateWire::kRasterSide ||
        rasterHeight > TemplateWire::kRasterSide)
        return {nullptr, Problem::Fails};
    QImage raster(rasterWidth, rasterHeight, QImage::Format_ARGB32_Premultiplied);
    if (raster.isNull())
        return {nullptr, Problem::TooLarge};
    // Rows are read one by one at 4 bytes a pixel: a raster of 100 by 50 takes 50 reads of 400
    // bytes. A short row refuses the whole drawing, so no partly filled image gets out.
    for (int y = 0; y < rasterHeight; ++y)
        if (in.readRawData(reinterpret_cast<char *>(raster.scanLine(y)), rasterWidth * 4) !=
            rasterWidth * 4)
            return {nullptr, Problem::Fails};
    return {std::make_shared<TemplateDrawing>(size, std::move(raster)), Problem::None};
}

// The lock is held while the helper works, so a second caller with the same PDF waits and then
// finds the remembered result instead of asking again.
TemplateHelper::Result TemplateHelper::read(const QByteArray &pdf)
{
    const QByteArray hash = QCryptographicHash::hash(pdf, QCryptographicHash::Sha256);
    std::lock_guard lock(g_mutex);
    for (std::deque<Remembered> *remembered : {&g_drawings, &g_refusals})
        for (auto it = remembered->begin(); it != remembered->end(); ++it)
            if (it->hash == hash) {
                // Copied before the erase, which destroys the entry. Moving it to the front keeps
                // each list in order of last use.
                Remembered found = *it;
                remembered->erase(it);
                remembered->push_front(found);
                return found.result;
            }
    Result result = fromHelper(pdf);
    // A missing helper may be there next time; everything else is what this PDF does.
    if (result.problem != Problem::NoHelper) {
        std::deque<Remembered> &remembered = result.drawing ? g_drawings : g_refusals;
        remembered.push_front({hash, result});
        // The entry used longest ago goes first: a ninth drawing pushes out the one at the back.
        // Refusals have their own list, so many of them never displace a drawing.
        if (remembered.size() > (result.drawing ? kDrawings : kRefusals))
            remembered.pop_back();
    }
    return result;
}

QString TemplateHelper::executablePath()
{
    // Worked out once, on the first call, and kept for the life of the process, including an empty
    // result, with which start() fails.
    static const QString path = [] {
        const QString program = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
        if (program.isEmpty())
            return QString();
        const QFileInfo helper(QFileInfo(program).absolutePath() + QLatin1Char('/') +
                               QStringLiteral(CORVANE_HELPER_FROM_BIN));
        return helper.isExecutable() ? helper.absoluteFilePath() : QString();
    }();
    return path;
}

// Takes no lock, so it answers at once even while a read is waiting for the helper.
qint64 TemplateHelper::processId()
{
    return g_helper.pid();
}

std::chrono::milliseconds TemplateHelper::timeLimit()
{
    return std::chrono::milliseconds(g_timeLimit.load());
}

// Counts from the next request on: one already under way keeps the deadline worked out at its
// start.
void TemplateHelper::setTimeLimit(std::chrono::milliseconds limit)
{
    g_timeLimit = limit.count();
}
