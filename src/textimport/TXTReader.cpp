// SPDX-License-Identifier: GPL-3.0-or-later
#include "TXTReader.h"

#include "platform/Parallel.h"
#include "points/DataPoint.h"
#include "points/SampleBlocks.h"

#include <QHash>
#include <QStringDecoder>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include <sys/mman.h>
#include <unistd.h>

namespace TXTReader {

namespace {

constexpr float kPow10Float[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f, 1e6f, 1e7f, 1e8f, 1e9f, 1e10f};
// 10^-10 to 10^10.
constexpr double kPow10Double[] = {1e-10, 1e-9, 1e-8, 1e-7, 1e-6, 1e-5, 1e-4, 1e-3, 1e-2, 1e-1, 1e0,
                                   1e1,   1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10};

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool endsRow(char c)
{
    return c == '\r' || c == '\n';
}

// Past the row end at p (CR, LF or CR LF); p must be at a row end.
const char *skipRowEnd(const char *p, const char *end)
{
    if (*p == '\r' && p + 1 < end && p[1] == '\n')
        return p + 2;
    return p + 1;
}

// Eight bytes at a time: the high bit of each byte of the result that equals c is set, and
// the lowest set bit is always such a byte (higher ones may be false).
std::uint64_t bytesEqual(std::uint64_t word, char c)
{
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    const std::uint64_t x = word ^ (kOnes * static_cast<unsigned char>(c));
    return (x - kOnes) & ~x & (kOnes << 7);
}

std::uint64_t load8(const char *p)
{
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    return word;
}

// The eight-byte steps take the first byte in memory as the lowest: little-endian only.
constexpr bool kWordSteps = std::endian::native == std::endian::little;

const char *findRowEnd(const char *p, const char *end)
{
    for (; kWordSteps && end - p >= 8; p += 8) {
        const std::uint64_t word = load8(p);
        if (const std::uint64_t found = bytesEqual(word, '\r') | bytesEqual(word, '\n'))
            return p + std::countr_zero(found) / 8;
    }
    while (p < end && !endsRow(*p))
        ++p;
    return p;
}

const char *findFieldEnd(const char *p, const char *end)
{
    for (; kWordSteps && end - p >= 8; p += 8) {
        const std::uint64_t word = load8(p);
        if (const std::uint64_t found =
                bytesEqual(word, '\t') | bytesEqual(word, '\r') | bytesEqual(word, '\n'))
            return p + std::countr_zero(found) / 8;
    }
    while (p < end && *p != '\t' && !endsRow(*p))
        ++p;
    return p;
}

#if defined(__SSE2__)
// The tabs and the row ends (CR, LF) among the 64 bytes at p, byte i as bit i.
inline void delimiterMasks(const char *p, std::uint64_t &tabs, std::uint64_t &ends)
{
    const __m128i tab = _mm_set1_epi8('\t');
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    tabs = 0;
    ends = 0;
    for (int k = 0; k < 4; ++k) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16 * k));
        const auto bits = [](__m128i m) {
            return std::uint64_t(std::uint32_t(_mm_movemask_epi8(m)) & 0xFFFFu);
        };
        tabs |= bits(_mm_cmpeq_epi8(v, tab)) << (16 * k);
        ends |= bits(_mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf))) << (16 * k);
    }
}
#endif

constexpr std::size_t kBytesPerPart = std::size_t(1) << 20;
constexpr std::size_t kPointsPerPart = 65536;
// How many kept rows the second pass reads between handing their pages back.
constexpr std::size_t kItemsPerRelease = 4096;

std::size_t rowEndCount(std::string_view text)
{
    std::size_t count = 0;
    const char *p = text.data();
    const char *const end = p + text.size();
#if defined(__SSE2__)
    for (; end - p >= 64; p += 64) {
        std::uint64_t tabs, ends;
        delimiterMasks(p, tabs, ends);
        count += std::size_t(std::popcount(ends));
    }
#endif
    for (; p < end; ++p)
        count += *p == '\r' || *p == '\n';
    return count;
}

// Text cut into pieces of about size bytes, each made of whole rows (a CR LF pair never split).
std::vector<std::string_view> splitAtRows(std::string_view text, std::size_t size)
{
    std::vector<std::string_view> pieces;
    const char *p = text.data();
    const char *const end = p + text.size();
    do {
        const char *cut = end;
        if (std::size_t(end - p) > size) {
            cut = findRowEnd(p + size, end);
            if (cut < end)
                cut = skipRowEnd(cut, end);
        }
        pieces.emplace_back(p, std::size_t(cut - p));
        p = cut;
    } while (p < end);
    return pieces;
}

// A point's sample text on the heap, about (the points themselves are in blocks).
constexpr std::size_t kBytesPerName = 64;

// Grows this thread's heap in large steps before many small allocations: grown page by page,
// every step takes the address-space lock and the threads that allocate queue on it.
void warmThreadHeap(std::size_t bytes)
{
    constexpr std::size_t kStep = 120000; // below the size that malloc maps on its own
    std::vector<void *> blocks;
    blocks.reserve(bytes / kStep + 1);
    for (std::size_t total = 0; total < bytes; total += kStep)
        blocks.push_back(std::malloc(kStep));
    for (auto it = blocks.rbegin(); it != blocks.rend(); ++it)
        std::free(*it);
}

// A key whose unsigned order is the float order, with -0 and +0 equal.
std::uint32_t orderKey(float value)
{
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(value + 0.0f);
    return (bits & 0x80000000u) ? ~bits : bits | 0x80000000u;
}

