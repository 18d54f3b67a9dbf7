#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/config/settings.h"
#include "engine/words/events.h"
#include "platform/system.h"

// What every batch does before it changes anything: it takes the one lock that keeps two batches
// of the same user (two windows, or the window and kelvora-tools) off the same folders, and it
// cleans up after an earlier run that was killed. Worker threads.
namespace engine {

// An exclusive lock on a file in the per-user data folder, held for the whole of a batch. The
// kernel releases it when the process ends, however it ends.
class BatchLock {
  public:
    // Waits up to `wait` for the lock; calls on_wait once if it has to wait at all. Nothing when
    // the time ran out. Throws Cancelled as soon as *cancel is set while it waits, and
    // FileError when the lock file cannot be made (the data folder is made when missing).
    static std::optional<BatchLock> acquire(const std::filesystem::path& data_dir,
                                            std::chrono::milliseconds wait,
                                            const std::function<void()>& on_wait,
                                            const std::atomic<bool>* cancel = nullptr);

  private:
    explicit BatchLock(platform::FileLock file) : file_(std::move(file)) {}
    platform::FileLock file_;
};

// A version whose Plugins folder holds a change that an earlier run began and that no run has
// finished or undone yet (see unfinished_change): it may hold old and new files of a tool
// together, and no batch changes it until a recovery succeeds.
struct UnfinishedVersion {
    int year = 0;
    std::filesystem::path staging;  // the staging folder that holds the change
};

// The versions that need attention so. Never throws. Any thread.
std::vector<UnfinishedVersion> unfinished_versions(const locations::Locations& where);

// Adds "unfinished_change" (the staging folder's path) to each version of a version list (as
// get_available_versions gives it) that needs attention. Never throws. Any thread.
void mark_unfinished_versions(nlohmann::ordered_json& versions, const locations::Locations& where);

// Finishes or undoes the changes that an earlier run left in the Plugins folders of every
// supported version (of those years only, when some are given) and in the data folder, and
// removes the temporary folders of runs that have ended, with one line for each. Writes nothing
// when there is nothing to do. Never throws.
void recover_leftovers(const Settings& settings, const LogFunc& log_func,
                       const std::vector<int>& years = {});

// What "Repair" did: whether it could take the batch lock, and the versions still unfinished.
struct RepairOutcome {
    bool locked = false;
    std::vector<UnfinishedVersion> left{};
};

// "Repair": takes the batch lock (waiting for another batch as a batch does), finishes or undoes
// what earlier runs left (recover_leftovers, in those years only when some are given), and says
// in the log what is still unfinished. Never throws. Worker threads.
RepairOutcome repair_leftovers(const Settings& settings, const LogFunc& log_func,
                               const std::vector<int>& years = {});

}  // namespace engine
