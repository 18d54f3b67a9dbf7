#pragma once

#include <vector>

#include "catalog/json.h"
#include "engine/settings.h"

// What is installed where. The disk is the truth: a tool is installed in a version when all of
// its "plugins" names are there, partly installed when some are. The one thing the disk cannot
// tell, the installed version, comes from a small record the program keeps in the per-user data
// folder (installed.json): written when a version's change is made, updated on removal, always by
// writing beside it and renaming over it. A record that is missing or broken never stops
// anything: it counts as empty, and the next batch writes it anew.
namespace engine {

// Notes that the tool is now installed in these years, at its catalog version. Never throws: the
// record is only a cache of what the disk holds. Worker threads, under the batch lock.
void record_installed(const Settings& settings, const catalog::Json& tool_data,
                      const std::vector<int>& years);

// Notes that the tool is no longer installed in these years. Never throws. Worker threads, under
// the batch lock.
void record_removed(const Settings& settings, const catalog::Json& tool_data,
                    const std::vector<int>& years);

// For each tool of the catalog (or, without one, each tool the record knows) the supported
// versions where it is installed or partly installed, with the installed version when known:
//   [{"id": ..., "name": ..., "version": catalog version or null, "in_catalog": true,
//     "installed": [{"year": 2024, "state": "installed" | "partial", "version": "1.1" | null}]}]
// A tool without "plugins" names is taken from the record alone. Never throws for what the disk or
// the record holds. Any thread.
catalog::Json installed_tools(const catalog::Json& all_tools_data, const Settings& settings);

}  // namespace engine
