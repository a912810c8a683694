#include "Parallel.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace Parallel {

namespace {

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

    std::size_t workers() const { return m_threads.size(); }

    /// Runs work(part) for parts 1 .. parts - 1 on the workers and part 0 here; returns when all
    /// are done.
    void run(std::size_t parts, const std::function<void(std::size_t)> &work)
    {
        std::lock_guard oneAtATime(m_submit);
        {
            std::lock_guard lock(m_mutex);
            m_work = &work;
            m_parts = parts;
            m_next.store(1);
            m_pending.store(parts - 1);
            ++m_generation;
        }
        m_wake.notify_all();
        work(0);
        takeParts();
        std::unique_lock lock(m_mutex);
        m_done.wait(lock, [this] { return m_pending.load() == 0; });
        m_work = nullptr;
    }

    static bool onWorker() { return t_isWorker; }

private:
    Pool()
    {
        const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
        for (unsigned i = 1; i < cores; ++i)
            m_threads.emplace_back([this](std::stop_token stop) { loop(stop); });
    }
    ~Pool()
    {
        for (auto &thread : m_threads)
            thread.request_stop();
        m_wake.notify_all();
    }

    void loop(std::stop_token stop)
    {
        t_isWorker = true;
        std::uint64_t seen = 0;
        while (true) {
            {
                std::unique_lock lock(m_mutex);
                m_wake.wait(lock, [&] { return stop.stop_requested() || m_generation != seen; });
                if (stop.stop_requested())
                    return;
                seen = m_generation;
            }
            takeParts();
        }
    }

    // Parts are taken without the lock; whoever finishes the last one wakes the caller.
    void takeParts()
    {
        for (std::size_t part = m_next.fetch_add(1); part < m_parts; part = m_next.fetch_add(1)) {
            (*m_work)(part);
            if (m_pending.fetch_sub(1) == 1) {
                std::lock_guard lock(m_mutex);
                m_done.notify_one();
            }
        }
    }

    static thread_local bool t_isWorker;
    std::mutex m_submit;
    std::mutex m_mutex;
    std::condition_variable m_done;
    std::condition_variable_any m_wake;
    const std::function<void(std::size_t)> *m_work = nullptr;
    std::size_t m_parts = 0;
    std::atomic<std::size_t> m_next{0};
    std::atomic<std::size_t> m_pending{0};
    std::uint64_t m_generation = 0;
    std::vector<std::jthread> m_threads;
};

thread_local bool Pool::t_isWorker = false;

} // namespace

std::size_t partCount(std::size_t count, std::size_t minimum)
{
    const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
    return std::clamp<std::size_t>(count / std::max<std::size_t>(minimum, 1), 1, cores);
}

void forParts(std::size_t count, std::size_t minimum,
              const std::function<void(std::size_t, std::size_t, std::size_t)> &work)
{
    const std::size_t parts = partCount(count, minimum);
    const auto begin = [&](std::size_t part) { return count * part / parts; };
    // One part, or a part already running on a worker: no one else to hand work to.
    if (parts == 1 || Pool::onWorker()) {
        work(0, 0, count);
        return;
    }
    Pool::shared().run(parts, [&](std::size_t part) { work(part, begin(part), begin(part + 1)); });
}

} // namespace Parallel