// An array in a mapping of its own, its items left as they are: large lists that live for one
// pass go back to the system at once when they go, and their pages as a pass leaves them
// behind (PageRelease), rather than staying in the heap of the thread that made them.
template <class T> class MappedArray
{
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

public:
    MappedArray() = default;
    explicit MappedArray(std::size_t size) : m_size(size)
    {
        if (size == 0)
            return;
        if (size > std::numeric_limits<std::size_t>::max() / sizeof(T))
            throw std::bad_alloc();
        // Every item is written soon after: its pages are put in by one call, not a fault each.
        void *data = ::mmap(nullptr, size * sizeof(T), PROT_READ | PROT_WRITE,
                            MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
        if (data == MAP_FAILED)
            throw std::bad_alloc();
        m_data = static_cast<T *>(data);
    }
    MappedArray(MappedArray &&other) noexcept
        : m_data(std::exchange(other.m_data, nullptr)), m_size(std::exchange(other.m_size, 0))
    {
    }
    MappedArray &operator=(MappedArray &&other) noexcept
    {
        std::swap(m_data, other.m_data);
        std::swap(m_size, other.m_size);
        return *this;
    }
    ~MappedArray()
    {
        if (m_data)
            ::munmap(m_data, m_size * sizeof(T));
    }
    T *data() { return m_data; }
    std::size_t size() const { return m_size; }
    T &operator[](std::size_t i) { return m_data[i]; }

private:
    T *m_data = nullptr;
    std::size_t m_size = 0;
};

// Items of a height's key above and anything below, put in increasing height order with
// equal heights in the order given: a stable radix sort on the key. Heights come from floats,
// whose order their shortest digits keep, so this is the order of the decimals.
void sortByHeight(std::uint64_t *items, std::size_t count)
{
    bool sorted = true;
    for (std::size_t i = 1; sorted && i < count; ++i)
        sorted = items[i - 1] >> 32 <= items[i] >> 32;
    if (sorted)
        return;
    MappedArray<std::uint64_t> scratchArray(count);
    std::uint64_t *from = items;
    std::uint64_t *to = scratchArray.data();
    constexpr int kBits = 11;
    constexpr std::size_t kBuckets = std::size_t(1) << kBits;
    constexpr int kRounds = (32 + kBits - 1) / kBits;
    // The buckets of every round counted in one look through the keys.
    std::vector<std::size_t> start(kRounds * (kBuckets + 1), 0);
    for (std::size_t i = 0; i < count; ++i)
        for (int round = 0; round < kRounds; ++round)
            ++start[std::size_t(round) * (kBuckets + 1) +
                    ((from[i] >> (32 + kBits * round)) & (kBuckets - 1)) + 1];
    for (int round = 0; round < kRounds; ++round) {
        std::size_t *bucket = start.data() + std::size_t(round) * (kBuckets + 1);
        for (std::size_t b = 0; b < kBuckets; ++b)
            bucket[b + 1] += bucket[b];
        const int shift = 32 + kBits * round;
        for (std::size_t i = 0; i < count; ++i)
            to[bucket[(from[i] >> shift) & (kBuckets - 1)]++] = from[i];
        std::swap(from, to);
    }
    // An odd number of rounds leaves the keys in the scratch array.
    if (from != items)
        std::copy(from, from + count, items);
}

// Hands the whole pages of a list's range back to the system as a pass leaves them behind,
// never a page that holds a byte outside the range.
class PageRelease
{
public:
    PageRelease(const void *from, const void *to) : m_next(roundUp(from)), m_end(roundDown(to)) {}
    // What lies before at is no longer read.
    void upTo(const void *at)
    {
        const std::uintptr_t to = std::min(roundDown(at), m_end);
        if (to > m_next) {
            ::madvise(reinterpret_cast<void *>(m_next), to - m_next, MADV_DONTNEED);
            m_next = to;
        }
    }

private:
    static std::uintptr_t pageSize()
    {
        static const auto size = std::uintptr_t(::sysconf(_SC_PAGESIZE));
        return size;
    }
    static std::uintptr_t roundUp(const void *p)
    {
        return (reinterpret_cast<std::uintptr_t>(p) + pageSize() - 1) & ~(pageSize() - 1);
    }
    static std::uintptr_t roundDown(const void *p)
    {
        return reinterpret_cast<std::uintptr_t>(p) & ~(pageSize() - 1);
    }
    std::uintptr_t m_next;
    std::uintptr_t m_end;
};

} // namespace

bool isValidUtf8(std::string_view bytes)
{
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
    const auto *end = p + bytes.size();
    while (p < end) {
        // Tables are nearly all ASCII: skip it eight bytes at a time.
        while (end - p >= 8) {
            std::uint64_t word;
            std::memcpy(&word, p, 8);
            if (word & 0x8080808080808080ULL)
                break;
            p += 8;
        }
        if (p == end)
            break;
        const unsigned lead = *p;
        if (lead < 0x80) {
            ++p;
            continue;
        }
        int continuation;
        std::uint32_t code;
        if (lead >= 0xC2 && lead <= 0xDF) {
            continuation = 1;
            code = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            continuation = 2;
            code = lead & 0x0F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            continuation = 3;
            code = lead & 0x07;
        } else {
            return false;
        }
        if (end - p <= continuation)
            return false;
        for (int i = 1; i <= continuation; ++i) {
            if ((p[i] & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (p[i] & 0x3F);
        }
        if (continuation == 2 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF)))
            return false;
        if (continuation == 3 && (code < 0x10000 || code > 0x10FFFF))
            return false;
        p += continuation + 1;
    }
    return true;
}

namespace {

// The text as UTF-8 if bytes decode whole as UTF-16 of that byte order.
// A last odd byte (half a character: a file cut short, a stray row end) is left out.
std::optional<QByteArray> fromUtf16(const QByteArray &bytes, QStringConverter::Encoding order)
{
    QStringDecoder decoder(order, QStringConverter::Flag::Stateless);
    const QString text = decoder.decode(QByteArrayView(bytes).first(bytes.size() & ~qsizetype(1)));
    if (decoder.hasError())
        return std::nullopt;
    return text.toUtf8();
}

// Whether bytes look like UTF-16 without a byte-order mark: at least 90 % of the bytes at odd
// (little-endian) or even (big-endian) places of the first 4 KiB are NUL, as in text that is
// mostly ASCII.
std::optional<QStringConverter::Encoding> utf16Order(const QByteArray &bytes)
{
    const qsizetype sample = std::min<qsizetype>(bytes.size(), 4096) & ~qsizetype(1);
    if (sample < 2)
        return std::nullopt;
    qsizetype evenNul = 0, oddNul = 0;
    for (qsizetype i = 0; i < sample; i += 2) {
        evenNul += bytes[i] == '\0';
        oddNul += bytes[i + 1] == '\0';
    }
    const qsizetype pairs = sample / 2;
    if (oddNul * 10 >= pairs * 9 && oddNul > evenNul)
        return QStringConverter::Utf16LE;
    if (evenNul * 10 >= pairs * 9 && evenNul > oddNul)
        return QStringConverter::Utf16BE;
    return std::nullopt;
}

} // namespace

