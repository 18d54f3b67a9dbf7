#pragma once

#include <string>
#include <variant>
#include <vector>

#include "catalog/catalog.h"
#include "catalog/json.h"
#include "engine/batches/batches.h"

// The page's batch calls, run_installation_from_js(years, ids), run_uninstallation_from_js(years,
// ids) and run_rollback_from_js(years, ids), read into the engine's request.
namespace bridge {

// The years that pass the year filter, in the order sent, repeats included: whole numbers, and
// texts made only of decimal digits of any script. Nothing else is a year (negative numbers,
// fractions, exponents, true, false, null, lists, objects). Throws std::runtime_error when years
// is not a list. Any thread.
std::vector<int> filter_years(const catalog::Json& years);

// The request a page's call makes, or the words of why it is none: "the SketchUp versions sent
// are not a list: ..." or "the tool ids sent are not a list: ...". Any thread.
std::variant<engine::BatchRequest, std::string> batch_request(const catalog::Json& years,
                                                              const catalog::Json& ids);

// Runs the batch a page's call asks for; a call that is not two lists ends as a batch that
// failed at once, with its critical-error line and closing dialog. Never throws.
engine::BatchOutcome run_batch_call(engine::BatchKind kind, const catalog::Json& years,
                                    const catalog::Json& ids, const catalog::Catalog& catalog,
                                    const engine::Settings& settings,
                                    const engine::BatchHost& host);

}  // namespace bridge
