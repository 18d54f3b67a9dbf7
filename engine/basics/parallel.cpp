/*
 * Spreads numbered work over the calling thread and helpers that draw from one shared counter,
 * then rethrows the kept failure.
 */
#include "engine/basics/parallel.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace engine {

void for_each_index(size_t count, unsigned helpers,
                    const std::function<void(size_t index, unsigned worker)>& task) {
    std::atomic<size_t> next{0};
    std::atomic<bool> failed{false};
    std::mutex failure_mutex;
    size_t failure_index = 0;
    std::exception_ptr failure;
    auto work = [&](unsigned worker) {
        for (size_t index = next++; index < count && !failed; index = next++) {
            try {
                task(index, worker);
            } catch (...) {
                std::lock_guard lock(failure_mutex);
                // If 5 fails first and 3, already running, fails later, 3 replaces it.
                if (!failure || index < failure_index) {
                    failure = std::current_exception();
                    failure_index = index;
                }
                failed = true;
            }
        }
    };
    std::vector<std::thread> threads;
    // The caller is worker 0, so 3 indexes start at most 2 helpers.
    for (unsigned worker = 1; worker <= helpers && worker < count; ++worker) {
        try {
            threads.emplace_back(work, worker);
        } catch (const std::system_error&) {
            break;  // no more threads to be had (a process or cgroup limit): go on with these
        }
    }
    work(0);
    // Joined before the locals that they use by reference go.
    for (auto& thread : threads) {
        thread.join();
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

unsigned spare_threads(unsigned max_threads) {
    // An unknown core count is 0 and gives no helpers; 8 cores limited to 4 give 3.
    return std::clamp(std::thread::hardware_concurrency(), 1u, max_threads) - 1;
}

}  // namespace engine
