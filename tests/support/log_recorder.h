#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "engine/batches.h"
#include "engine/log.h"

namespace testing_support {

// A log sink that keeps every line with its type, for comparing whole sequences.
class LogRecorder {
  public:
    engine::LogFunc sink() {
        return [this](const std::string& message, engine::LogType type) {
            std::lock_guard lock(mutex_);
            lines_.push_back(std::string(engine::log_type_text(type)) + " | " + message);
        };
    }
    std::vector<std::string> lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        lines_.clear();
    }

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

// A batch host that records what the page would receive, as "add_log_entry | MESSAGE | TYPE"
// and "reset_gui_after_complete | TITLE | MESSAGE".
class BatchRecorder {
  public:
    engine::BatchHost host() {
        return {[this](const std::string& message, engine::LogType type) {
                    add("add_log_entry | " + message + " | " +
                        std::string(engine::log_type_text(type)));
                },
                [this](const engine::BatchOutcome& outcome) {
                    add("reset_gui_after_complete | " + outcome.title + " | " + outcome.message);
                }};
    }
    std::vector<std::string> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }

  private:
    void add(std::string call) {
        std::lock_guard lock(mutex_);
        calls_.push_back(std::move(call));
    }
    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
};

}  // namespace testing_support