QByteArray decodeText(QByteArray bytes)
{
    // Spreadsheets save "Unicode text" as UTF-16, with a byte-order mark or without.
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        const auto order =
            bytes.startsWith("\xFF\xFE") ? QStringConverter::Utf16LE : QStringConverter::Utf16BE;
        QStringDecoder decoder(order, QStringConverter::Flag::Stateless);
        return QString(decoder.decode(QByteArrayView(bytes).sliced(2))).toUtf8();
    }
    if (const auto order = utf16Order(bytes))
        if (std::optional<QByteArray> text = fromUtf16(bytes, *order))
            return *text;
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    if (isValidUtf8(std::string_view(bytes.constData(), std::size_t(bytes.size()))))
        return bytes;
    return fromWindows1252(bytes);
}

QByteArray fromWindows1252(const QByteArray &bytes)
{
    // 0x80-0x9F as Windows spreadsheets write them (curly quotes, the euro sign); the five
    // codes Windows leaves unassigned keep their C1 code, as in Latin-1, which the rest is.
    static constexpr char16_t kHigh[32] = {
        0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
    QString text = QString::fromLatin1(bytes);
    for (QChar &c : text)
        if (c.unicode() >= 0x80 && c.unicode() <= 0x9F)
            c = QChar(kHigh[c.unicode() - 0x80]);
    return text.toUtf8();
}

namespace {

// A field's leading number as its digits stand: sign × mantissa × 10^exponent.
struct Scanned
{
    const char *digits = nullptr; // the first digit, after the sign
    const char *numberEnd = nullptr;
    std::uint64_t mantissa = 0;
    int exponent = 0;
    bool negative = false;
    bool inexact = false; // a non-zero digit beyond the 19 the mantissa holds
};

[[gnu::always_inline]] inline std::optional<Scanned> scanNumber(std::string_view field)
{
    const char *p = field.data();
    const char *const end = p + field.size();
    while (p < end && *p == ' ')
        ++p;
    Scanned s;
    if (p < end && (*p == '+' || *p == '-')) {
        s.negative = *p == '-';
        ++p;
    }
    s.digits = p;
    // The digits are taken as they are passed: nearly every field has 19 or fewer, which the
    // mantissa holds as they stand; a longer one is read again below.
    std::uint64_t mantissa = 0;
    const char *q = p;
    for (; q < end && isDigit(*q); ++q)
        mantissa = mantissa * 10 + std::uint64_t(*q - '0');
    const char *const integerEnd = q;
    const char *fractionStart = q;
    if (q < end && *q == '.') {
        fractionStart = ++q;
        for (; q < end && isDigit(*q); ++q)
            mantissa = mantissa * 10 + std::uint64_t(*q - '0');
    }
    const char *const fractionEnd = q;
    const std::size_t digitCount =
        std::size_t(integerEnd - s.digits) + std::size_t(fractionEnd - fractionStart);
    if (digitCount == 0)
        return std::nullopt;
    int exponent = -int(fractionEnd - fractionStart);
    if (digitCount > 19) {
        mantissa = 0;
        exponent = 0;
        int significant = 0;
        auto take = [&](int digit, bool afterPoint) {
            if (significant == 0 && digit == 0) {
                exponent -= afterPoint;
                return;
            }
            if (significant < 19) {
                mantissa = mantissa * 10 + std::uint64_t(digit);
                ++significant;
                exponent -= afterPoint;
            } else {
                s.inexact |= digit != 0;
                exponent += !afterPoint;
            }
        };
        for (const char *r = s.digits; r < integerEnd; ++r)
            take(*r - '0', false);
        for (const char *r = fractionStart; r < fractionEnd; ++r)
            take(*r - '0', true);
    }
    p = fractionEnd;
    s.numberEnd = p;
    if (p < end && (*p == 'e' || *p == 'E')) {
        const char *r = p + 1;
        bool exponentNegative = false;
        if (r < end && (*r == '+' || *r == '-')) {
            exponentNegative = *r == '-';
            ++r;
        }
        if (r < end && isDigit(*r)) {
            int value = 0;
            while (r < end && isDigit(*r))
                value = std::min(value * 10 + (*r++ - '0'), 100000);
            exponent += exponentNegative ? -value : value;
            s.numberEnd = r;
        }
    }
    if (!s.inexact && mantissa != 0)
        while (mantissa % 10 == 0) {
            mantissa /= 10;
            ++exponent;
        }
    s.mantissa = mantissa;
    s.exponent = exponent;
    return s;
}

// The bytes of word that are not digits, each as its high bit.
inline std::uint64_t nonDigits(std::uint64_t word)
{
    // Digits become 0-9, every other byte something above 9.
    const std::uint64_t x = word ^ 0x3030303030303030ULL;
    return (((x & 0x7F7F7F7F7F7F7F7FULL) + 0x7676767676767676ULL) | x) & 0x8080808080808080ULL;
}

// The value of the count (at most 8) digits that word starts with, first byte first.
inline std::uint64_t digitsValue(std::uint64_t word, int count)
{
    if (count == 0)
        return 0;
    // The digits as 0-9, moved up so that the bytes below them are leading zeros. A byte
    // below '0' after them borrows only from the bytes above it, which are dropped.
    std::uint64_t x = word - 0x3030303030303030ULL;
    if (count < 8)
        x = (x & ((std::uint64_t(1) << (8 * count)) - 1)) << (8 * (8 - count));
    x = x * 10 + (x >> 8);
    x = (((x & 0x000000FF000000FFULL) * (100 + (1000000ULL << 32))) +
         (((x >> 16) & 0x000000FF000000FFULL) * (1 + (10000ULL << 32)))) >>
        32;
    return x & 0xFFFFFFFFULL;
}

// scanNumber for a field whose next 16 bytes after its sign may be read, unless it is empty
// (readable is where the bytes that may be read end): a number of at most eight digits before and
// eight after its point, with no exponent and no leading space, is taken eight bytes at a time,
// without a loop whose end depends on the count of its digits.
[[gnu::always_inline]] inline std::optional<Scanned> scanNumberWithin(std::string_view field,
                                                                      const char *readable)
{
    // A missing field is empty with no place in the text.
    if (!kWordSteps || field.empty())
        return scanNumber(field);
    const char *p = field.data();
    const char *const end = p + field.size();
    Scanned s;
    if (p < end && (*p == '+' || *p == '-')) {
        s.negative = *p == '-';
        ++p;
    }
    if (readable - p < 17 || (p < end && *p == ' '))
        return scanNumber(field);
    const std::uint64_t word = load8(p);
    const int integerCount = std::countr_zero(nonDigits(word)) / 8;
    const char *q = p + integerCount;
    if (integerCount == 8 || q > end)
        return scanNumber(field);
    int fractionCount = 0;
    std::uint64_t fraction = 0;
    if (q < end && *q == '.') {
        const std::uint64_t after = load8(q + 1);
        fractionCount = std::countr_zero(nonDigits(after)) / 8;
        if (fractionCount == 8 || q + 1 + fractionCount > end)
            return scanNumber(field);
        fraction = digitsValue(after, fractionCount);
        q += 1 + fractionCount;
    }
    if (integerCount + fractionCount == 0)
        return std::nullopt;
    if (q < end && (*q == 'e' || *q == 'E'))
        return scanNumber(field);
    constexpr std::uint64_t kPow10[] = {1,      10,      100,      1000,     10000,
                                        100000, 1000000, 10000000, 100000000};
    std::uint64_t mantissa = digitsValue(word, integerCount) * kPow10[fractionCount] + fraction;
    int exponent = -fractionCount;
    if (mantissa != 0)
        while (mantissa % 10 == 0) {
            mantissa /= 10;
            ++exponent;
        }
    s.digits = p;
    s.numberEnd = q;
    s.mantissa = mantissa;
    s.exponent = exponent;
    return s;
}

// mantissa × 10^exponent in one rounding, for a mantissa below 2^24 and an exponent within ±10:
// both operands are exact floats.
inline float exactMagnitude(std::uint64_t mantissa, int exponent)
{
    return exponent >= 0 ? float(mantissa) * kPow10Float[exponent]
                         : float(mantissa) / kPow10Float[-exponent];
}

// Whether the decimal of a scanned number is its own digits, whatever its float: below 2^23,
// the unit of the last digit is always wider than the float's spacing there (were the spacing
// 2^(b-23) at least 10^exponent, the value, at most (2^23 - 1) × 10^exponent <= 2^b - 2^(b-23),
// would lie below the half-way point under 2^b and could not round up into binade b).
bool holdsOwnDigits(const Scanned &s)
{
    return !s.inexact && s.mantissa != 0 && s.mantissa < (std::uint64_t(1) << 23) &&
           s.exponent >= -10 && s.exponent <= 10;
}

// Any number that the fast paths below do not take.
[[gnu::noinline]] Number numberOf(const Scanned &s)
{
    const std::uint64_t mantissa = s.mantissa;
    const int exponent = s.exponent;
    if (mantissa == 0)
        return Number();
    if (!s.inexact && mantissa < (std::uint64_t(1) << 24) && exponent >= -10 && exponent <= 10) {
        // Both operands are exact floats, so the one operation rounds right. The digits read
        // are then the float's shortest digits when their last place is wider than the float's
        // spacing there: no other decimal of as few digits rounds to the same float. Below
        // 2^23 that always holds (holdsOwnDigits); up to 2^24, for nearly every field.
        const float magnitude = exactMagnitude(mantissa, exponent);
        // The spacing, 2^(binade - 23), built as a double's bits.
        const std::uint64_t binade = std::bit_cast<std::uint32_t>(magnitude) >> 23;
        const double spacing = std::bit_cast<double>((binade - 127 - 23 + 1023) << 52);
        if (kPow10Double[exponent + 10] > spacing)
            return Number{s.negative ? -magnitude : magnitude,
                          DecimalNumber::fromParts(mantissa, exponent, s.negative)};
    }
    float magnitude = 0.0f;
    const auto result = std::from_chars(s.digits, s.numberEnd, magnitude);
    if (result.ec != std::errc() || !std::isfinite(magnitude)) {
        // Too small for a float is 0; too large is no value a composition can hold.
        Number none;
        none.beyondRange = std::log10(double(mantissa)) + double(exponent) > 0.0;
        return none;
    }
    const float value = s.negative ? -magnitude : magnitude;
    return Number{value, DecimalNumber::fromFloat(value)};
}

// leadingNumber and leadingDecimal, made in place in the passes over the rows.
[[gnu::always_inline]] inline Number readNumber(std::string_view field)
{
    const std::optional<Scanned> s = scanNumber(field);
    if (!s)
        return Number();
    if (holdsOwnDigits(*s)) {
        const float magnitude = exactMagnitude(s->mantissa, s->exponent);
        return Number{s->negative ? -magnitude : magnitude,
                      DecimalNumber::fromParts(s->mantissa, s->exponent, s->negative)};
    }
    return numberOf(*s);
}

[[gnu::always_inline]] inline DecimalNumber readDecimal(std::string_view field)
{
    const std::optional<Scanned> s = scanNumber(field);
    if (!s)
        return DecimalNumber();
    if (holdsOwnDigits(*s))
        return DecimalNumber::fromParts(s->mantissa, s->exponent, s->negative);
    return numberOf(*s).decimal;
}

// A field as the first pass reads it: its value, and its decimal packed in 29 bits where it
// fits (see KeptRow).
struct PackedNumber
{
    float value = 0.0f;
    std::uint32_t packed = 0;
    bool fits = true;
    bool beyondRange = false;
};

constexpr int kPackedExponentBias = 16;

// A decimal in 29 bits, when its mantissa and exponent fit.
inline bool packDecimal(const DecimalNumber &number, std::uint32_t &packed)
{
    const std::uint64_t mantissa = number.mantissa();
    const int exponent = number.exponent() + kPackedExponentBias;
    if (mantissa >= (std::uint64_t(1) << 23) || exponent < 0 || exponent > 31)
        return false;
    packed = std::uint32_t(mantissa) | std::uint32_t(exponent) << 23 |
             std::uint32_t(number.isNegative()) << 28;
    return true;
}

inline DecimalNumber unpackDecimal(std::uint32_t packed)
{
    return DecimalNumber::fromParts(
        packed & 0x7FFFFFu, int((packed >> 23) & 31u) - kPackedExponentBias, (packed >> 28) & 1u);
}

// readNumber, its decimal packed: on the fast path the scanned digits are the decimal as they
// stand (no trailing zeros, as fromParts would leave them).
[[gnu::always_inline]] inline PackedNumber readPacked(std::string_view field, const char *readable)
{
    const std::optional<Scanned> s = scanNumberWithin(field, readable);
    if (!s)
        return PackedNumber();
    if (holdsOwnDigits(*s)) {
        const float magnitude = exactMagnitude(s->mantissa, s->exponent);
        return PackedNumber{s->negative ? -magnitude : magnitude,
                            std::uint32_t(s->mantissa) |
                                std::uint32_t(s->exponent + kPackedExponentBias) << 23 |
                                std::uint32_t(s->negative) << 28,
                            true, false};
    }
    const Number number = numberOf(*s);
    PackedNumber result{number.value, 0, false, number.beyondRange};
    result.fits = packDecimal(number.decimal, result.packed);
    return result;
}

} // namespace

Number leadingNumber(std::string_view field)
{
    return readNumber(field);
}

DecimalNumber leadingDecimal(std::string_view field)
{
    return readDecimal(field);
}

std::vector<std::string_view> rows(std::string_view text)
{
    std::vector<std::string_view> result;
    const char *p = text.data();
    const char *const end = p + text.size();
    for (;;) {
        const char *rowEnd = findRowEnd(p, end);
        result.emplace_back(p, std::size_t(rowEnd - p));
        if (rowEnd == end)
            break;
        p = skipRowEnd(rowEnd, end);
    }
    return result;
}

QStringList headerFields(std::string_view text)
{
    QStringList fields;
    const char *p = text.data();
    const char *const end = p + text.size();
    for (;;) {
        const char *fieldEnd = findFieldEnd(p, end);
        fields.append(QString::fromUtf8(p, qsizetype(fieldEnd - p)));
        if (fieldEnd == end || *fieldEnd != '\t')
            break;
        p = fieldEnd + 1;
    }
    return fields;
}

void makeUnique(QStringList &entries)
{
    // Entries that the rule makes differ only ever differ by trailing spaces, so it works within
    // groups of entries with the same text before their trailing spaces (the stem). Within a
    // group an entry is its count of trailing spaces, and the rule gives each entry in turn the
    // smallest count, from its own up, that no other entry of the group holds at that moment.
    // Counts taken are never given back, so "the next vacant count" is a union-find over counts:
    // the whole pass is linear in the header, however many spaces the names end up with.
    const qsizetype n = entries.size();
    std::vector<qsizetype> spaces(std::size_t(n), 0);
    std::vector<int> groupOf(std::size_t(n), 0);
    std::vector<int> groupSize;
    {
        QHash<QStringView, int> groups;
        groups.reserve(n);
        for (qsizetype i = 0; i < n; ++i) {
            const QString &entry = entries.at(i);
            qsizetype stem = entry.size();
            while (stem > 0 && entry.at(stem - 1) == QLatin1Char(' '))
                --stem;
            spaces[std::size_t(i)] = entry.size() - stem;
            auto it = groups.find(QStringView(entry).left(stem));
            if (it == groups.end()) {
                it = groups.insert(QStringView(entry).left(stem), int(groupSize.size()));
                groupSize.push_back(0);
            }
            groupOf[std::size_t(i)] = *it;
            ++groupSize[std::size_t(*it)];
        }
    }
    // The members of each group in text order, groups one after the other.
    std::vector<std::size_t> start(groupSize.size() + 1, 0);
    for (std::size_t g = 0; g < groupSize.size(); ++g)
        start[g + 1] = start[g] + std::size_t(groupSize[g]);
    std::vector<qsizetype> members(static_cast<std::size_t>(n));
    {
        std::vector<std::size_t> fill(start.begin(), start.end() - 1);
        for (qsizetype i = 0; i < n; ++i)
            members[fill[std::size_t(groupOf[std::size_t(i)])]++] = i;
    }

    // Per count of a group: how many entries hold it, and a count above it that may be vacant
    // (every count from it to that one is taken).
    struct Slot
    {
        qsizetype holders = 0;
        qsizetype next = 0;
    };
    std::vector<Slot> tally;
    std::vector<qsizetype> path;
    for (std::size_t g = 0; g < groupSize.size(); ++g) {
        if (groupSize[g] < 2)
            continue; // alone with its stem: already unique
        const auto first = members.begin() + std::ptrdiff_t(start[g]);
        const auto last = members.begin() + std::ptrdiff_t(start[g + 1]);
        qsizetype low = spaces[std::size_t(*first)], high = low;
        for (auto it = first; it != last; ++it) {
            low = std::min(low, spaces[std::size_t(*it)]);
            high = std::max(high, spaces[std::size_t(*it)]);
        }
        // No entry ends beyond the highest count plus the group's size.
        const qsizetype range = high - low + groupSize[g] + 1;
        tally.assign(std::size_t(range), Slot());
        for (qsizetype k = 0; k < range; ++k)
            tally[std::size_t(k)].next = k + 1;
        for (auto it = first; it != last; ++it)
            ++tally[std::size_t(spaces[std::size_t(*it)] - low)].holders;
        qsizetype longest = 0;
        for (auto it = first; it != last; ++it) {
            const qsizetype own = spaces[std::size_t(*it)] - low;
            --tally[std::size_t(own)].holders;
            qsizetype vacant = own;
            while (tally[std::size_t(vacant)].holders > 0) {
                path.push_back(vacant);
                vacant = tally[std::size_t(vacant)].next;
            }
            for (qsizetype taken : path)
                tally[std::size_t(taken)].next = vacant;
            path.clear();
            ++tally[std::size_t(vacant)].holders;
            spaces[std::size_t(*it)] = vacant + low;
            longest = std::max(longest, vacant + low);
        }

        // The group's names share one text: its stem and the most spaces any of them needs.
        const QString &sample = entries.at(*first);
        const qsizetype stem = sample.size() - [&] {
            qsizetype trailing = 0;
            while (trailing < sample.size() &&
                   sample.at(sample.size() - 1 - trailing) == QLatin1Char(' '))
                ++trailing;
            return trailing;
        }();
        QString shared = sample.left(stem);
        shared.append(QString(longest, QLatin1Char(' ')));
        for (auto it = first; it != last; ++it) {
            QString &entry = entries[*it];
            const qsizetype length = stem + spaces[std::size_t(*it)];
            if (entry.size() == length)
                continue;
            QString::DataPointer view = shared.data_ptr();
            view.size = length;
            entry = QString(std::move(view));
        }
    }
}

namespace {

using Slot = Assignment::Slot;
using Fields = std::array<std::string_view, 5>;

// Which fields of a row an assignment reads, and how they are cut out.
struct Layout
{
    explicit Layout(const Assignment &assignment)
    {
        for (int column : assignment.columns)
            if (column >= 0)
                wanted.push_back(column);
        std::sort(wanted.begin(), wanted.end());
        wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
        for (int slot = 0; slot < 5; ++slot) {
            const int column = assignment.columns[std::size_t(slot)];
            slotField[std::size_t(slot)] =
                column < 0
                    ? -1
                    : int(std::lower_bound(wanted.begin(), wanted.end(), column) - wanted.begin());
        }
        for (int slot = Slot::Height; slot <= Slot::Right; ++slot) {
            const int index = slotField[std::size_t(slot)];
            if (index >= 0 && std::find(numeric.begin(), numeric.end(), index) == numeric.end())
                numeric.push_back(index);
        }
        maxZeros = assignment.removeZeros <= 0 ? 2 : assignment.removeZeros == 1 ? 1 : 3;
    }

    // The fields of the row at p that the assignment needs (a missing one stays empty, which
    // reads as "0"); returns where the row ends.
    const char *cut(const char *p, const char *end, Fields &fields) const
    {
        fields.fill(std::string_view());
        std::size_t taken = 0;
        int index = 0;
#if defined(__SSE2__)
        // Where 64 bytes or more are left, the tabs and row ends of 64 bytes are found at once
        // and the fields taken from their bits; the rest goes field by field below.
        const char *fieldStart = p;
        for (; end - p >= 64; p += 64) {
            std::uint64_t tabs, ends;
            delimiterMasks(p, tabs, ends);
            for (std::uint64_t delimiters = tabs | ends; delimiters != 0;
                 delimiters &= delimiters - 1) {
                const int at = std::countr_zero(delimiters);
                const char *delimiter = p + at;
                if (taken < wanted.size() && index == wanted[taken])
                    fields[taken++] =
                        std::string_view(fieldStart, std::size_t(delimiter - fieldStart));
                if ((ends >> at) & 1)
                    return delimiter;
                ++index;
                fieldStart = delimiter + 1;
                if (taken == wanted.size()) {
                    // The row ends after this tab: the ends of the bits above it.
                    const std::uint64_t later = ends & ~((std::uint64_t(2) << at) - 1);
                    return later != 0 ? p + std::countr_zero(later) : findRowEnd(p + 64, end);
                }
            }
        }
        p = fieldStart;
#endif
        for (;;) {
            const char *fieldEnd = findFieldEnd(p, end);
            if (taken < wanted.size() && index == wanted[taken])
                fields[taken++] = std::string_view(p, std::size_t(fieldEnd - p));
            p = fieldEnd;
            if (p == end || *p != '\t')
                return p;
            ++p;
            ++index;
            if (taken == wanted.size())
                return findRowEnd(p, end);
        }
    }
    std::string_view field(const Fields &fields, Slot slot) const
    {
        const int index = slotField[std::size_t(slot)];
        return index < 0 ? std::string_view() : fields[std::size_t(index)];
    }

    // The distinct assigned fields in increasing order, and where each slot finds its field.
    std::vector<int> wanted;
    std::array<int, 5> slotField{};
    // The distinct fields read as numbers (height and components).
    std::vector<int> numeric;
    int maxZeros = 2;
};

bool looksLikeDecimalComma(std::string_view field)
{
    for (std::size_t i = 1; i + 1 < field.size(); ++i)
        if (field[i] == ',' && isDigit(field[i - 1]) && isDigit(field[i + 1]))
            return true;
    return false;
}

// A row of nothing but tabs and spaces: the one after a final row end, or a spacer.
bool isBlank(const char *p, const char *end)
{
    for (; p < end && !endsRow(*p); ++p)
        if (*p != '\t' && *p != ' ')
            return false;
    return true;
}

// A kept row as the second pass takes it: its height's key over where it is read in the text,
// and its four numbers (height, top, left, right) as the first pass read them, packed where
// they fit, so that the second pass reads no more of the text than the row's sample name.
// Where one does not fit, the second pass reads the whole row again from where it starts.
struct KeptRow
{
    // Key << 32 | the offset in the text of the sample name, or of the row when it is read
    // again (its number among the kept rows, in a text of 4 GiB or more).
    std::uint64_t where = 0;
    // Each: the mantissa below 2^23, the exponent from -16 to 15 and the sign in the low 29
    // bits; the top three bits of the four together hold the name's length.
    std::array<std::uint32_t, 4> numbers{};
};

constexpr std::uint32_t kReadAgain = 4095; // a length that marks a row read again

inline std::uint32_t nameLengthOf(const KeptRow &row)
{
    return row.numbers[0] >> 29 | (row.numbers[1] >> 29) << 3 | (row.numbers[2] >> 29) << 6 |
           (row.numbers[3] >> 29) << 9;
}

inline void setNameLength(KeptRow &row, std::uint32_t length)
{
    for (int i = 0; i < 4; ++i)
        row.numbers[std::size_t(i)] =
            (row.numbers[std::size_t(i)] & 0x1FFFFFFFu) | ((length >> (3 * i)) & 7u) << 29;
}

// The rows a part keeps.
struct Kept
{
    std::vector<KeptRow> rows;
    // Where each kept row starts, in a text of 4 GiB or more only (whose offsets do not fit).
    std::vector<const char *> starts;
    std::size_t beyondRange = 0;
};

// The first pass over one part of the text: which rows stay (into kept, when given) and what
// the rules did (into notices, when given).
void scanPart(std::string_view piece, std::string_view whole, bool skipFirst, const Layout &layout,
              bool hasHeight, bool byOffset, Kept *kept, Notices *notices)
{
    const char *const text = whole.data();
    // Fields are read a few bytes beyond their ends, within the text.
    const char *const textEnd = text + whole.size();
    const char *p = piece.data();
    const char *const end = p + piece.size();
    Fields fields;
    bool skip = skipFirst;
    // A final row end is followed by an empty row, which the zero rules always drop.
    for (bool more = p < end || skip; more;) {
        const char *rowStart = p;
        const char *rowEnd = layout.cut(p, end, fields);
        if (rowEnd == end) {
            more = false;
        } else {
            p = skipRowEnd(rowEnd, end);
            more = p < end;
        }
        if (skip) {
            skip = false;
            continue;
        }
        const PackedNumber topNumber = readPacked(layout.field(fields, Slot::Top), textEnd);
        const PackedNumber leftNumber = readPacked(layout.field(fields, Slot::Left), textEnd);
        const PackedNumber rightNumber = readPacked(layout.field(fields, Slot::Right), textEnd);
        if (topNumber.beyondRange || leftNumber.beyondRange || rightNumber.beyondRange) {
            // Told apart (the import says so on its own), not as a zero or negative row.
            if (kept)
                ++kept->beyondRange;
            continue;
        }
        const float top = topNumber.value;
        const float left = leftNumber.value;
        const float right = rightNumber.value;
        const int zeros = (top == 0.0f) + (left == 0.0f) + (right == 0.0f);
        const bool negative = top < 0.0f || left < 0.0f || right < 0.0f;
        const bool dropped = negative || zeros >= layout.maxZeros;
        if (notices) {
            // A decimal comma needs a comma, which nearly every row lacks: one search a row.
            if (std::memchr(rowStart, ',', std::size_t(rowEnd - rowStart)))
                for (int index : layout.numeric)
                    notices->decimalCommas += looksLikeDecimalComma(fields[std::size_t(index)]);
            if (negative)
                ++notices->negativeRows;
            else if (dropped)
                notices->zeroRows += !isBlank(rowStart, rowEnd);
            else if (std::abs(double(top) + double(left) + double(right) - 100.0) >
                     Notices::kSumTolerance)
                ++notices->unclosedSums;
        }
        if (dropped || !kept)
            continue;
        KeptRow row;
        float height = 0.0f;
        bool packed = byOffset && topNumber.fits && leftNumber.fits && rightNumber.fits;
        if (hasHeight) {
            const PackedNumber heightNumber =
                readPacked(layout.field(fields, Slot::Height), textEnd);
            height = heightNumber.value;
            packed &= heightNumber.fits;
            row.numbers[0] = heightNumber.packed;
        }
        row.numbers[1] = topNumber.packed;
        row.numbers[2] = leftNumber.packed;
        row.numbers[3] = rightNumber.packed;
        const std::string_view sample = layout.field(fields, Slot::Sample);
        const char *readFrom = rowStart;
        std::uint32_t length = kReadAgain;
        if (packed && sample.size() < kReadAgain) {
            length = std::uint32_t(sample.size());
            if (length > 0)
                readFrom = sample.data();
        }
        setNameLength(row, length);
        row.where =
            std::uint64_t(orderKey(height)) << 32 | (byOffset ? std::uint64_t(readFrom - text) : 0);
        kept->rows.push_back(row);
        if (!byOffset)
            kept->starts.push_back(rowStart);
    }
}

} // namespace

Notices &Notices::operator+=(const Notices &other)
{
    decimalCommas += other.decimalCommas;
    unclosedSums += other.unclosedSums;
    zeroRows += other.zeroRows;
    negativeRows += other.negativeRows;
    return *this;
}

QStringList Notices::messages(int removeZeros) const
{
    QStringList lines;
    if (decimalCommas == 1)
        lines << QStringLiteral("1 field looks like a decimal comma (1,5 is read as 1)");
    else if (decimalCommas > 1)
        lines << QStringLiteral("%1 fields look like decimal commas (1,5 is read as 1)")
                     .arg(decimalCommas);
    if (unclosedSums == 1)
        lines << QStringLiteral("1 row has components that do not sum to 100");
    else if (unclosedSums > 1)
        lines << QStringLiteral("%1 rows have components that do not sum to 100").arg(unclosedSums);
    if (zeroRows > 0) {
        const QString which = removeZeros == 1   ? QStringLiteral("any zero component")
                              : removeZeros == 2 ? QStringLiteral("three zero components")
                                                 : QStringLiteral("two or three zero components");
        lines << (zeroRows == 1
                      ? QStringLiteral("1 row is left out for %1").arg(which)
                      : QStringLiteral("%1 rows are left out for %2").arg(zeroRows).arg(which));
    }
    if (negativeRows == 1)
        lines << QStringLiteral("1 row is left out for a negative component");
    else if (negativeRows > 1)
        lines << QStringLiteral("%1 rows are left out for a negative component").arg(negativeRows);
    return lines;
}

Notices notices(std::string_view text, const Assignment &assignment)
{
    const Layout layout(assignment);
    const std::vector<std::string_view> parts = splitAtRows(text, kBytesPerPart);
    std::vector<Notices> counted(parts.size());
    Parallel::forParts(parts.size(), 1, [&](std::size_t, std::size_t first, std::size_t last) {
        for (std::size_t part = first; part < last; ++part)
            scanPart(parts[part], text, part == 0 && assignment.skipFirstRow, layout, false, true,
                     nullptr, &counted[part]);
    });
    Notices total;
    for (const Notices &n : counted)
        total += n;
    return total;
}

std::vector<DataPoint *> readPoints(std::string_view text, const Assignment &assignment,
                                    std::size_t *beyondRange, Notices *notices)
{
    if (beyondRange)
        *beyondRange = 0;
    const Layout layout(assignment);
    const bool hasSample = layout.slotField[Slot::Sample] >= 0;
    const bool hasHeight = layout.slotField[Slot::Height] >= 0;
    const char *const textEnd = text.data() + text.size();
    const auto cut = [&layout](const char *p, const char *end, Fields &fields) {
        return layout.cut(p, end, fields);
    };
    const auto field = [&layout](const Fields &fields, Slot slot) {
        return layout.field(fields, slot);
    };

    // Offsets in the text fit the kept rows' 32 bits below 4 GiB; a larger text keeps where
    // each row starts, and every row is read again in the second pass.
    const bool byOffset = text.size() <= std::numeric_limits<std::uint32_t>::max();

    // First pass, part by part on all cores: which rows stay, their heights and numbers.
    const std::vector<std::string_view> parts = splitAtRows(text, kBytesPerPart);
    std::vector<Kept> kept(parts.size());
    std::vector<Notices> counted(notices ? parts.size() : 0);
    Parallel::forParts(parts.size(), 1, [&](std::size_t, std::size_t first, std::size_t last) {
        for (std::size_t part = first; part < last; ++part) {
            const std::string_view piece = parts[part];
            // Filled locally: neighbouring parts' vectors share cache lines.
            Kept local;
            const std::size_t estimate = rowEndCount(piece) + 1;
            local.rows.reserve(estimate);
            if (!byOffset)
                local.starts.reserve(estimate);
            Notices localNotices;
            scanPart(piece, text, part == 0 && assignment.skipFirstRow, layout, hasHeight, byOffset,
                     &local, notices ? &localNotices : nullptr);
            kept[part] = std::move(local);
            if (notices)
                counted[part] = localNotices;
        }
    });
    if (notices) {
        *notices = Notices();
        for (const Notices &n : counted)
            *notices += n;
    }

    // The kept rows in one list, sorted by height: the second pass takes them in turn, and
    // reads only the text of each row's name (or the whole row) out of order. Only the keys
    // (the height's over where the row is kept) are sorted, on one core; the rows are put in
    // their order on all. Below 4 GiB a row is kept as its part (at most 4096 parts of 1 MiB)
    // over its place there (at most 2^19 + 1 rows, each two bytes at least with its row end);
    // in a larger text as its number among all kept rows, where each row is read again.
    std::vector<std::size_t> firstOfPart(kept.size() + 1, 0);
    for (std::size_t part = 0; part < kept.size(); ++part) {
        firstOfPart[part + 1] = firstOfPart[part] + kept[part].rows.size();
        if (beyondRange)
            *beyondRange += kept[part].beyondRange;
    }
    constexpr int kPlaceBits = 20;
    const std::size_t total = firstOfPart.back();
    MappedArray<std::uint64_t> keys(total);
    std::vector<const char *> rows(byOffset ? 0 : total);
    Parallel::forParts(kept.size(), 1, [&](std::size_t, std::size_t first, std::size_t last) {
        for (std::size_t part = first; part < last; ++part) {
            const Kept &k = kept[part];
            const std::size_t at = firstOfPart[part];
            const std::uint64_t keptAs = byOffset ? std::uint64_t(part) << kPlaceBits : at;
            for (std::size_t i = 0; i < k.rows.size(); ++i)
                keys[at + i] = (k.rows[i].where >> 32) << 32 | (keptAs + i);
            // Only a text of 4 GiB or more keeps its rows' starts: the list is empty otherwise,
            // and no place beyond its start may be taken.
            if (!byOffset)
                std::copy(k.starts.begin(), k.starts.end(), rows.begin() + std::ptrdiff_t(at));
        }
    });
    sortByHeight(keys.data(), total);
    MappedArray<KeptRow> items(total);
    Parallel::forParts(
        total, kPointsPerPart, [&](std::size_t, std::size_t first, std::size_t last) {
            const auto rowOf = [&](std::uint64_t key) -> const KeptRow & {
                const auto keptAs = std::uint32_t(key);
                return kept[keptAs >> kPlaceBits].rows[keptAs & ((1u << kPlaceBits) - 1)];
            };
            for (std::size_t j = first; j < last; ++j) {
                if (!byOffset) {
                    items[j].where = keys[j];
                    setNameLength(items[j], kReadAgain);
                    continue;
                }
                if (j + 16 < last)
                    __builtin_prefetch(&rowOf(keys[j + 16]));
                items[j] = rowOf(keys[j]);
            }
        });
    keys = MappedArray<std::uint64_t>();
    kept = std::vector<Kept>();
    const auto textAt = [&](const KeptRow &row) {
        const auto below = std::uint32_t(row.where);
        return byOffset ? text.data() + below : rows[below];
    };

    // Second pass in the final order: the kept rows become points, so that the points lie in
    // memory as the series lists them.
    static const QString noSample = QStringLiteral("N/A");
    static const QString zeroText = QStringLiteral("0");
    std::vector<DataPoint *> points(items.size());
    // A failed allocation in any part leaves no point behind.
    const auto releaseAll = [&points]() {
        for (DataPoint *point : points)
            delete point;
    };
    try {
        Parallel::forParts(
            items.size(), kPointsPerPart, [&](std::size_t, std::size_t first, std::size_t last) {
                // A text of its own per part: one shared by every point would have all threads
                // counting references on one cache line.
                warmThreadHeap((last - first) * kBytesPerName);
                const QString partNoSample(noSample.constData(), noSample.size());
                const QString partZeroText(zeroText.constData(), zeroText.size());
                SampleBlocks samples;
                // The points side by side in height order, as the series lists them.
                std::optional<DataPointBlock> block;
                Fields fields;
                // The list's pages that this part has read are handed back as it goes: the
                // points made from them take their place.
                PageRelease released(items.data() + first, items.data() + last);
                for (std::size_t j = first; j < last; ++j) {
                    // The rows are read in height order, all over the text: fetch what is read
                    // of them well ahead (both cache lines of the 64 bytes that a cut reads).
                    if (j + 32 < last) {
                        const KeptRow &ahead = items[j + 32];
                        const char *at = textAt(ahead);
                        const std::uint32_t length = nameLengthOf(ahead);
                        if (length == kReadAgain) {
                            __builtin_prefetch(at);
                            __builtin_prefetch(at + 63);
                        } else if (length > 0) {
                            __builtin_prefetch(at);
                        }
                    }
                    if ((j - first) % kItemsPerRelease == 0)
                        released.upTo(items.data() + j);
                    const KeptRow &row = items[j];
                    const std::uint32_t nameLength = nameLengthOf(row);
                    const char *at = textAt(row);
                    if (!block || block->room() == 0) {
                        block.reset();
                        block.emplace(last - j);
                    }
                    std::unique_ptr<DataPoint> made(block->make());
                    DataPoint *point = made.get();
                    if (nameLength != kReadAgain) {
                        if (!hasSample)
                            point->setSample(partNoSample);
                        else if (nameLength == 0)
                            point->setSample(partZeroText);
                        else
                            point->setSample(samples.add(at, nameLength));
                        if (hasHeight)
                            point->setHeight(unpackDecimal(row.numbers[0]));
                        point->setTop(unpackDecimal(row.numbers[1]));
                        point->setLeft(unpackDecimal(row.numbers[2]));
                        point->setRight(unpackDecimal(row.numbers[3]));
                        points[j] = made.release();
                        continue;
                    }
                    cut(at, textEnd, fields);
                    const std::string_view sample = field(fields, Slot::Sample);
                    if (!hasSample)
                        point->setSample(partNoSample);
                    else if (sample.empty())
                        point->setSample(partZeroText);
                    else
                        point->setSample(samples.add(sample.data(), std::uint32_t(sample.size())));
                    if (hasHeight)
                        point->setHeight(readDecimal(field(fields, Slot::Height)));
                    point->setTop(readDecimal(field(fields, Slot::Top)));
                    point->setLeft(readDecimal(field(fields, Slot::Left)));
                    point->setRight(readDecimal(field(fields, Slot::Right)));
                    points[j] = made.release();
                }
            });
    } catch (...) {
        releaseAll();
        throw;
    }
    return points;
}

} // namespace TXTReader
