// Runs the parts of one job side by side: part 0 on the calling thread, each other part on a
// thread of its own (or after part 0 on the calling thread where no thread can be had), and
// returns when all have run. A part must not throw.
#pragma once

#include <algorithm>
#include <cstddef>
#include <system_error>
#include <thread>
#include <vector>

namespace mzq {

// The machine's cores as the system counts them, at least one.
inline int machineCores()
{
    static const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    return cores;
}

template <class Part>
void runSideBySide(size_t parts, const Part& part)
{
    std::vector<std::thread> threads;
    std::vector<size_t> leftToThisThread;
    threads.reserve(parts);
    for (size_t i = 1; i < parts; ++i) {
        try {
            threads.emplace_back(part, i);
        } catch (const std::system_error&) {
            leftToThisThread.push_back(i);
        }
    }
    if (parts > 0)
        part(size_t(0));
    for (const size_t i : leftToThisThread)
        part(i);
    for (std::thread& thread : threads)
        thread.join();
}

}  // namespace mzq
