#include "engine/batches/batches.h"
#include "platform/utf8_path.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

#include "catalog/cleanup_names.h"
#include "engine/batches/batch_guard.h"
#include "engine/batches/log_file.h"
#include "engine/fetch/archive.h"
#include "engine/files/file_ops.h"
#include "engine/state/installed_state.h"
#include "engine/tools/data_package.h"
#include "engine/tools/install_tool.h"
#include "engine/tools/rollback_tool.h"
#include "engine/tools/uninstall_tool.h"
#include "engine/words/english.h"

namespace engine {

namespace {

using catalog::Json;

// A kind of batch and the phase its progress reports for each tool.
struct Words {
    BatchKind kind;
    Phase phase;
};

// Each kind, in the order of BatchKind.
constexpr std::array<Words, 3> kinds = {Words{BatchKind::installation, Phase::install},
                                        Words{BatchKind::removal, Phase::remove},
                                        Words{BatchKind::rollback, Phase::rollback}};

const Words& words_of(BatchKind kind) {
    return kinds.at(static_cast<size_t>(kind));
}

// What a batch tells the page besides its lines: the tool at hand, the download's bytes (at most
// about ten times a second), and each tool's result with its first error line.
class Tracker {
  public:
    Tracker(const BatchHost& host, const Words& words, int count)
        : host_(host), words_(words), count_(count) {}

    // The log sink for the tools' own work: it notes each tool's first error line.
    LogFunc sink() {
        return [this](const Event& event) {
            if (first_error_.empty()) {
                if (const Line line = english(event); line.type == LogType::error) {
                    first_error_ = line.text;
                }
            }
            host_.send_log(event);
        };
    }

    void start(const catalog::Tool& tool, int index) {
        tool_ = &tool;
        index_ = index;
        in_progress_ = true;
        first_error_.clear();
        failure_.reset();
        received_ = total_ = 0;
        sent_.reset();
        send(report(words_.phase));
    }

    void data_package() {
        tool_ = nullptr;
        index_ = 0;
        sent_.reset();
        send(report(Phase::data));
    }

    // The download's progress, passed on at most about ten times a second, and at its end; the
    // same bytes only once (a download that stalls is reported again until its last bytes are),
    // so that the wait before a retry stays in sight until new bytes come.
    void download(uint64_t received, uint64_t total) {
        received_ = received;
        total_ = total;
        const auto now = std::chrono::steady_clock::now();
        if ((now - last_ < std::chrono::milliseconds(100) && received != total) ||
            sent_ == std::pair(received, total)) {
            return;
        }
        last_ = now;
        sent_ = std::pair(received, total);
        Progress progress = report(Phase::download);
        progress.received = received;
        progress.total = total;
        send(progress);
    }

    // The download is about to be tried again.
    void retrying(const http::DownloadNote& note) {
        // The bytes in hand are the retry's to show until more come.
        sent_ = std::pair(note.received, note.total);
        Progress progress = report(Phase::retry);
        progress.received = note.received;
        progress.total = note.total;
        progress.attempt = note.attempt;
        progress.attempts = note.attempts;
        progress.wait_ms = note.wait.count();
        send(progress);
    }

    // The tool's download failed: the page says so in words, with how far it came.
    void download_failed(long http_status) {
        failure_ = DownloadFailure{received_, total_, http_status};
    }
    void download_not_as_signed() { failure_ = DownloadFailure{received_, total_, 0, true}; }

    void done(bool ok) {
        in_progress_ = false;
        Progress progress = report(Phase::done);
        progress.ok = ok;
        if (!ok) {
            progress.error = first_error_;
            progress.failure = failure_;
        }
        send(progress);
    }

    // The id of the tool last started.
    catalog::ToolId id() const { return tool_ ? tool_->id() : catalog::ToolId(); }

    // The name of the tool being worked on, or nothing between tools.
    std::optional<std::string> in_progress() const {
        if (!in_progress_ || !tool_) {
            return std::nullopt;
        }
        return tool_->name_or_unnamed();
    }

  private:
    Progress report(Phase phase) const {
        return {.phase = phase,
                .tool = tool_ ? tool_->name_value() : Json(),
                .id = tool_ ? tool_->id() : catalog::ToolId(),
                .index = index_,
                .count = count_};
    }

