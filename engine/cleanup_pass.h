#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "catalog/json.h"
#include "engine/settings.h"

namespace engine {

// The texts of a pass that deletes a tool's "plugins" names from each chosen Plugins folder. The
// installation and the removal share the pass and differ only in these words.
struct DeletePassTexts {
    const char* deleted_folder;  // "- Deleted old directory (" ...
    const char* deleted_file;    // "- Deleted old file (" ...
    const char* not_found;       // nullptr: nothing is written for a name that names nothing
};

// For each year in order: a warning when its Plugins folder does not exist, otherwise each name
// deleted (a folder as a tree, never through a link) with its line, or its error line.
void delete_plugins_pass(const std::vector<catalog::Json>& names,
                         const std::vector<int>& selected_versions, const LogFunc& log_func,
                         const Settings& settings, const DeletePassTexts& texts);

// Deletes a folder tree and writes done_line (of done_type), or failure_prefix followed by the
// failure's own words (type "error"). Never throws.
void delete_tree_and_log(const std::filesystem::path& folder, const LogFunc& log_func,
                         const std::string& done_line, LogType done_type,
                         const std::string& failure_prefix);

}  // namespace engine
