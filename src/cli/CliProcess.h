// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>
#include <new>
#include <vector>

/// What corvane-cli's main knows of its process that a command may count on. main makes one
/// and hands it to CorvaneCli; a test's CorvaneCli has none, and frees what it builds.
class CliProcess
{
public:
    /// main set the heap up for one short run (HeapTuning::forOneShotRun).
    bool heapTunedForOneShotRun = false;

    /// Takes object until the process leaves: main flushes the output and leaves with
    /// std::_Exit, never taking apart what was kept, which for a million points takes longer
    /// than drawing them. Where even that fails for memory, object stays with the caller.
    template <class T> void keep(std::unique_ptr<T> &object) noexcept
    {
        if (!object)
            return;
        try {
            m_kept.emplace_back(std::move(object));
        } catch (const std::bad_alloc &) {
        }
    }

private:
    std::vector<std::shared_ptr<void>> m_kept;
};
