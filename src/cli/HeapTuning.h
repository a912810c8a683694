// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

/// How corvane-cli's heap is set up for its one short run, and the one place it differs.
namespace HeapTuning {

/// The program's setting (main calls it first): the heap grows in large steps and keeps what is
/// freed, blocks up to 256 MiB included.
void forOneShotRun();

/// For writing a PDF, which Qt builds in one block of memory that doubles as it grows. While
/// alive, blocks of 4 MiB and more are mapped on their own, as they would be without
/// forOneShotRun(), and what the heap keeps freed is handed back first; forOneShotRun()'s
/// setting is restored after. Does nothing unless active: where forOneShotRun() was called.
class LargeBlocksMapped
{
public:
    explicit LargeBlocksMapped(bool active);
    ~LargeBlocksMapped();
    LargeBlocksMapped(const LargeBlocksMapped &) = delete;
    LargeBlocksMapped &operator=(const LargeBlocksMapped &) = delete;

private:
    bool m_active = false;
};

} // namespace HeapTuning
