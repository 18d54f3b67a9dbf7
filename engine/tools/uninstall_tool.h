#pragma once

#include <vector>

#include "catalog/tool.h"
#include "engine/config/settings.h"
#include "engine/words/events.h"

namespace engine {

// Removes one tool: its "plugins" names from each chosen Plugins folder and its "data_docs" names
// from the per-user data folder, reporting every step, with one line for each chosen version
// that holds nothing of it. Goes on past every problem; returns false when something named could
// not be removed. Sets *nothing_there (when given) when no chosen version, nor the data folder,
// held anything of the tool: there was nothing to do. Throws std::runtime_error for an entry
// without "name" or "cleanup", which the removal batch reports as an unexpected failure. Worker
// threads.
bool _uninstall_plugin_and_data_logic(const catalog::Tool& tool,
                                      const std::vector<int>& selected_versions,
                                      const LogFunc& log_func, const Settings& settings,
                                      bool* nothing_there = nullptr);

}  // namespace engine
