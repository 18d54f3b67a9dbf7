#pragma once

#include <filesystem>
#include <string_view>

#include "catalog/tool.h"
#include "engine/config/settings.h"
#include "engine/words/events.h"

// The shared data package of an installation batch. Worker threads.
namespace engine {

inline constexpr std::string_view MATERIALS_ONLINE_DATA_ZIP = "kelvora_materials_online.zip";
inline constexpr std::string_view MATERIALS_ONLINE_DATA_FOLDER = "kelvora_materials_online";

// Whether a chosen tool found among the tools declares a non-empty "data_docs" list; stops at the
// first one. Throws std::runtime_error for a found entry without a "cleanup" object met before.
bool needs_data_docs_update(const std::vector<catalog::ToolId>& ids,
                            const catalog::ToolList& tools);

// Downloads the package into a new temporary folder, recorded in temp_data_dir at once, and
// replaces the installed data folder with the package's: the new one is copied beside it first
// and put in its place by renames only when the copy is whole, so that on any failure the old one
// stays as it was. Reports every outcome in its lines and returns whether the new data folder is
// in place; only a failure to create the temporary folder escapes (as FileError).
bool _install_data_package(const LogFunc& log_func, std::filesystem::path& temp_data_dir,
                           const Settings& settings);

// Deletes the package's temporary folder with its line. Never throws.
void _remove_data_temp_dir(const LogFunc& log_func, const std::filesystem::path& temp_data_dir);

}  // namespace engine