    void send(const Progress& progress) const {
        if (host_.update_progress) {
            host_.update_progress(progress);
        }
    }

    const BatchHost& host_;
    const Words& words_;
    int count_;
    const catalog::Tool* tool_ = nullptr;
    int index_ = 0;
    bool in_progress_ = false;
    std::string first_error_;
    std::optional<DownloadFailure> failure_;
    uint64_t received_ = 0;
    uint64_t total_ = 0;
    std::chrono::steady_clock::time_point last_{};
    std::optional<std::pair<uint64_t, uint64_t>> sent_;  // the last download report sent
};

// The settings of one batch: the engine's, with the batch's cancel flag and download progress.
Settings batch_settings(const Settings& settings, const BatchHost& host, Tracker& tracker) {
    Settings own = settings;
    own.batch.cancel = host.cancel;
    own.download_http.cancel = host.cancel;
    if (host.update_progress) {
        own.batch.download_progress = [&tracker](uint64_t received, uint64_t total) {
            tracker.download(received, total);
        };
        own.batch.download_retrying = [&tracker](const http::DownloadNote& note) {
            tracker.retrying(note);
        };
        own.batch.download_not_as_signed = [&tracker] { tracker.download_not_as_signed(); };
        own.batch.download_failed = [&tracker](long http_status) {
            tracker.download_failed(http_status);
        };
    }
    return own;
}

// What both batches do first: the catalog test, the tools to act on, the count of ids, the
// opening lines, the lock and the clean-up after an earlier run.
struct Opening {
    std::shared_ptr<const catalog::ToolList> tools;
    int total_count;
    std::optional<BatchLock> lock;  // empty: another batch kept it; nothing may be changed
    bool cancelled = false;         // while it waited for the lock: nothing was changed
};

// Asks the page for the closing dialog and gives the outcome back.
BatchOutcome close_batch(const BatchHost& host, BatchOutcome outcome) {
    if (host.update_progress) {
        // How it ended, as a value, just before the dialog that says it in words.
        host.update_progress({.phase = Phase::end,
                              .count = outcome.total_count,
                              .ending = outcome.ending,
                              .succeeded = outcome.success_count,
                              .nothing = outcome.nothing_count});
    }
    host.reset_gui(outcome);
    return outcome;
}

// The tools an installation can act on: the catalog's; none when no catalog is held.
std::shared_ptr<const catalog::ToolList> catalog_tools(const catalog::Catalog& catalog) {
    return catalog.empty()
               ? nullptr
               : std::shared_ptr<const catalog::ToolList>(&catalog.tools(), [](auto*) {});
}

// The tools a removal can act on: the catalog's and those the record of what is installed kept
// the names of, so that a tool can be removed offline or after the catalog dropped it; none when
// there are neither.
std::shared_ptr<const catalog::ToolList> removable_tools(const catalog::Catalog& catalog,
                                                         const Settings& settings) {
    std::vector<catalog::Tool> recorded = recorded_tools(catalog.tools(), settings);
    if (recorded.empty()) {
        return catalog_tools(catalog);  // the catalog's own, not a copy
    }
    auto tools = std::make_shared<catalog::ToolList>(catalog.tools());
    for (catalog::Tool& tool : recorded) {
        tools->add(std::move(tool));
    }
    return tools;
}

// Nothing when there are no tools to act on (no catalog held, and for a removal no tool known to
// the record); the batch's closing dialog has then been asked for.
std::optional<Opening> open_batch(const BatchRequest& request,
                                  std::shared_ptr<const catalog::ToolList> tools,
                                  const Settings& settings, const BatchHost& host,
                                  const Words& words) {
    if (!tools) {
        return std::nullopt;
    }
    if (!tools->error().empty()) {
        // A catalog whose tools cannot all be told apart by their ids.
        throw std::runtime_error(tools->error());
    }
    Opening opening{std::move(tools), static_cast<int>(request.tools.size()), std::nullopt};
    host.send_log(events::BatchStarted{.kind = words.kind});
    host.send_log(events::VersionsChosen{.years = request.years});
    const auto minutes = std::chrono::duration<double, std::ratio<60>>(settings.lock_wait).count();
    try {
        opening.lock = BatchLock::acquire(
            settings.where.appdata_kelvora_dir, settings.lock_wait,
            [&] { host.send_log(events::WaitingForOther{.minutes = minutes}); },
            settings.batch.cancel.get());
    } catch (const Cancelled&) {
        opening.cancelled = true;
        return opening;
    }
    if (opening.lock) {
        recover_leftovers(settings, host.send_log);
    }
    return opening;
}

// The ending of a batch that gave up waiting for another one.
BatchOutcome busy_outcome(const BatchHost& host, const Words& words) {
    host.send_log(events::GaveUpWaiting{});
    return close_batch(host, {.kind = words.kind, .ending = BatchEnding::busy});
}

// The tool of an id sent, or nullptr after its not-found line.
const catalog::Tool* find_tool(const Opening& opening, const catalog::ToolId& id,
                               const BatchHost& host) {
    const catalog::Tool* tool = opening.tools->find(id);
    if (!tool) {
        host.send_log(events::ToolNotFound{.id = id.text()});
    }
    return tool;
}

// The tools of the request that some chosen version supports, in its order: only these are
// downloaded, ahead of their turn or not, and only their data package.
std::vector<catalog::ToolId> tools_to_fetch(const BatchRequest& request,
                                            const catalog::ToolList& tools) {
    std::vector<catalog::ToolId> wanted;
    for (const catalog::ToolId& id : request.tools) {
        const catalog::Tool* tool = tools.find(id);
        if (tool && std::any_of(request.years.begin(), request.years.end(),
                                [&](int year) { return tool->supports(year); })) {
            wanted.push_back(id);
        }
    }
    return wanted;
}

// The batch's settings with a queue that fetches the archives of those tools in the order they
// will be installed, the data package first when it is needed, a few ahead of the one at hand.
Settings with_downloads(const Settings& settings, const Opening& opening,
                        const std::vector<catalog::ToolId>& wanted, bool data_needed) {
    Settings fetching = settings;
    fetching.batch.downloads =
        std::make_shared<http::DownloadQueue>(settings.download_http, settings.download_ahead);
    if (data_needed) {
        fetching.batch.downloads->add(archive_url(settings, MATERIALS_ONLINE_DATA_ZIP),
                                      archive_limit(settings, MATERIALS_ONLINE_DATA_ZIP));
    }
    for (const catalog::ToolId& id : wanted) {
        const catalog::Tool* tool = opening.tools->find(id);
        if (tool && tool->has_archive() && tool->archive_is_text()) {
            fetching.batch.downloads->add(archive_url(settings, tool->archive()),
                                          archive_limit(settings, tool->archive()));
        }
    }
    return fetching;
}

BatchOutcome no_catalog_outcome(const Words& words) {
    return {.kind = words.kind, .ending = BatchEnding::no_catalog};
}

// The text of the failure being handled; call it only inside a catch block.
std::string current_failure_text() {
    try {
        throw;
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        return "an unknown failure";
    }
}

BatchOutcome critical_error(const BatchHost& host, const Words& words, const std::string& error,
                            int success, int total) {
    host.send_log(events::CriticalFailure{.kind = words.kind, .why = error});
    return close_batch(host, {.kind = words.kind,
                              .ending = BatchEnding::critical_error,
                              .success_count = success,
                              .total_count = total});
}

// The ending of a batch stopped at a safe point; `tool` is the one it stopped in, if any, and
// `left` the count of the tools after it.
// A cancel that came after the batch's last safe point (while the last tool's versions were
// changed) stopped nothing: said, so that it is not taken for lost.
void finished_despite_cancel(const Settings& settings, const BatchHost& host) {
    if (settings.batch.cancel && settings.batch.cancel->load()) {
        host.send_log(events::FinishedDespiteCancel{});
    }
}

// `had_files`: whether the tool it stopped in had files of its own in the chosen versions (it
// keeps them) or none (it was not installed).
BatchOutcome cancelled(const BatchHost& host, const Words& words,
                       const std::optional<std::string>& tool, int left, int success, int total,
                       bool had_files = true) {
    host.send_log(events::CancelledAt{
        .kind = words.kind, .tool = tool, .had_files = had_files, .left = left});
    host.send_log(events::Separator{.opening = true});
    host.send_log(events::CancelledSummary{.kind = words.kind, .success = success, .total = total});
    host.send_log(events::Separator{});
    return close_batch(host, {.kind = words.kind,
                              .ending = BatchEnding::cancelled,
                              .success_count = success,
                              .total_count = total});
}

// `nothing` counts the tools that had nothing to do (a removal of a tool that is not there): no
// failure, and no success either.
BatchOutcome summary(const BatchHost& host, const Words& words, int success, int total,
                     int nothing = 0) {
    host.send_log(events::Separator{.opening = true});
    const bool complete = success + nothing == total;
    if (complete && success == 0 && nothing > 0) {
        host.send_log(events::NothingToRemove{.count = nothing});
    } else if (complete) {
        host.send_log(events::AllDone{.kind = words.kind});
    } else {
        host.send_log(
            events::FinishedWithErrors{.kind = words.kind, .success = success, .total = total});
    }
    host.send_log(events::Separator{});
    return close_batch(host, {.kind = words.kind,
                              .ending = complete ? BatchEnding::complete : BatchEnding::warning,
                              .success_count = success,
                              .total_count = total,
                              .nothing_count = nothing});
}

}  // namespace

namespace {

// The host of a batch whose lines and closing dialog also go to the day's log file.
class LoggedHost {
  public:
    LoggedHost(const BatchHost& host, const Settings& settings)
        : file_(settings.log_folder), host_(host) {
        if (!settings.log_folder.empty() && !file_.failure().empty()) {
            const std::string line = "Cannot write the log file " +
                                     platform::utf8_of(file_.path()) + ": " + file_.failure();
            if (host.diagnostic) {
                host.diagnostic(line);
            } else {
                std::cout << line << std::endl;
            }
        }
        host_.send_log = [this, &host](const Event& event) {
            // The log file keeps the English lines, for whoever supports the user.
            const Line line = english(event);
            file_.write(line.text, line.type);
            host.send_log(event);
        };
        host_.reset_gui = [this, &host](const BatchOutcome& outcome) {
            const Closing closing = english_closing(outcome.ended());
            file_.write("Closing dialog: " + closing.title + ": " + closing.message, LogType::info);
            host.reset_gui(outcome);
        };
    }
    LoggedHost(const LoggedHost&) = delete;
    LoggedHost& operator=(const LoggedHost&) = delete;

