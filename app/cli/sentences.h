#pragma once

#include <string>
#include <vector>

#include "catalog/json.h"
#include "engine/batches/batches.h"
#include "engine/state/installed_state.h"

// What a batch did, for a person (the plain sentence of a failed tool) and for a script (each
// tool's summary), read from the installed state before and after it.
namespace cli {

// The versions a batch was asked for, each once, in the order asked.
std::vector<int> chosen_years(const engine::BatchRequest& request);

// For scripts: each tool asked for, in each version asked for, before the batch and after it,
// and what became of it there ("installed", "updated", "reinstalled", "removed",
// "nothing_to_do", "failed").
catalog::Json tool_summaries(const std::vector<engine::InstalledTool>& before,
                             const std::vector<engine::InstalledTool>& after,
                             const engine::BatchRequest& request, engine::BatchKind kind);

// "SketchUp 2024", "SketchUp 2024 and 2025", "SketchUp 2024, 2025 and 2026".
std::string years_text(const std::vector<int>& years);

// A failed tool as a value: why, and what each version of the batch holds now.
engine::events::FailedTool failed_tool(const engine::Progress& result,
                                       const std::vector<engine::InstalledTool>& after,
                                       const std::vector<int>& years, engine::BatchKind kind);

// A failed tool in the window's plain words: what happened, then what each version of the batch
// holds now ("The download of T broke off after 1.2 MB; SketchUp 2024 keeps version 1.").
std::string failure_sentence(const engine::Progress& result,
                             const std::vector<engine::InstalledTool>& after,
                             const std::vector<int>& years, engine::BatchKind kind);

}  // namespace cli
