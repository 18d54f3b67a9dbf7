#pragma once

#include <filesystem>
#include <mutex>
#include <string>

#include "engine/basics/log.h"
#include "platform/files.h"

// The log file of the batches: every line of every batch, with its time and kind, appended to one
// file a day in the per-user data folder (Kelvora Tools/logs/YYYY-MM-DD.log), the last 14 days
// kept. A log file that cannot be written never stops a batch. Worker threads.
namespace engine {

class LogFile {
  public:
    // Opens (or makes) today's file in folder, neither the folder nor the file through a link, and
    // deletes the oldest beyond the last `keep` (today's file always among those kept). Never
    // throws; when the file cannot be written, failure() says why and write() does nothing.
    explicit LogFile(const std::filesystem::path& folder, int keep = 14);

    // Appends one line: "2026-12-16 14:03:27 error ❌ ...". A line that begins with a line break
    // keeps its blank line; any other control character is written escaped ("\n", "\x1B"), so
    // that one entry is always one line. Any thread.
    void write(const std::string& message, LogType type);

    const std::filesystem::path& path() const { return path_; }
    // Why the file cannot be written; empty when it can.
    const std::string& failure() const { return failure_; }

  private:
    std::filesystem::path path_;
    std::string failure_;
    std::mutex mutex_;
    platform::Handle file_;
};

}  // namespace engine
