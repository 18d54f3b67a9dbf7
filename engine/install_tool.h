#pragma once

#include <vector>

#include "catalog/json.h"
#include "engine/settings.h"

namespace engine {

// Installs or updates one tool in the Plugins folder of every chosen year: one download and one
// extraction, the old items deleted everywhere, then the new ones copied everywhere. Reports
// every step through log_func. Returns false when "rbz_file" is missing, on an HTTP status
// failure, and on any failure of the download, the extraction or the entry's "cleanup". Throws
// std::runtime_error, before writing or fetching anything, for an entry without "name" or
// "version" or with an "rbz_file" that is not text. Worker threads.
bool install_single_tool(const catalog::Json& tool_data, const std::vector<int>& selected_versions,
                         const LogFunc& log_func, const Settings& settings);

}  // namespace engine
