/*
 * Deletes the items a tool names from the Plugins folder of each chosen SketchUp version, and
 * deletes single folder trees with a logged outcome. A name passes a validity test, is joined to
 * the Plugins folder, and is then handled by what lies at that path: a folder, something else, or
 * nothing. Failed deletions become error lines, so the pass goes on with the next name or year.
 */
#include "engine/cleanup_pass.h"

#include "catalog/cleanup_names.h"
#include "engine/file_ops.h"
#include "locations/locations.h"

namespace engine {

void delete_tree_and_log(const std::filesystem::path& folder, const LogFunc& log_func,
                         const std::string& done_line, LogType done_type,
                         const std::string& failure_prefix) {
    // The done line is written only once delete_tree has returned; a throw from it leads to the
    // error line instead.
    try {
        delete_tree(folder);
        log_func(done_line, done_type);
    } catch (const std::exception& error) {
        log_func(failure_prefix + error.what(), LogType::error);
    }
}

void delete_plugins_pass(const std::vector<catalog::Json>& names,
                         const std::vector<int>& selected_versions, const LogFunc& log_func,
                         const Settings& settings, const DeletePassTexts& texts) {
    for (int year : selected_versions) {
        const std::string y = std::to_string(year);
        const auto plugins = locations::get_sketchup_plugins_path(settings.where, year);
        if (!folder_exists(plugins)) {
            log_func("\u274c Warning: SketchUp Plugins directory for " + y +
                         " does not exist. Skipping.",
                     LogType::error);
            continue;
        }
        for (const catalog::Json& name : names) {
            const std::string item = catalog::display_text(name);
            // Tested before the join, so a refused name never becomes a path and nothing on disk
            // is touched for it.
            if (!catalog::is_valid_cleanup_name(name)) {
                log_func("\u274c ERROR: Refusing unsafe cleanup name (" + y + ") " + item +
                             ": it must be a relative path inside the Plugins folder.",
                         LogType::error);
                continue;
            }
            const auto path = catalog::join_cleanup_name(plugins, item);
            try {
                // The test follows a link, so a link to a folder reaches delete_tree, which
                // refuses it.
                if (std::filesystem::is_directory(path)) {
                    delete_tree(path);
                    // For the year 2024 and the item "old", a deleted_folder text of "- Deleted
                    // old directory (" gives "- Deleted old directory (2024): old".
                    log_func(texts.deleted_folder + y + "): " + item, LogType::info);
                } else if (anything_at(path)) {
                    // Reached by files and by links that lead to no folder, broken ones included,
                    // because anything_at looks at the link itself. A link is removed here, not
                    // its target.
                    std::filesystem::remove(path);
                    log_func(texts.deleted_file + y + "): " + item, LogType::info);
                } else if (texts.not_found) {
                    log_func(texts.not_found + y + "): " + item, LogType::info);
                }
            } catch (const std::filesystem::filesystem_error& error) {
                // Caught ahead of its base std::exception: what() may add paths to the message,
                // while the code's message is the system's words alone.
                log_func("\u274c DELETE ERROR (" + y + ") " + item + ": " + error.code().message(),
                         LogType::error);
            } catch (const std::exception& error) {
                log_func("\u274c DELETE ERROR (" + y + ") " + item + ": " + error.what(),
                         LogType::error);
            }
        }
    }
}

}  // namespace engine
