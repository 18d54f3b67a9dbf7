/*
 * Swaps the installed data folder for one from a downloaded package, through a single Transaction
 * on the directory that holds it. The package is unpacked into a temporary folder, its content is
 * staged beside the old folder, and the commit then exchanges the two by renames. Failures are
 * collected as text while the change runs and turned into log events once it is over. The
 * temporary folder outlives the install call, so its removal is a separate, later call.
 */
#include "engine/tools/data_package.h"

#include <memory>
#include <optional>

#include "catalog/cleanup_names.h"
#include "engine/change/folder_change.h"
#include "engine/change/transaction.h"
#include "engine/cleanup/cleanup_pass.h"
#include "engine/fetch/archive.h"
#include "engine/files/beneath.h"
#include "engine/files/file_ops.h"
#include "engine/words/english.h"
#include "platform/paths.h"
#include "platform/utf8_path.h"

namespace engine {

bool needs_data_docs_update(const std::vector<catalog::ToolId>& ids,
                            const catalog::ToolList& tools) {
    for (const catalog::ToolId& id : ids) {
        // An id that the list does not hold is passed over, so unknown ids alone give false.
        if (const catalog::Tool* tool = tools.find(id)) {
            if (!tool->data_docs().empty()) {
                return true;
            }
        }
    }
    return false;
}

bool _install_data_package(const LogFunc& log_func, std::filesystem::path& temp_data_dir,
                           const Settings& settings) {
    const std::string folder(MATERIALS_ONLINE_DATA_FOLDER);
    log_func(events::DataStarted{});
    temp_data_dir = make_temp_dir(settings.temp_root, TempKind::data);
    if (!_download_and_extract_data_zip(std::string(MATERIALS_ONLINE_DATA_ZIP), temp_data_dir,
                                        log_func, settings)) {
        log_func(events::DataSkipped{});
        return false;
    }
    const auto source = temp_data_dir / platform::path_of(folder);
    // A package without the folder must not cost the user the data installed now.
    if (!folder_exists(source)) {
        log_func(events::DataFolderMissing{.folder = folder});
        return false;
    }

    log_func(events::DataDeleting{.folder = folder});
    const auto& data_dir = settings.where.appdata_kelvora_dir;
    // Set only when an old folder is moved aside; delete_aside needs this place after the commit.
    std::optional<size_t> old_place;
    // The first holds why the old folder could not make way, the second why the new one could not
    // come in. Success requires both to stay empty.
    std::string step1_failure, step2_failure;
    std::unique_ptr<Transaction> change;
    try {
        platform::make_folders(data_dir);
        change = std::make_unique<Transaction>(data_dir, settings.step_hook, folder);
    } catch (const std::exception& error) {
        step2_failure = error.what();
    }
    if (change) {
        change->prepare(folder, [&](FolderChange& folder_change) {
            // The old folder is checked before anything is copied: it goes only as a whole.
            const NameInFolder old =
                look_at(folder_change.base(), {.item = folder, .components = {folder}},
                        /*must_be_folder=*/true);
            if (old.state == NameInFolder::State::blocked) {
                step1_failure = old.why;
                // Leaves only the lambda; the text set above is what keeps the commit from
                // running.
                return;
            }
            if (old.state == NameInFolder::State::removable) {
                try {
                    old_place = folder_change.move_aside({folder});
                } catch (const FileError& error) {
                    step1_failure = error.what();
                    return;
                }
            }
            folder_change.put_in_place(folder);
            // The plan is written once both moves are in it, the old folder going and the new one
            // coming.
            folder_change.write_plan();
            // The old folder still takes up its space here, so replacing 300 MB with 320 MB needs
            // room for all 320, not for 20.
            const TreeSize size = tree_size(source);
            require_space(data_dir, size.bytes, size.items);
            folder_change.stage(source, folder, settings.batch.cancel.get());
            check_cancel(settings);  // the last safe point before the renames
        });
        if (step1_failure.empty()) {
            change->commit();
        }
        if (const auto& failure = change->failure()) {
            (failure->moving_aside ? step1_failure : step2_failure) = failure->why;
        }
    }
    if (!step1_failure.empty() || !step2_failure.empty()) {
        if (!step1_failure.empty()) {
            log_func(events::DataDeleteFailed{.why = step1_failure});
        }
        // Logged even after a failed delete, so the lines read as a delete pass followed by a copy
        // pass.
        log_func(events::DataCopying{});
        if (!step2_failure.empty()) {
            log_func(events::DataCopyFailed{.why = step2_failure});
        }
        log_func(events::DataKept{});
        return false;
    }
    if (old_place) {
        if (const auto error = change->delete_aside(*old_place, folder)) {
            // The new folder is already in place, so this is reported but the result stays true.
            log_func(events::DataDeleteFailed{.why = *error});
        } else {
            log_func(events::DataOldDeleted{});
        }
    } else {
        log_func(events::DataOldMissing{});
    }
    // A staging folder left is marked done: the next run deletes what is left, and says so.
    change->finish();
    log_func(events::DataCopying{});
    log_func(events::DataCopied{.folder = folder});
    return true;
}

void _remove_data_temp_dir(const LogFunc& log_func, const std::filesystem::path& temp_data_dir) {
    delete_temp_and_log(temp_data_dir, log_func, true);
}

}  // namespace engine
