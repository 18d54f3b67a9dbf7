#pragma once

#include "catalog/json.h"
#include "engine/batches/batches.h"

namespace bridge {

// The words of an ending, as the page's progress message and the command line's summary give it:
// "no_catalog", "critical_error", "busy", "cancelled", "complete", "warning".
const char* ending_text(engine::BatchEnding ending);

// A progress report as the argument of the page's update_progress:
//   {"phase": "install" | "remove" | "rollback" | "data", "tool", "id", "index", "count"}
//   {"phase": "download", ..., "received", "total" (0: not announced)}
//   {"phase": "retry", ..., "received", "total", "attempt", "attempts", "wait_ms"}
//   {"phase": "done", ..., "ok", "error" (the tool's first error line),
//    "failure" (only after a failed download: {"stage": "download", "received", "total",
//    "http_status" when the server refused it}; {"stage": "signature", ...} when it was not the
//    file the maker signed)}
//   {"phase": "end", ..., "count" (the ids sent), "ending", "succeeded" (the tools done),
//    "nothing" (a removal's tools that were not there)}, just before the closing dialog
catalog::Json progress_json(const engine::Progress& progress);

}  // namespace bridge
