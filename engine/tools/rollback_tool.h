#pragma once

#include <vector>

#include "catalog/tool.h"
#include "engine/config/settings.h"
#include "engine/words/events.h"

namespace engine {

// Puts back the version of the tool that an update kept, in the Plugins folder of every chosen
// year: one change of each folder made all or nothing, as an installation's (the current items
// and the kept version moved aside, the kept items put back by renames under a journal), with no
// download and no catalog. The items that were current become the kept version in turn, and the
// record names the version put back, held from the one it replaced. Returns true when every chosen
// version that has a Plugins folder was rolled back; false when one keeps no version, or keeps
// its files. Worker threads, under the batch lock.
bool rollback_tool(const catalog::Tool& tool, const std::vector<int>& selected_versions,
                   const LogFunc& log_func, const Settings& settings);

}  // namespace engine
