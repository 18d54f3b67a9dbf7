#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "catalog/catalog.h"
#include "engine/settings.h"

// The installation and removal batches, run on a worker thread each. All that they report goes
// through the host: the log lines, then the closing dialog, which every batch asks for exactly
// once. The batch also returns what happened, for callers that act on it.
namespace engine {

// How a batch ended.
enum class BatchEnding {
    no_catalog,      // refused at once: no catalog is held
    critical_error,  // a failure that no step handled stopped it
    busy,            // another batch kept the folders for longer than it would wait
    cancelled,       // stopped at a safe point because it was asked to
    complete,        // every id sent counted as done
    warning,         // it ran to its end with failures
};

// What a batch did: the closing dialog it asked for, and its counts.
struct BatchOutcome {
    BatchEnding ending = BatchEnding::no_catalog;
    std::string title;    // "Installation Complete", ...
    std::string message;  // "Successfully installed 2 tool(s).", ...
    int success_count = 0;
    int total_count = 0;
    // The log file that holds the batch's lines; empty when none could be written.
    std::filesystem::path log_file{};

    bool complete() const { return ending == BatchEnding::complete; }
    bool critical() const { return ending == BatchEnding::critical_error; }
};

// None of the calls may throw: a line or a dialog that cannot be shown is the host's to report.
struct BatchHost {
    LogFunc send_log;
    // Asks the page for the batch's closing dialog, with the outcome's title and message.
    std::function<void(const BatchOutcome& outcome)> reset_gui;
    // Told what the batch is working on, as a JSON object: {"phase", "tool", "id", "index",
    // "count"}, with "received" and "total" (0: not announced) during a download, at most about
    // ten times a second, and {"phase": "done", ..., "ok", "error"} when a tool is done, "error"
    // being its first error line; a tool whose download failed adds "failure": {"stage":
    // "download", "received", "total", and "http_status" when the server refused it}. May be
    // empty.
    std::function<void(const catalog::Json& progress)> update_progress{};
    // When set, the batch stops at its next safe point: a download is aborted, a version's change
    // once begun is made or undone whole, the tool at hand keeps its previous files. May be empty.
    std::shared_ptr<std::atomic<bool>> cancel{};
    // Takes a diagnostic line of the program's own side (a log file that cannot be written).
    // Empty: standard output.
    std::function<void(const std::string& line)> diagnostic{};
};

// The years that pass the year filter, in the order sent, repeats included: whole numbers, and
// texts made only of decimal digits of any script. Throws std::runtime_error when years_js is not
// an array. Any thread.
std::vector<int> filter_years(const catalog::Json& years_js);

// The whole installation batch; the closing dialog has been asked for when it returns. It holds
// the user's batch lock while it changes anything. Never throws.
BatchOutcome run_installation_batch(const catalog::Json& selected_versions_js,
                                    const catalog::Json& selected_tools_js,
                                    const catalog::Catalog& catalog, const Settings& settings,
                                    const BatchHost& host);

// The whole removal batch; the closing dialog has been asked for when it returns. It holds the
// user's batch lock while it changes anything. Never throws.
BatchOutcome run_uninstallation_batch(const catalog::Json& selected_versions_js,
                                      const catalog::Json& selected_tools_js,
                                      const catalog::Catalog& catalog, const Settings& settings,
                                      const BatchHost& host);

}  // namespace engine
