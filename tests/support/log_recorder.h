#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "engine/settings.h"

namespace testing_support {

// A log sink that keeps every line with its type, for comparing whole sequences.
class LogRecorder {
  public:
    engine::LogFunc sink() {
        return [this](const std::string& message, const std::string& type) {
            std::lock_guard lock(mutex_);
            lines_.push_back(type + " | " + message);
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

}  // namespace testing_support
