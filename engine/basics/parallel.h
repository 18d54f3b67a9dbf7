#pragma once

#include <cstddef>
#include <functional>

namespace engine {

// Runs task(index, worker) for every index below count, on the calling thread (worker 0) and on
// up to `helpers` more threads (workers 1 to helpers; fewer when the system will not start
// more), each taking the next index in turn. After a
// failure no new index is started; every index below the failing one has been started by then,
// so the failure rethrown at the end is always that of the lowest failing index, however the
// indexes fell to the threads.
void for_each_index(size_t count, unsigned helpers,
                    const std::function<void(size_t index, unsigned worker)>& task);

// The helper threads worth starting on this machine, at most max_threads - 1.
unsigned spare_threads(unsigned max_threads);

}  // namespace engine
