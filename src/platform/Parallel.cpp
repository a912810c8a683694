#include "Parallel.h"

#include <algorithm>
#include <thread>
#include <vector>

namespace Parallel {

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
    std::vector<std::jthread> workers;
    workers.reserve(parts - 1);
    for (std::size_t part = 1; part < parts; ++part)
        workers.emplace_back(
            [&work, part, b = begin(part), e = begin(part + 1)] { work(part, b, e); });
    work(0, 0, begin(1));
}

} // namespace Parallel
