// SPDX-License-Identifier: GPL-3.0-or-later
#include "Parallel.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace Parallel {

namespace {

/// The cores this process may run on (a container or taskset may allow fewer than exist).
unsigned usableCores()
{
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return unsigned(CPU_COUNT(&set));
    return std::max(1u, std::thread::hardware_concurrency());
}

/// Worker threads made once and kept: a pass that runs every frame must not pay for making
/// and ending threads (their stacks are mapped and unmapped under a process-wide lock).
class Pool
{
public:
    static Pool &shared()
    {
        static Pool pool;
        return pool;
    }

    /// Runs work(part) for parts 1 .. parts - 1 on the workers and part 0 here; returns when all
    /// are done.
    void run(std::size_t parts, const std::function<void(std::size_t)> &work)
    {
        std::lock_guard oneAtATime(m_submit);
        std::uint32_t generation;
        {
            std::lock_guard lock(m_mutex);
            generation = ++m_generation;
            m_work.store(&work);
            m_pending.store(parts - 1);
            // Published last, in one word: a worker late from the last run cannot take a part
            // of this one unless it sees this run's generation, count and work.
            m_ticket.store(std::uint64_t(generation) << 32 | std::uint64_t(parts) << 16 | 1);
        }
        m_wake.notify_all();
        t_inPass = true;
        work(0);
        takeParts(generation);
        t_inPass = false;
        std::unique_lock lock(m_mutex);
        m_done.wait(lock, [this] { return m_pending.load() == 0; });
    }

    /// Whether this thread is running a part of a pass (a nested pass then runs in place).
    static bool inPass() { return t_inPass; }
    static void setInPass(bool inPass) { t_inPass = inPass; }
    static constexpr std::size_t kMaxParts = 0xffff;

private:
    Pool()
    {
        const unsigned cores = usableCores();
        for (unsigned i = 1; i < cores; ++i)
            m_threads.emplace_back([this](std::stop_token stop) { loop(stop); });
    }
    ~Pool()
    {
        {
            // Under the lock, so that no worker is between its check and its wait.
            std::lock_guard lock(m_mutex);
            for (auto &thread : m_threads)
                thread.request_stop();
        }
        m_wake.notify_all();
    }

    void loop(std::stop_token stop)
    {
        t_inPass = true;
        std::uint32_t seen = 0;
        while (true) {
            {
                std::unique_lock lock(m_mutex);
                m_wake.wait(lock, [&] { return stop.stop_requested() || m_generation != seen; });
                if (stop.stop_requested())
                    return;
                seen = m_generation;
            }
            takeParts(seen);
        }
    }

    bool takePart(std::uint32_t generation, std::size_t &part)
    {
        std::uint64_t ticket = m_ticket.load();
        while (true) {
            const std::uint64_t next = ticket & 0xffff, parts = (ticket >> 16) & 0xffff;
            if ((ticket >> 32) != generation || next >= parts)
                return false;
            if (m_ticket.compare_exchange_weak(ticket, ticket + 1)) {
                part = std::size_t(next);
                return true;
            }
        }
    }

    // Whoever finishes the last part wakes the caller.
    void takeParts(std::uint32_t generation)
    {
        std::size_t part;
        while (takePart(generation, part)) {
            (*m_work.load())(part);
            if (m_pending.fetch_sub(1) == 1) {
                std::lock_guard lock(m_mutex);
                m_done.notify_one();
            }
        }
    }

    static thread_local bool t_inPass;
    std::mutex m_submit;
    std::mutex m_mutex;
    std::condition_variable m_done;
    std::condition_variable_any m_wake;
    std::atomic<const std::function<void(std::size_t)> *> m_work{nullptr};
    std::atomic<std::uint64_t> m_ticket{0}; // generation << 32 | parts << 16 | next part
    std::atomic<std::size_t> m_pending{0};
    std::uint32_t m_generation = 0;
    std::vector<std::jthread> m_threads;
};

thread_local bool Pool::t_inPass = false;

} // namespace

std::size_t partCount(std::size_t count, std::size_t minimum)
{
    static const std::size_t cores = usableCores();
    return std::clamp<std::size_t>(count / std::max<std::size_t>(minimum, 1), 1,
                                   std::min<std::size_t>(cores, Pool::kMaxParts));
}

void forParts(std::size_t count, std::size_t minimum,
              const std::function<void(std::size_t, std::size_t, std::size_t)> &work)
{
    const std::size_t parts = partCount(count, minimum);
    const auto begin = [&](std::size_t part) { return count * part / parts; };
    // One part, or a part of a pass already running: no one else to hand work to.
    if (parts == 1 || Pool::inPass()) {
        work(0, 0, count);
        return;
    }
    // A part that throws (std::bad_alloc above all) must not end the process from a worker,
    // nor leave the others running on the caller's data: every part ends, then the first
    // failure is thrown here, on the caller's thread.
    std::mutex failureMutex;
    std::exception_ptr failure;
    Pool::shared().run(parts, [&](std::size_t part) {
        try {
            work(part, begin(part), begin(part + 1));
        } catch (...) {
            std::lock_guard lock(failureMutex);
            if (!failure)
                failure = std::current_exception();
        }
    });
    if (failure)
        std::rethrow_exception(failure);
}

bool runsInPlace()
{
    return Pool::inPass();
}

OnThisThreadOnly::OnThisThreadOnly() : m_was(Pool::inPass())
{
    Pool::setInPass(true);
}

OnThisThreadOnly::~OnThisThreadOnly()
{
    Pool::setInPass(m_was);
}

} // namespace Parallel
