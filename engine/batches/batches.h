#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "catalog/catalog.h"
#include "engine/config/settings.h"
#include "engine/words/events.h"

// The installation, removal and rollback batches, run on a worker thread each. All that they report
// goes through the host: the log lines, then the closing dialog, which every batch asks for exactly
// once. The batch also returns what happened, for callers that act on it.
namespace engine {

// How a batch ended.
// What a batch did: the closing dialog it asked for, and its counts.
struct BatchOutcome {
    BatchKind kind = BatchKind::installation;
    BatchEnding ending = BatchEnding::no_catalog;
    int success_count = 0;
    int total_count = 0;
    int nothing_count = 0;  // a removal's tools that were not there: neither done nor failed
    // The log file that holds the batch's lines; empty when none could be written.
    std::filesystem::path log_file{};

    bool complete() const { return ending == BatchEnding::complete; }
    bool critical() const { return ending == BatchEnding::critical_error; }
    // The closing dialog's event; engine::english_closing words it.
    events::BatchEnded ended() const {
        return {.kind = kind,
                .ending = ending,
                .succeeded = success_count,
                .total = total_count,
                .nothing = nothing_count};
    }
};

// What a batch is doing, as its progress reports say.
enum class Phase {
    install,   // a tool's installation begins
    remove,    // a tool's removal begins
    rollback,  // a tool's rollback begins
    data,      // the shared data package
    download,  // a download's bytes
    retry,     // the download is tried again after wait_ms (attempt of attempts in all)
    done,      // a tool's result
    end,       // how the batch ended, just before the closing dialog
};

// How a tool's download failed: how far it came, and the status the server refused it with.
struct DownloadFailure {
    uint64_t received = 0;
    uint64_t total = 0;          // 0: not announced
    long http_status = 0;        // 0: no refusal, the transfer failed
    bool not_as_signed = false;  // it came whole, but not as the maker signed it
};

// What a batch tells the page besides its lines: the tool at hand, a download's bytes, each
// tool's result, and how the batch ended. The page receives it as JSON
// (app/shared/progress_json.h).
struct Progress {
    Phase phase = Phase::install;
    catalog::Json tool{};  // the tool's "name"; null for the data package and at the end
    catalog::ToolId id{};
    int index = 0;          // the tool's place among the ids sent, from 1; 0 between tools
    int count = 0;          // how many ids were sent
    uint64_t received = 0;  // download, retry
    uint64_t total = 0;     // download, retry; 0: not announced
    int attempt = 0;        // retry
    int attempts = 0;
    int64_t wait_ms = 0;
    bool ok = false;                             // done
    std::string error{};                         // done: the tool's first error line
    std::optional<DownloadFailure> failure{};    // done: only after a failed download
    BatchEnding ending = BatchEnding::complete;  // end, with count: the ids sent,
    int succeeded = 0;                           // the tools done,
    int nothing = 0;                             // and those a removal found nothing of
};

// None of the calls may throw: a line or a dialog that cannot be shown is the host's to report.
struct BatchHost {
    LogFunc send_log;
    // Asks the page for the batch's closing dialog, with the outcome's title and message.
    std::function<void(const BatchOutcome& outcome)> reset_gui;
    // Told what the batch is working on (a download at most about ten times a second), each
    // tool's result, and how the batch ended. May be empty.
    std::function<void(const Progress& progress)> update_progress{};
    // When set, the batch stops at its next safe point: a download is aborted, a version's change
    // once begun is made or undone whole, the tool at hand keeps its previous files. May be empty.
    std::shared_ptr<std::atomic<bool>> cancel{};
    // Takes a diagnostic line of the program's own side (a log file that cannot be written).
    // Empty: standard output.
    std::function<void(const std::string& line)> diagnostic{};
};

// What a batch is asked to do: the tools, in the order to act on them, in the SketchUp versions
// chosen (in the order chosen, repeats included; a year without a Plugins folder is skipped with
// its line). The page's call is read into one in app/; the command line builds its own.
struct BatchRequest {
    std::vector<int> years;
    std::vector<catalog::ToolId> tools;
};

// The kinds of batch.

// Ends a batch that failed before it could start (a request that cannot be read, no thread for
// it): its critical-error line, also in the day's log file, and its closing dialog, as a batch
// that failed at once gives. Never throws.
BatchOutcome fail_batch_at_once(BatchKind kind, const std::string& error, const Settings& settings,
                                const BatchHost& host);

// The whole installation batch; the closing dialog has been asked for when it returns. It holds
// the user's batch lock while it changes anything. Never throws.
BatchOutcome run_installation_batch(const BatchRequest& request, const catalog::Catalog& catalog,
                                    const Settings& settings, const BatchHost& host);

// The whole removal batch; the closing dialog has been asked for when it returns. It holds the
// user's batch lock while it changes anything. Never throws.
BatchOutcome run_uninstallation_batch(const BatchRequest& request, const catalog::Catalog& catalog,
                                      const Settings& settings, const BatchHost& host);

// The whole rollback batch: each tool's kept version put back in the chosen versions, with no
// download, for a tool the catalog lists or the record knows. The closing dialog has been asked
// for when it returns. It holds the user's batch lock while it changes anything. Never throws.
BatchOutcome run_rollback_batch(const BatchRequest& request, const catalog::Catalog& catalog,
                                const Settings& settings, const BatchHost& host);

// Runs the batch of that kind.
BatchOutcome run_batch_of(BatchKind kind, const BatchRequest& request,
                          const catalog::Catalog& catalog, const Settings& settings,
                          const BatchHost& host);

}  // namespace engine
