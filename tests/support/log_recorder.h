#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/basics/log.h"
#include "engine/batches/batches.h"
#include "engine/words/english.h"

namespace testing_support {

// A log sink that keeps every line with its type, for comparing whole sequences.
class LogRecorder {
  public:
    engine::LogFunc sink() {
        return [this](const engine::Event& event) {
            const engine::Line line = engine::english(event);
            std::lock_guard lock(mutex_);
            lines_.push_back(std::string(engine::log_type_text(line.type)) + " | " + line.text);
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
// The progress reports are kept apart (their number depends on timing); on_progress, when set,
// sees each as it comes, as on_log sees each line. Setting *cancel asks the batch to stop.
class BatchRecorder {
  public:
    engine::BatchHost host() {
        return {
            .send_log =
                [this](const engine::Event& event) {
                    const engine::Line line = engine::english(event);
                    add("add_log_entry | " + line.text + " | " +
                        std::string(engine::log_type_text(line.type)));
                    if (on_log) {
                        on_log(line.text);
                    }
                },
            .reset_gui =
                [this](const engine::BatchOutcome& outcome) {
                    const engine::Closing closing = engine::english_closing(outcome.ended());
                    add("reset_gui_after_complete | " + closing.title + " | " + closing.message);
                },
            .update_progress =
                [this](const engine::Progress& report) {
                    if (report.phase == engine::Phase::end) {
                        return;  // the ending is in the calls already, as the dialog
                    }
                    {
                        std::lock_guard lock(mutex_);
                        progress_.push_back(report);
                    }
                    if (on_progress) {
                        on_progress(report);
                    }
                },
            .cancel = cancel};
    }
    std::vector<std::string> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    std::vector<engine::Progress> progress() const {
        std::lock_guard lock(mutex_);
        return progress_;
    }

    std::function<void(const engine::Progress&)> on_progress;
    std::function<void(const std::string& line)> on_log;
    std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);

  private:
    void add(std::string call) {
        std::lock_guard lock(mutex_);
        calls_.push_back(std::move(call));
    }
    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
    std::vector<engine::Progress> progress_;
};

}  // namespace testing_support
