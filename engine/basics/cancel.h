#pragma once

#include <atomic>

namespace engine {

// The batch was asked to stop. On purpose no std::exception: a `catch (const std::exception&)`
// on the way, which reports a step's failure and goes on, can never take a cancel for a failure.
// Only the batch catches it, by name, and ends there. A cancel of a download (http::Cancelled) is
// turned into this one where the engine calls the HTTP client.
struct Cancelled {};

// Throws Cancelled when the flag is set. Any thread.
inline void stop_if_cancelled(const std::atomic<bool>* cancel) {
    if (cancel && cancel->load()) {
        throw Cancelled{};
    }
}

}  // namespace engine