    const BatchHost& host() const { return host_; }
    // The outcome, with the log file that holds the batch when there is one.
    BatchOutcome with_file(BatchOutcome outcome) const {
        if (file_.failure().empty()) {
            outcome.log_file = file_.path();
        }
        return outcome;
    }

  private:
    LogFile file_;
    BatchHost host_;
};

// What an installation and a removal do differently: the tools they may act on, what comes before
// the first tool, each tool's action, and what is cleaned up at the end. The runner does the rest.
struct ToolAction {
    enum class Result { done, nothing_there, failed };
    const Words& words;
    // Where a cancel stops: inside a tool too (its versions keep their previous files), or only
    // between tools.
    bool stops_inside_tool = false;
    // The tools the batch may act on; none when there are none (the batch then ends at once).
    std::function<std::shared_ptr<const catalog::ToolList>(const Settings& settings)> tools;
    // With the lock held, before the first tool: the settings the tools are acted on with.
    std::function<Settings(const Opening& opening, const Settings& settings, Tracker& tracker)>
        prepare{};
    // One tool in the chosen versions; its lines go to sink.
    std::function<Result(const catalog::Tool& tool, const std::vector<int>& years,
                         const LogFunc& sink, const Settings& settings)>
        act;
    // After the last tool, a cancel or a failure. Never throws.
    std::function<void()> finish{};
};

// One batch: the opening (catalog test, lines, lock, recovery), each tool in the order sent, and
// the ending (summary, cancel or critical error, and the closing dialog).
BatchOutcome run_batch(const BatchRequest& request, const Settings& engine_settings,
                       const BatchHost& host, const ToolAction& action) {
    using Result = ToolAction::Result;
    const Words& words = action.words;
    int success_count = 0;
    int nothing_count = 0;  // a removal's tools that were not there
    int total_count = 0;
    int position = 0;  // of the id at hand
    Tracker tracker(host, words, static_cast<int>(request.tools.size()));
    const Settings settings = batch_settings(engine_settings, host, tracker);
    const auto finish = [&] {
        if (action.finish) {
            action.finish();
        }
    };
    // Out here so that the lock is held until the closing dialog has been asked for: a batch
    // that waits for this one starts its work after this one's last call.
    std::optional<Opening> opening;
    try {
        opening = open_batch(request, action.tools(settings), settings, host, words);
        if (!opening) {
            return close_batch(host, no_catalog_outcome(words));
        }
        total_count = opening->total_count;
        if (opening->cancelled) {
            return cancelled(host, words, std::nullopt, total_count, 0, total_count);
        }
        if (!opening->lock) {
            return busy_outcome(host, words);
        }
        const Settings acting =
            action.prepare ? action.prepare(*opening, settings, tracker) : settings;
        for (const catalog::ToolId& id : request.tools) {
            ++position;
            check_cancel(settings);
            const catalog::Tool* tool = find_tool(*opening, id, host);
            if (!tool) {
                continue;
            }
            tracker.start(*tool, position);
            const Result result = action.act(*tool, request.years, tracker.sink(), acting);
            if (result == Result::nothing_there) {
                ++nothing_count;
            } else if (result == Result::done) {
                ++success_count;
            } else {
                host.send_log(events::ToolFailed{.kind = words.kind, .tool = tool->name()});
            }
            tracker.done(result != Result::failed);
        }
    } catch (const Cancelled&) {
        finish();
        const auto tool = action.stops_inside_tool ? tracker.in_progress() : std::nullopt;
        const catalog::Tool* at_hand =
            tool && opening ? opening->tools->find(tracker.id()) : nullptr;
        // The tools not begun: those after the one at hand, or from the one whose turn had come
        // (none had, while the data package was being put in place).
        const int left = tool ? total_count - position : total_count - std::max(position - 1, 0);
        return cancelled(host, words, tool, left, success_count, total_count,
                         !at_hand || holds_any_of(settings, *at_hand, request.years));
    } catch (...) {
        // The dialog first, then the final step's line: the order the page has always seen.
        BatchOutcome outcome =
            critical_error(host, words, current_failure_text(), success_count, total_count);
        finish();
        return outcome;
    }
    finish();
    finished_despite_cancel(settings, host);
    return summary(host, words, success_count, total_count, nothing_count);
}

// The data package first when a tool needs it, then each tool's archive unpacked and swapped in
// every chosen version; a cancel stops inside a tool too, before its versions change.
BatchOutcome install_batch(const BatchRequest& request, const catalog::Catalog& catalog,
                           const Settings& engine_settings, const BatchHost& host) {
    using Result = ToolAction::Result;
    std::filesystem::path temp_data_dir;
    bool data_in_place = true;
    const ToolAction action{
        .words = words_of(BatchKind::installation),
        .stops_inside_tool = true,
        .tools = [&](const Settings&) { return catalog_tools(catalog); },
        .prepare =
            [&](const Opening& opening, const Settings& settings, Tracker& tracker) {
                const auto wanted = tools_to_fetch(request, *opening.tools);
                const bool data_needed = needs_data_docs_update(wanted, *opening.tools);
                // Every download is checked against what the catalog's verification trusted.
                Settings verifying = settings;
                verifying.signed_files = catalog.signed_files();
                Settings fetching = with_downloads(verifying, opening, wanted, data_needed);
                if (data_needed) {
                    tracker.data_package();
                    data_in_place = _install_data_package(host.send_log, temp_data_dir, fetching);
                }
                host.send_log(events::PluginsStarted{});
                return fetching;
            },
        .act =
            [&](const catalog::Tool& tool, const std::vector<int>& years, const LogFunc& sink,
                const Settings& fetching) {
                // A version the tool does not support is skipped, and it is not installed there.
                std::vector<int> supported;
                for (int year : years) {
                    if (tool.supports(year)) {
                        supported.push_back(year);
                    } else {
                        sink(events::NeedsNewerSketchUp{.tool = tool.name(),
                                                        .year = year,
                                                        .min = tool.details().sketchup->min,
                                                        .max = tool.details().sketchup->max});
                    }
                }
                if (supported.empty() || !install_single_tool(tool, supported, sink, fetching)) {
                    return Result::failed;
                }
                if (!data_in_place && !tool.data_docs().empty()) {
                    // The tool needs the shared data, which is not there: it cannot work.
                    sink(events::NeedsDataPackage{.tool = tool.name()});
                    return Result::failed;
                }
                return Result::done;
            },
        .finish =
            [&] {
                if (!temp_data_dir.empty() && folder_exists(temp_data_dir)) {
                    _remove_data_temp_dir(host.send_log, temp_data_dir);
                }
            }};
    return run_batch(request, engine_settings, host, action);
}

// Each tool removed from every chosen version at once: a cancel stops between tools.
BatchOutcome removal_batch(const BatchRequest& request, const catalog::Catalog& catalog,
                           const Settings& engine_settings, const BatchHost& host) {
    using Result = ToolAction::Result;
    const ToolAction action{
        .words = words_of(BatchKind::removal),
        .stops_inside_tool = false,
        .tools = [&](const Settings& settings) { return removable_tools(catalog, settings); },
        .act =
            [](const catalog::Tool& tool, const std::vector<int>& years, const LogFunc& sink,
               const Settings& settings) {
                bool nothing_there = false;
                if (!_uninstall_plugin_and_data_logic(tool, years, sink, settings,
                                                      &nothing_there)) {
                    return Result::failed;
                }
                return nothing_there ? Result::nothing_there : Result::done;
            }};
    return run_batch(request, engine_settings, host, action);
}

// Each tool's kept version put back in every chosen version at once, offline: a cancel stops
// between tools.
BatchOutcome rollback_batch(const BatchRequest& request, const catalog::Catalog& catalog,
                            const Settings& engine_settings, const BatchHost& host) {
    using Result = ToolAction::Result;
    const ToolAction action{
        .words = words_of(BatchKind::rollback),
        .stops_inside_tool = false,
        .tools =
            [&](const Settings& settings) {
                // Without a catalog or a record, each id is said not to be found.
                auto tools = removable_tools(catalog, settings);
                return tools ? tools : std::make_shared<const catalog::ToolList>(catalog.tools());
            },
        .act =
            [](const catalog::Tool& tool, const std::vector<int>& years, const LogFunc& sink,
               const Settings& settings) {
                return rollback_tool(tool, years, sink, settings) ? Result::done : Result::failed;
            }};
    return run_batch(request, engine_settings, host, action);
}

}  // namespace

BatchOutcome fail_batch_at_once(BatchKind kind, const std::string& error, const Settings& settings,
                                const BatchHost& host) {
    LoggedHost logged(host, settings);
    return logged.with_file(critical_error(logged.host(), words_of(kind), error, 0, 0));
}

BatchOutcome run_rollback_batch(const BatchRequest& request, const catalog::Catalog& catalog,
                                const Settings& engine_settings, const BatchHost& host) {
    LoggedHost logged(host, engine_settings);
    return logged.with_file(rollback_batch(request, catalog, engine_settings, logged.host()));
}

BatchOutcome run_batch_of(BatchKind kind, const BatchRequest& request,
                          const catalog::Catalog& catalog, const Settings& settings,
                          const BatchHost& host) {
    switch (kind) {
        case BatchKind::installation:
            return run_installation_batch(request, catalog, settings, host);
        case BatchKind::removal:
            return run_uninstallation_batch(request, catalog, settings, host);
        case BatchKind::rollback:
            return run_rollback_batch(request, catalog, settings, host);
        case BatchKind::repair:
            break;
    }
    // A repair acts on no tool of the list: repair_leftovers runs it.
    return fail_batch_at_once(kind, "a repair is not a batch of tools", settings, host);
}

BatchOutcome run_installation_batch(const BatchRequest& request, const catalog::Catalog& catalog,
                                    const Settings& engine_settings, const BatchHost& host) {
    LoggedHost logged(host, engine_settings);
    return logged.with_file(install_batch(request, catalog, engine_settings, logged.host()));
}

BatchOutcome run_uninstallation_batch(const BatchRequest& request, const catalog::Catalog& catalog,
                                      const Settings& engine_settings, const BatchHost& host) {
    LoggedHost logged(host, engine_settings);
    return logged.with_file(removal_batch(request, catalog, engine_settings, logged.host()));
}

}  // namespace engine
