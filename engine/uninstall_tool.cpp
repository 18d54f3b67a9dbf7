/*
 * Uninstalls one tool in two stages, logging as it goes. Plugin names from the tool's JSON entry
 * go to the shared pass with the chosen versions; data names are then checked, joined to the data
 * folder and deleted one by one. The chosen versions play no part in that second stage.
 */
#include "engine/uninstall_tool.h"

#include "catalog/cleanup_names.h"
#include "engine/cleanup_pass.h"
#include "engine/file_ops.h"

namespace engine {

bool _uninstall_plugin_and_data_logic(const catalog::Json& tool_data,
                                      const std::vector<int>& selected_versions,
                                      const LogFunc& log_func, const Settings& settings) {
    auto name = tool_data.find("name");
    if (name == tool_data.end()) {
        throw std::runtime_error("the tool entry has no \"name\": " + tool_data.dump());
    }
    log_func("\n--- Uninstalling " + catalog::display_text(*name) + " ---", LogType::info);
    // Both lists are read before the first deletion, so an exception from either call leaves the
    // disk untouched.
    const auto plugins_to_delete = catalog::cleanup_list(tool_data, "plugins");
    const auto data_docs_to_delete = catalog::cleanup_list(tool_data, "data_docs");

    log_func("\u27a1\ufe0f Deleting Plugins...", LogType::info);
    if (plugins_to_delete.empty()) {
        log_func("- No Plugin files specified for deletion.", LogType::info);
    }
    delete_plugins_pass(
        plugins_to_delete, selected_versions, log_func, settings,
        {"- Deleted directory (", "- Deleted file (", "- File/Directory not found ("});

    log_func("\u27a1\ufe0f Deleting Documents Data (if specified)...", LogType::info);
    for (const catalog::Json& entry : data_docs_to_delete) {
        const std::string folder = catalog::display_text(entry);
        // Must precede the join: a name that fails here is logged and never becomes a path to
        // delete.
        if (!catalog::is_valid_cleanup_name(entry)) {
            log_func("\u274c ERROR: Refusing unsafe cleanup name (AppData) " + folder +
                         ": it must be a relative path inside the data folder.",
                     LogType::error);
            continue;
        }
        const auto path = catalog::join_cleanup_name(settings.where.appdata_kelvora_dir, folder);
        // A name listed twice ends here the second time, once its first deletion has succeeded.
        if (!anything_at(path)) {
            log_func("- AppData Data Folder not found: " + folder, LogType::info);
            continue;
        }
        delete_tree_and_log(path, log_func, "\u2705 Deleted AppData Data Folder: " + folder,
                            LogType::success, "\u274c DELETE ERROR APPDATA " + folder + ": ");
    }
    return true;
}

}  // namespace engine
