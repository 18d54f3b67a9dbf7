#include "engine/batches/batch_guard.h"

#include <algorithm>

#include <string_view>
#include <thread>

#include "engine/basics/cancel.h"
#include "engine/basics/data_folder.h"
#include "engine/change/folder_change.h"
#include "engine/cleanup/cleanup_pass.h"
#include "engine/files/file_ops.h"
#include "engine/state/installed_state.h"
#include "engine/words/english.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/utf8_path.h"

namespace engine {

namespace {

// Recovers the changes left in a folder; for a Plugins folder (a year given) the record is then
// brought to what the folder holds.
void recover_folder(const std::filesystem::path& folder, std::optional<int> year,
                    const Settings& settings, const LogFunc& log_func) {
    for (const std::string& name : leftover_changes(folder)) {
        try {
            // The record follows what the folder holds before the journal, with its note, goes.
            const RecoveryResult result =
                recover_change(folder, name, settings.step_hook, [&](const RecoveryResult& done) {
                    if (year) {
                        apply_record_note(settings, done.note, *year,
                                          done.recovery == Recovery::finished);
                    }
                });
            for (const std::string& item : result.left_alone) {
                log_func(events::LeftAlone{.item = item, .year = year});
            }
            switch (result.recovery) {
                case Recovery::discarded:
                    log_func(events::ChangeDiscarded{.year = year});
                    break;
                case Recovery::undone:
                    log_func(events::ChangeUndone{.year = year});
                    break;
                case Recovery::finished:
                    log_func(events::ChangeFinished{.year = year});
                    break;
            }
        } catch (const std::exception& error) {
            log_func(events::CleanUpFailed{.year = year, .why = error.what()});
        }
    }
}

}  // namespace

std::optional<BatchLock> BatchLock::acquire(const std::filesystem::path& data_dir,
                                            std::chrono::milliseconds wait,
                                            const std::function<void()>& on_wait,
                                            const std::atomic<bool>* cancel) {
    std::error_code error;
    platform::make_folders(data_dir, error);
    const auto path = DataFolder(data_dir).lock();
    std::string error_text;
    auto file = platform::FileLock::open(path, error_text);
    if (!file) {
        throw FileError("cannot open the lock " + platform::utf8_of(path) + ": " + error_text);
    }
    const auto deadline = std::chrono::steady_clock::now() + wait;
    bool waited = false;
    while (!file->try_lock(error_text)) {
        if (!error_text.empty()) {
            throw FileError("cannot lock " + platform::utf8_of(path) + ": " + error_text);
        }
        if (cancel && cancel->load()) {
            throw Cancelled{};
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return std::nullopt;
        }
        if (!waited) {
            waited = true;
            on_wait();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return BatchLock(std::move(*file));
}

std::vector<UnfinishedVersion> unfinished_versions(const locations::Locations& where) {
    std::vector<UnfinishedVersion> found;
    for (int year : where.sketchup_versions) {
        const auto plugins = locations::get_sketchup_plugins_path(where, year);
        std::error_code error;
        const platform::Handle folder = platform::open_folder(plugins, error);
        if (!folder) {
            continue;
        }
        try {
            if (const auto name = unfinished_change(folder)) {
                found.push_back({year, plugins / platform::path_of(*name)});
            }
        } catch (const std::exception&) {
            // A folder that cannot be read is shown as it is.
        }
    }
    return found;
}

void mark_unfinished_versions(nlohmann::ordered_json& versions, const locations::Locations& where) {
    try {
        for (const UnfinishedVersion& unfinished : unfinished_versions(where)) {
            for (auto& version : versions) {
                if (version.value("year", 0) == unfinished.year) {
                    version["unfinished_change"] = platform::utf8_of(unfinished.staging);
                }
            }
        }
    } catch (const std::exception&) {
        // Only a mark: the list stands without it.
    }
}

void recover_leftovers(const Settings& settings, const LogFunc& log_func,
                       const std::vector<int>& years) {
    // Every version, not only the chosen ones: a version left half changed must not wait for a
    // batch that happens to choose it. Only "Repair" may name some.
    for (int year : settings.where.sketchup_versions) {
        if (!years.empty() && std::find(years.begin(), years.end(), year) == years.end()) {
            continue;
        }
        const auto plugins = locations::get_sketchup_plugins_path(settings.where, year);
        if (folder_exists(plugins)) {
            recover_folder(plugins, year, settings, log_func);
        }
    }
    if (folder_exists(settings.where.appdata_kelvora_dir)) {
        recover_folder(settings.where.appdata_kelvora_dir, std::nullopt, settings, log_func);
        remove_stale_own_files(settings.where.appdata_kelvora_dir,
                               {DataFolder::record_name, DataFolder::window_name},
                               settings.process_alive);
        // The manifests of changes that were undone go, once no change is left unfinished (one
        // that a later run finishes still needs its own).
        if (unfinished_versions(settings.where).empty()) {
            sweep_unrecorded_manifests(settings);
        }
    }

    // A temporary folder whose process has ended was left by a run that was killed. One named
    // with this process's own number was made by an earlier process that had the same number
    // (Windows hands a number out again soon, Wine at once): this process makes its temporary
    // folders only while it holds the batch lock, after this point.
    std::error_code error;
    const auto temp =
        settings.temp_root.empty() ? platform::temporary_files_folder(error) : settings.temp_root;
    int removed = 0;
    const platform::Handle folder = error ? platform::Handle() : platform::open_folder(temp, error);
    const std::vector<std::string> names =
        folder ? platform::list_folder(folder, error) : std::vector<std::string>();
    for (const std::string& name : names) {
        const auto maker = temp_dir_maker(name);
        if (!maker ||
            (*maker != platform::current_process_id() && settings.process_alive(*maker))) {
            continue;
        }
        // Only a folder of this user's that the program made: never through a link.
        std::error_code ignored;
        const platform::Handle found =
            platform::open_beneath(folder, name, platform::Access::folder, ignored);
        if (!found || !platform::is_private_folder(found, ignored)) {
            continue;
        }
        try {
            delete_tree(temp / platform::path_of(name));
            ++removed;
        } catch (const std::exception&) {
            // Tried again by the next batch.
        }
    }
    if (removed > 0) {
        log_func(events::TempFoldersRemoved{.count = static_cast<size_t>(removed)});
    }
}

RepairOutcome repair_leftovers(const Settings& settings, const LogFunc& log_func,
                               const std::vector<int>& years) {
    const auto chosen = [&](const std::vector<UnfinishedVersion>& found) {
        std::vector<UnfinishedVersion> kept;
        for (const UnfinishedVersion& version : found) {
            if (years.empty() ||
                std::find(years.begin(), years.end(), version.year) != years.end()) {
                kept.push_back(version);
            }
        }
        return kept;
    };
    RepairOutcome outcome;
    try {
        log_func(events::RepairStarted{});
        const bool unfinished = !chosen(unfinished_versions(settings.where)).empty();
        const auto lock = BatchLock::acquire(
            settings.where.appdata_kelvora_dir, settings.lock_wait,
            [&] { log_func(events::RepairWaiting{}); }, settings.batch.cancel.get());
        if (!lock) {
            log_func(events::GaveUpWaiting{});
            return outcome;
        }
        outcome.locked = true;
        recover_leftovers(settings, log_func, years);
        outcome.left = chosen(unfinished_versions(settings.where));
        for (const UnfinishedVersion& left : outcome.left) {
            log_func(events::StillNeedsAttention{.year = left.year,
                                                 .staging = platform::utf8_of(left.staging)});
        }
        if (outcome.left.empty()) {
            log_func(events::RepairDone{.anything = unfinished});
        }
    } catch (const std::exception& error) {
        log_func(events::RepairFailed{.why = error.what()});
        outcome.left = chosen(unfinished_versions(settings.where));
    }
    return outcome;
}

}  // namespace engine
