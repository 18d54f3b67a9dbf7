#pragma once

#include <functional>
#include <string>
#include <vector>

#include "catalog/catalog.h"
#include "engine/settings.h"

// The installation and removal batches, run on a worker thread each. All that they report goes
// through the host's two calls.
namespace engine {

struct BatchHost {
    LogFunc send_log;
    // Asks the page for the batch's closing dialog.
    std::function<void(const std::string& title, const std::string& message)> reset_gui;
};

// The years that pass the year filter, in the order sent, repeats included: whole numbers, and
// texts made only of decimal digits of any script. Throws std::runtime_error when years_js is not
// an array. Any thread.
std::vector<int> filter_years(const catalog::Json& years_js);

// How an id is written in the not-found line: a text as it stands, anything else as its compact
// JSON text.
std::string id_text(const catalog::Json& id);

// The whole installation batch, ending with exactly one closing dialog. Never throws.
void run_installation_batch(const catalog::Json& selected_versions_js,
                            const catalog::Json& selected_tools_js, const catalog::Catalog& catalog,
                            const Settings& settings, const BatchHost& host);

// The whole removal batch, ending with exactly one closing dialog. Never throws.
void run_uninstallation_batch(const catalog::Json& selected_versions_js,
                              const catalog::Json& selected_tools_js,
                              const catalog::Catalog& catalog, const Settings& settings,
                              const BatchHost& host);

}  // namespace engine
