#pragma once

#include <condition_variable>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>

namespace platform {

// One script evaluation in the page that a worker thread waits for. The UI thread finishes it
// once, when the page has run it or when the window goes; later calls change nothing.
struct PendingEvaluation {
    std::string script;
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    std::optional<std::string> error;

    void finish(std::optional<std::string> failure) {
        std::lock_guard lock(mutex);
        if (!done) {
            done = true;
            error = std::move(failure);
            finished.notify_all();
        }
    }

    // Until it is finished; throws std::runtime_error with the failure's words.
    void wait() {
        std::unique_lock lock(mutex);
        finished.wait(lock, [&] { return done; });
        if (error) {
            throw std::runtime_error(*error);
        }
    }
};

}  // namespace platform
