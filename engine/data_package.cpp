/*
 * Decides whether the selected tools call for the shared data documents, and replaces the
 * installed data folder with a newly downloaded one. The package is unpacked into a temporary
 * folder and its data folder looked for before the installed one is touched. The temporary path
 * goes back to the caller, since deleting it is a separate call that has to come after the copy.
 */
#include "engine/data_package.h"

#include "catalog/cleanup_names.h"
#include "engine/archive.h"
#include "engine/cleanup_pass.h"
#include "engine/file_ops.h"

namespace engine {

bool needs_data_docs_update(const catalog::Json& selected_tools_js, const catalog::ToolsMap& map) {
    // An id that the map does not know is passed over, and the first tool with a non-empty
    // "data_docs" list settles the answer.
    for (const catalog::Json& id : selected_tools_js) {
        if (const catalog::Json* entry = map.find(id)) {
            if (!catalog::cleanup_list(*entry, "data_docs").empty()) {
                return true;
            }
        }
    }
    return false;
}

void _install_data_package(const LogFunc& log_func, std::filesystem::path& temp_data_dir,
                           const Settings& settings) {
    const std::string folder(MATERIALS_ONLINE_DATA_FOLDER);
    log_func("\n--- Starting Data Documents Installation ---", LogType::info);
    // Stored in the caller's variable before the download starts, so the caller can delete the
    // folder even after one of the early returns below.
    temp_data_dir = make_temp_dir(settings.temp_root, "kelvora-data");
    if (!_download_and_extract_data_zip(std::string(MATERIALS_ONLINE_DATA_ZIP), temp_data_dir,
                                        log_func, settings)) {
        log_func("\u274c SKIPPING: Data file download or extraction failed.", LogType::error);
        return;
    }
    const auto source = temp_data_dir / folder;
    const auto destination = settings.where.appdata_kelvora_dir / folder;
    // A package without the folder must not cost the user the data installed now.
    if (!folder_exists(source)) {
        log_func("\u274c ERROR: Extracted data folder '" + folder + "' not found in ZIP.",
                 LogType::error);
        return;
    }

    log_func("\u27a1\ufe0f Step 1: Deleting old data folder: " + folder, LogType::info);
    // anything_at also sees a file or a broken link at the destination, so "not found" is logged
    // only when the look finds nothing there.
    if (anything_at(destination)) {
        delete_tree_and_log(destination, log_func, "- Successfully deleted old data folder.",
                            LogType::info, "\u274c ERROR deleting old data folder: ");
    } else {
        log_func("- Old data folder not found, continuing.", LogType::info);
    }

    log_func("\u27a1\ufe0f Step 2: Copying new data folder from TEMP:", LogType::info);
    try {
        // copy_tree creates the destination folder itself but opens its parent, which therefore
        // has to exist first, as it may not on a new installation.
        std::filesystem::create_directories(settings.where.appdata_kelvora_dir);
        copy_tree(source, destination);
        log_func("\u2705 Successfully copied '" + folder + "' to AppData/Roaming.",
                 LogType::success);
    } catch (const std::exception& error) {
        log_func(std::string("\u274c DATA COPY ERROR for data folder: ") + error.what(),
                 LogType::error);
    }
}

void _remove_data_temp_dir(const LogFunc& log_func, const std::filesystem::path& temp_data_dir) {
    // A failed deletion is only logged, so cleaning up does not throw over the result of the
    // installation.
    delete_tree_and_log(temp_data_dir, log_func,
                        "\u2611\ufe0f Data temporary directory cleaned up.", LogType::info,
                        "\u274c Failed to delete data temporary directory: ");
}

}  // namespace engine
