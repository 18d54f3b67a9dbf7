#pragma once

#include <vector>

#include "catalog/json.h"
#include "engine/state/installed_state.h"

namespace bridge {

// What is installed where (engine::installed_tools) as the page's get_installed_tools and
// kelvora-tools' --json receive it:
//   [{"id": ..., "name": ..., "version": catalog version or null, "in_catalog": true (false for a
//     tool the catalog does not list, null when no catalog is held), "removable": true,
//     "installed": [{"year": 2024, "state": "installed" | "partial", "version": "1.1" | null,
//                    "previous": {"version": "1.0", "kept": "2026-12-17T10:20:00Z",
//                                 "bytes": 1234} (only where a version is kept),
//                    "held_from": "1.2" (only while a rollback holds the tool back from it),
//                    "changed": [{"kind": "modified" | "missing" | "added" | "not_a_file",
//                                 "path": "tool/a.rb"}] (only where files differ from what was
//                                 put in place, by what is there and their sizes)}],
//     "update_years": [2024]}]
// Any thread.
catalog::Json installed_json(const std::vector<engine::InstalledTool>& listing);

// The state of a tool in one version as {"state", "version"}, the state being "installed",
// "partial" or "absent" (tool may be nullptr).
catalog::Json state_json(const engine::InstalledTool* tool, int year);

// How files differ from their manifest: [{"kind", "path"}].
catalog::Json differences_json(const std::vector<engine::FileDifference>& differences);

// What verify found: [{"id", "name", "year", "state": "intact" | "changed" | "not_verified",
// "differences": [...]}].
catalog::Json integrity_json(const std::vector<engine::Integrity>& found);

// The words of a difference's kind, as the JSON has them: "modified", "missing", ...
const char* difference_name(engine::FileDifference::Kind kind);

}  // namespace bridge
