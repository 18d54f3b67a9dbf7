#pragma once

#include <vector>

#include "catalog/tool.h"
#include "engine/config/settings.h"
#include "engine/words/events.h"

namespace engine {

// Installs or updates one tool in the Plugins folder of every chosen year: one download and one
// extraction into a temporary folder, then for each version with a Plugins folder one change made
// all or nothing (the old items the "plugins" names give, and those a new item replaces, moved
// aside; the new items staged and put in place by renames under a journal). The lines of the
// delete pass and of the copy pass follow, from what each version's change did. Returns true when
// the tool is in place in every chosen version that has a Plugins folder; false when "rbz_file" is
// missing, on an HTTP status failure, on any failure of the download or the extraction, and when
// a version keeps its previous files. Throws Cancelled when the batch is cancelled (every version
// keeps what it had), and std::runtime_error, before writing or fetching anything, for an entry
// without "name" or "version" or with an "rbz_file" that is not text. Worker threads.
bool install_single_tool(const catalog::Tool& tool, const std::vector<int>& selected_versions,
                         const LogFunc& log_func, const Settings& settings);

}  // namespace engine
