// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>

#include <cstdint>

// A sanitizer build, whose helper keeps no memory limit (the shadow memory alone is larger) and
// whose reports stay on standard error.
#if defined(__SANITIZE_ADDRESS__)
#define CORVANE_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CORVANE_SANITIZED 1
#endif
#endif

/// What the template helper and its callers say to each other over the helper's socket. A
/// request is a 16-byte head (tag, kind, length of the PDF) and the PDF's bytes; a reply a
/// 16-byte head (tag, 0, length) and a QDataStream payload: outcome, page width and height in
/// points, the page as QPicture data when it is vectors, and as a raster (width, height, ARGB32
/// premultiplied rows) otherwise.
namespace TemplateWire {

inline constexpr std::uint32_t kRequestTag = 0x43525451; // "CRTQ"
inline constexpr std::uint32_t kReplyTag = 0x43525450;   // "CRTP"
inline constexpr qsizetype kHeadSize = 16;

/// The words of a head: little-endian, bytes long.
inline void putWord(char *at, std::uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        at[i] = char((value >> (8 * i)) & 0xff);
}

inline std::uint64_t word(const char *at, int bytes)
{
    std::uint64_t value = 0;
    for (int i = 0; i < bytes; ++i)
        value |= std::uint64_t(std::uint8_t(at[i])) << (8 * i);
    return value;
}

enum class Kind : std::uint32_t
{
    /// The page as vectors where poppler's painter output can draw it, as a raster otherwise.
    Drawing = 1,
    /// The page as a raster only: its painter output failed on it.
    Raster = 2,
};

enum class Outcome : qint32
{
    Vectors = 0,
    Raster = 1,
    Damaged = 2,
    Encrypted = 3,
    NoPages = 4,
    TooManyPixels = 5,
    NestsTooDeep = 6,
    InflatesTooMuch = 7,
};

// The limits of one template, in the helper.
inline constexpr int kSeconds = 8;
inline constexpr std::uint64_t kMemory = std::uint64_t(512) << 20;
// A recorded page larger than this goes back as a raster.
inline constexpr qsizetype kMostPicture = qsizetype(64) << 20;
// The raster's longer side, in pixels.
inline constexpr int kRasterSide = 2048;
inline constexpr qsizetype kMostReply = qsizetype(96) << 20;
/// The helper's status when an allocation failed.
inline constexpr int kOutOfMemoryStatus = 86;

} // namespace TemplateWire
