// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <cstdint>

/// The sample names of many points, in shared blocks of text: each name is a view of its block,
/// ended by a null character as every QString is, so that a point costs no allocation of its own
/// for its name and a million names no million heap blocks. A name that is changed later
/// detaches from its block as any shared QString does; a block goes with the last name that
/// views it. One per thread: the blocks are not shared while they are filled.
class SampleBlocks
{
public:
    /// How bytes of 0x80 and above are read: as UTF-8 (a table's text) or each as its own
    /// character (an archive's one-byte strings).
    enum class Bytes
    {
        Utf8,
        Latin1
    };

    SampleBlocks() = default;
    SampleBlocks(const SampleBlocks &) = delete;
    SampleBlocks &operator=(const SampleBlocks &) = delete;
    ~SampleBlocks() { giveBackUnclaimed(); }

    QString add(const char *bytes, std::uint32_t length, Bytes rule = Bytes::Utf8)
    {
        if (qsizetype(length) >= kLongName)
            return textOf(bytes, length, rule);
        if (qsizetype(length) + 1 > m_left)
            startBlock();
        for (std::uint32_t i = 0; i < length; ++i) {
            const auto c = static_cast<unsigned char>(bytes[i]);
            if (c >= 0x80 && rule == Bytes::Utf8)
                return QString::fromUtf8(bytes, qsizetype(length));
            m_free[i] = c;
        }
        m_free[length] = u'\0';
        // A holder of the block by one of the references taken when it was made: no atomic
        // step a name.
        QString::DataPointer view(m_block.data_ptr().d_ptr(), m_free, qsizetype(length));
        --m_unclaimed;
        m_free += length + 1;
        m_left -= qsizetype(length) + 1;
        return QString(std::move(view));
    }

    /// The bytes as a text of their own: ASCII is widened in place.
    static QString textOf(const char *bytes, std::uint32_t length, Bytes rule = Bytes::Utf8)
    {
        if (rule == Bytes::Latin1)
            return QString::fromLatin1(bytes, qsizetype(length));
        QString text(qsizetype(length), Qt::Uninitialized);
        char16_t *to = reinterpret_cast<char16_t *>(text.data());
        for (std::uint32_t i = 0; i < length; ++i) {
            const auto c = static_cast<unsigned char>(bytes[i]);
            if (c >= 0x80)
                return QString::fromUtf8(bytes, qsizetype(length));
            to[i] = c;
        }
        return text;
    }

private:
    void startBlock()
    {
        giveBackUnclaimed();
        m_block = QString(kBlockChars, Qt::Uninitialized);
        m_free = reinterpret_cast<char16_t *>(m_block.data());
        m_left = kBlockChars;
        // Every name takes a character at least (its null): at most this many views.
        m_block.data_ptr().d_ptr()->ref_.fetchAndAddRelaxed(int(kBlockChars));
        m_unclaimed = int(kBlockChars);
    }
    // The references taken for names that the block did not get; the block's own is kept.
    void giveBackUnclaimed()
    {
        if (m_unclaimed > 0)
            m_block.data_ptr().d_ptr()->ref_.fetchAndSubOrdered(m_unclaimed);
        m_unclaimed = 0;
    }

    static constexpr qsizetype kBlockChars = 16384;
    // Longer names have a text of their own, so that few blocks end with much unused.
    static constexpr qsizetype kLongName = 256;
    QString m_block;
    char16_t *m_free = nullptr;
    qsizetype m_left = 0;
    int m_unclaimed = 0;
};
