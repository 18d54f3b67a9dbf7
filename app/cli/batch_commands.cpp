#include "app/cli/batch_commands.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <utility>
#include <vector>

#include "app/cli/output.h"
#include "app/cli/query_commands.h"
#include "app/cli/sentences.h"
#include "app/cli/test_hooks.h"
#include "app/cli/usage.h"
#include "app/shared/batch_call.h"
#include "app/shared/installed_json.h"
#include "app/shared/progress_json.h"
#include "app/shared/script_text.h"
#include "engine/batches/batch_guard.h"
#include "engine/batches/batches.h"
#include "engine/fetch/catalog_fetch.h"
#include "engine/files/file_ops.h"
#include "engine/state/installed_state.h"
#include "engine/words/english.h"
#include "kelvora/build_info.h"
#include "locations/locations.h"
#include "platform/system.h"
#include "platform/utf8_path.h"
#include "text/plain_text.h"

namespace cli {

namespace {

// Prints what the window's page would receive: each log line, then the closing dialog as
// "TITLE: MESSAGE"; with --jsonl, one {"function", "args"} object per call into the page. Text
// that the page could not be sent (not UTF-8) is reported on standard error as the bridge would.
class Printer {
  public:
    // What the closing dialog says in place of the batch's own words (an upgrade's, as the
    // window says them); empty: the batch's.
    using Words = std::function<std::pair<std::string, std::string>(const engine::BatchOutcome&)>;

    Printer(const Output& output, std::shared_ptr<std::atomic<bool>> cancel, Words words = {})
        : words_(std::move(words)),
          jsonl_(output.jsonl),
          quiet_(output.quiet),
          silent_(output.summary),
          bar_(platform::standard_error_is_terminal() && !output.quiet && !output.summary),
          cancel_(std::move(cancel)) {}

    engine::BatchHost host() {
        engine::BatchHost host{.send_log =
                                   [this](const engine::Event& event) {
                                       const engine::Line line = engine::english(event);
                                       if (quiet_ && line.type != engine::LogType::error) {
                                           return;
                                       }
                                       call(bridge::ADD_LOG_ENTRY, line.text,
                                            std::string(engine::log_type_text(line.type)));
                                   },
                               .reset_gui =
                                   [this](const engine::BatchOutcome& outcome) {
                                       if (quiet_ && outcome.complete()) {
                                           return;
                                       }
                                       if (words_ && !jsonl_) {
                                           const auto [title, message] = words_(outcome);
                                           call(bridge::RESET_GUI, title, message);
                                       } else {
                                           const engine::Closing closing =
                                               engine::english_closing(outcome.ended());
                                           call(bridge::RESET_GUI, closing.title, closing.message);
                                       }
                                   },
                               .update_progress = {},
                               .cancel = cancel_};
        host.update_progress = [this](const engine::Progress& progress) {
            if (progress.phase == engine::Phase::done && !progress.ok) {
                failed_.push_back(progress);
            }
            if (bar_) {
                draw(progress);
            }
        };
        return host;
    }

    // The tools that failed, as their results came.
    const std::vector<engine::Progress>& failed() const { return failed_; }

  private:
    // One line on standard error, drawn over itself (see progress_line), made to fit the
    // terminal's width as it is at each drawing, so that it never wraps onto a line of its own.
    void draw(const engine::Progress& progress) {
        const auto now = std::chrono::steady_clock::now();
        if (progress.phase == engine::Phase::download &&
            (progress.tool != download_tool_ || progress.index != download_index_ ||
             progress.received < download_received_)) {
            // A new download: its speed is measured from here.
            download_tool_ = progress.tool;
            download_index_ = progress.index;
            download_start_ = now;
        }
        download_received_ = progress.received;
        const std::string line =
            progress_line(progress, std::chrono::duration<double>(now - download_start_).count(),
                          platform::terminal_columns().value_or(80) - 1);
        std::cerr << "\r\x1b[2K" << line << std::flush;
        shown_ = !line.empty();
    }

    void call(const char* function, const std::string& first, const std::string& second) {
        if (silent_) {
            return;  // the log file has every line; standard output only the summary
        }
        if (shown_) {
            std::cerr << "\r\x1b[2K" << std::flush;  // the bar makes way for the line
            shown_ = false;
        }
        std::string line;
        try {
            const catalog::Json args = {first, second};
            line = jsonl_
                       ? catalog::Json{{"function", function}, {"args", args}}.dump(-1, ' ', true)
                       : args.dump(-1, ' ', true);  // only to refuse what is not UTF-8
        } catch (const catalog::Json::exception& error) {
            std::cerr << "Error calling JS function " << function << ": " << error.what()
                      << std::endl;
            return;
        }
        // What the catalog or the server put in a line is shown, never obeyed by the terminal;
        // the leading line breaks are the program's own.
        if (jsonl_) {
            std::cout << line << std::endl;
        } else if (std::string_view(function) == bridge::ADD_LOG_ENTRY) {
            const size_t text = first.find_first_not_of('\n');
            std::cout << first.substr(0, std::min(text, first.size()))
                      << text::one_line_text(text == std::string::npos ? std::string_view()
                                                                       : first.substr(text))
                      << std::endl;
        } else {
            std::cout << text::one_line_text(first) << ": " << text::one_line_text(second)
                      << std::endl;
        }
    }

    Words words_;
    bool jsonl_;
    bool quiet_;
    bool silent_;
    bool bar_;
    bool shown_ = false;
    catalog::Json download_tool_;
    int download_index_ = -1;
    uint64_t download_received_ = 0;
    std::chrono::steady_clock::time_point download_start_;
    std::shared_ptr<std::atomic<bool>> cancel_;
    std::vector<engine::Progress> failed_;
};

// Ctrl-C asks the running batch to stop at its next safe point.
std::atomic<bool>* interrupted = nullptr;

void stop_requested() {
    if (interrupted) {
        interrupted->store(true);
    }
}

// The flag that Ctrl-C sets, for every batch of this run.
std::shared_ptr<std::atomic<bool>> cancellation() {
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    interrupted = cancel.get();
    platform::on_interrupt(&stop_requested);
    return cancel;
}

// The first id that names no tool of the catalog document `known`, with the nearest id when one
// is close: nothing when every id names one. A removal also knows the tools of the record of
// installed versions. Nothing is said when the catalog cannot be read as a list of tools: the batch
// reports that.
std::optional<std::string> unknown_tool(const catalog::Json& ids, const catalog::Json& known) {
    const catalog::ToolList tools(known);
    if (!tools.error().empty()) {
        return std::nullopt;
    }
    for (const catalog::Json& id : ids) {
        if (tools.find(catalog::ToolId(id))) {
            continue;
        }
        const std::string typed = id.is_string() ? id.get<std::string>() : id.dump();
        // Both the id typed and the catalog's are shown as text, never as a terminal's command.
        const std::string shown = text::one_line_text(typed);
        std::string said = "unknown tool '" + shown + "'";
        size_t nearest = 3;  // letters changed, added or taken away
        for (const catalog::Tool& tool : tools.tools()) {
            const catalog::Json& other = tool.id().json();
            if (other.is_string()) {
                const size_t distance = edit_distance(typed, other.get<std::string>());
                if (distance < nearest) {
                    nearest = distance;
                    said = "unknown tool '" + shown + "'; did you mean '" +
                           text::one_line_text(other.get<std::string>()) + "'?";
                }
            }
        }
        return said + " (kelvora-tools tools lists them)";
    }
    return std::nullopt;
}

// Runs one batch of the engine on a loaded catalog, as the window's worker would: 0 when it ends
// complete, 130 when it was cancelled, 1 otherwise. With a summary, adds what became of each tool
// in each version to `summary`.
// An update batch's closing words as the window says them: "Update Complete: Updated Kelvora
// Align in SketchUp 2024.", "Update Failed: Finished with errors. Updated 0 of 1 tool(s). …".
Printer::Words update_words(const catalog::Catalog& held, const engine::BatchRequest& request) {
    return [&held, &request](const engine::BatchOutcome& outcome) {
        using engine::BatchEnding;
        const std::string s = std::to_string(outcome.success_count);
        const std::string t = std::to_string(outcome.total_count);
        switch (outcome.ending) {
            case BatchEnding::complete: {
                std::string names;
                for (const catalog::ToolId& id : request.tools) {
                    const catalog::Tool* tool = held.tools().find(id);
                    names +=
                        (names.empty() ? "" : ", ") + (tool ? tool->name_or_unnamed() : id.text());
                }
                std::vector<int> years = chosen_years(request);
                std::ranges::sort(years);
                return std::pair{std::string("Update Complete"),
                                 "Updated " + names + " in " + years_text(years) + "."};
            }
            case BatchEnding::warning:
                return std::pair{
                    std::string(outcome.success_count == 0 ? "Update Failed" : "Update Warning"),
                    "Finished with errors. Updated " + s + " of " + t +
                        " tool(s). Check the log for details."};
            case BatchEnding::cancelled:
                return std::pair{std::string("Update Cancelled"),
                                 "Cancelled. Updated " + s + " of " + t + " tool(s) before that."};
            default: {
                // As the installation's own, but for the noun.
                const engine::Closing closing = engine::english_closing(outcome.ended());
                return std::pair{std::string("Update Error"), closing.message};
            }
        }
    };
}

int run_batch(const catalog::Catalog& held, const Context& context, engine::BatchKind kind,
              const engine::BatchRequest& request, const Output& output,
              const std::shared_ptr<std::atomic<bool>>& cancel, catalog::Json* summary,
              bool update = false) {
    Printer printer(output, cancel, update ? update_words(held, request) : Printer::Words());
    engine::Settings settings = context.engine_settings();
    settings.step_hook = crash_hook(locations::process_environment());
    const std::vector<engine::InstalledTool> before =
        summary ? engine::installed_tools(held.all_tools_data(), settings)
                : std::vector<engine::InstalledTool>();
    const engine::BatchOutcome outcome =
        engine::run_batch_of(kind, request, held, settings, printer.host());
    if (!outcome.log_file.empty() && !output.quiet) {
        std::cerr << "Log file: " << platform::utf8_of(outcome.log_file) << std::endl;
    }
    const bool told = summary || !printer.failed().empty();
    const std::vector<engine::InstalledTool> after =
        told ? engine::installed_tools(held.all_tools_data(), settings)
             : std::vector<engine::InstalledTool>();
    if (!printer.failed().empty()) {
        // After the log, what the window's dialog would say of each failed tool.
        std::vector<int> chosen = chosen_years(request);
        std::ranges::sort(chosen);
        for (const engine::Progress& failed : printer.failed()) {
            std::cerr << failure_sentence(failed, after, chosen, kind) << std::endl;
        }
    }
    if (summary) {
        for (catalog::Json& tool : tool_summaries(before, after, request, kind)) {
            (*summary)["tools"].push_back(std::move(tool));
        }
        // The worst ending of the batches it holds.
        const std::string ending = bridge::ending_text(outcome.ending);
        if (!summary->contains("ending") || (*summary)["ending"] == "complete") {
            (*summary)["ending"] = ending;
        }
        (*summary)["log_file"] = platform::utf8_of(outcome.log_file);
    }
    if (outcome.ending == engine::BatchEnding::cancelled) {
        return 130;
    }
    return outcome.complete() ? 0 : 1;
}

// Loads the tool list; the loader's line goes to standard error, unless --quiet asks for
// nothing on success.
void load_catalog(catalog::Catalog& held, const Context& context, const Output& output) {
    std::ostringstream line;
    engine::load_tools_list(held, context.server, line, context.where.appdata_kelvora_dir);
    if (!output.quiet || held.empty()) {
        std::cerr << line.str();
    }
    if (!output.quiet) {
        print_dropped(held);
    }
}

catalog::Json new_summary(const std::string& command) {
    return {{"command", command}, {"tools", catalog::Json::array()}};
}

// rollback --dry-run: what each tool would go back to in each version, from what is kept; 1 when
// a version keeps none.
int rollback_dry_run(const std::vector<engine::InstalledTool>& listing,
                     const engine::BatchRequest& request, const Output& output,
                     catalog::Json& summary) {
    summary["dry_run"] = true;
    int status = 0;
    for (const catalog::ToolId& id : request.tools) {
        const engine::InstalledTool* tool = engine::find_installed(listing, id);
        const std::string name = tool && !tool->name.is_null() ? text_of(tool->name) : id.text();
        catalog::Json versions = catalog::Json::array();
        std::string line;
        for (int year : chosen_years(request)) {
            const engine::InstalledIn* here = tool ? tool->in(year) : nullptr;
            if (!here || !here->previous) {
                std::cerr << text::one_line_text("No previous version of " + name +
                                                 " is kept in SketchUp " + std::to_string(year) +
                                                 ": nothing would be changed there.")
                          << '\n';
                versions.push_back({{"year", year}, {"outcome", "nothing_kept"}});
                status = 1;
                continue;
            }
            const catalog::Json before = bridge::state_json(tool, year);
            const catalog::Json& previous = here->previous->version;
            versions.push_back({{"year", year},
                                {"before", before},
                                {"after", {{"state", "installed"}, {"version", previous}}},
                                {"outcome", "rolled_back"}});
            line += (line.empty() ? "" : ", ") + std::to_string(year) + " " +
                    (before["version"].is_null() ? "version unknown"
                                                 : "v" + text_of(before["version"])) +
                    " \u2192 v" + text_of(previous);
        }
        summary["tools"].push_back(
            {{"id", id.json()}, {"name", tool ? tool->name : nullptr}, {"versions", versions}});
        if (!output.summary && !line.empty()) {
            std::cout << text::one_line_text("Would roll back " + name + ": " + line) << '\n';
        }
    }
    return status;
}

}  // namespace

int batch(const Context& context, engine::BatchKind kind, const catalog::Json& years,
          const catalog::Json& tools, const Output& output) {
    catalog::Catalog held;
    // A rollback needs no catalog: what it puts back is on the disk, and the record names it.
    if (kind != engine::BatchKind::rollback) {
        // Standard output carries only the batch, so the loader's line goes to standard error.
        load_catalog(held, context, output);
    }
    catalog::Json known = held.all_tools_data();
    if (!held.empty() || kind == engine::BatchKind::rollback) {
        try {
            if (kind != engine::BatchKind::installation) {
                if (!known.contains("tools")) {
                    known["tools"] = catalog::Json::array();
                }
                for (const engine::InstalledTool& tool :
                     engine::installed_tools(held.all_tools_data(), context.engine_settings())) {
                    known["tools"].push_back({{"id", tool.id}});
                }
            }
        } catch (const std::exception&) {
            // A catalog that cannot be read as tools: the batch reports it.
        }
        if (const auto unknown = unknown_tool(tools, known)) {
            return usage_error(*unknown);
        }
    }
    engine::BatchRequest request{.years = bridge::filter_years(years), .tools = {}};
    for (const catalog::Json& id : tools) {
        request.tools.emplace_back(id);
    }
    catalog::Json summary = new_summary(std::string(engine::kind_row(kind).command));
    if (kind == engine::BatchKind::rollback && output.dry_run) {
        const int status = rollback_dry_run(
            engine::installed_tools(held.all_tools_data(), context.engine_settings()), request,
            output, summary);
        if (output.summary) {
            print_summary(summary);
        }
        return status;
    }
    const int status = run_batch(held, context, kind, request, output, cancellation(),
                                 output.summary ? &summary : nullptr);
    if (output.summary) {
        print_summary(summary);
    }
    return status;
}

int upgrade(const Context& context, const Output& output) {
    catalog::Catalog held;
    load_catalog(held, context, output);
    if (held.empty()) {
        std::cerr << "kelvora-tools: without the tool list nothing can say what is out of date\n";
        return 1;
    }
    const std::vector<engine::InstalledTool> tools =
        engine::installed_tools(held.all_tools_data(), context.engine_settings());
    const auto cancel = cancellation();
    catalog::Json summary = new_summary("upgrade");
    summary["ending"] = "complete";
    if (output.dry_run) {
        summary["dry_run"] = true;
    }
    bool any_installed = false;
    int status = 0;
    int updated = 0;
    for (const engine::InstalledTool& tool : tools) {
        any_installed = any_installed || !tool.installed.empty();
        const std::vector<int>& years = tool.update_years;
        if (years.empty()) {
            continue;
        }
        ++updated;
        if (output.dry_run) {
            catalog::Json versions = catalog::Json::array();
            std::string line;
            for (int year : years) {
                const catalog::Json now = bridge::state_json(&tool, year);
                // The shape of a real run's summary, with the outcome it would have.
                versions.push_back({{"year", year},
                                    {"before", now},
                                    {"after", {{"state", "installed"}, {"version", tool.version}}},
                                    {"outcome", "updated"}});
                line +=
                    (line.empty() ? "" : ", ") + std::to_string(year) + " " +
                    (now["version"].is_null() ? "version unknown" : "v" + text_of(now["version"])) +
                    " \u2192 v" + text_of(tool.version);
            }
            summary["tools"].push_back(
                {{"id", tool.id}, {"name", tool.name}, {"versions", versions}});
            if (!output.summary) {
                std::cout << text::one_line_text("Would update " + text_of(tool.name) + ": " + line)
                          << '\n';
            }
        }
    }
    for (const engine::UpdateBatch& batch :
         output.dry_run ? std::vector<engine::UpdateBatch>() : engine::update_batches(tools)) {
        const int outcome =
            run_batch(held, context, engine::BatchKind::installation, {batch.years, batch.ids},
                      output, cancel, output.summary ? &summary : nullptr, true);
        if (outcome == 130) {
            status = 130;
            break;
        }
        status = std::max(status, outcome);
    }
    if (output.summary) {
        print_summary(summary);
    }
    if (updated == 0 && !output.quiet) {
        std::cerr << (any_installed ? "Every installed tool is up to date.\n"
                                    : "No tool is installed.\n");
    }
    // As "dnf check-update": 100 when there is something to update.
    if (output.check && status == 0 && updated > 0) {
        return 100;
    }
    return status;
}

int repair(const Context& context, const Invocation& invocation) {
    if (invocation.years) {
        if (const auto year = unsupported_year(*invocation.years)) {
            return usage_error("'" + *year + "' is not a SketchUp version this program supports (" +
                               KELVORA_YEARS_TEXT ")");
        }
    }
    const std::vector<int> years =
        invocation.years ? bridge::filter_years(*invocation.years) : std::vector<int>();
    engine::Settings settings = context.engine_settings();
    const auto cancel = cancellation();
    settings.batch.cancel = cancel;
    const bool quiet = invocation.output.quiet;
    const engine::RepairOutcome outcome = engine::repair_leftovers(
        settings,
        [quiet](const engine::Event& event) {
            const engine::Line line = engine::english(event);
            const std::string& message = line.text;
            if (!quiet || line.type == engine::LogType::error) {
                const size_t text = message.find_first_not_of('\n');
                std::cout << message.substr(0, std::min(text, message.size()))
                          << text::one_line_text(text == std::string::npos
                                                     ? std::string_view()
                                                     : std::string_view(message).substr(text))
                          << std::endl;
            }
        },
        years);
    const int recovered = outcome.locked && outcome.left.empty() ? 0 : 1;
    if (!outcome.locked) {
        return recovered;
    }
    // Then whole again: each version whose files differ from what was installed, or that holds a
    // tool in part, gets the tool again from the tool list.
    std::map<std::pair<catalog::Json, int>, bool> targets;
    for (const engine::Integrity& integrity : engine::verify_installed(settings, years, {})) {
        if (integrity.state == engine::Integrity::State::changed) {
            targets[{integrity.id, integrity.year}] = true;
        }
    }
    for (const engine::InstalledTool& tool : engine::installed_tools(catalog::Json(), settings)) {
        for (const engine::InstalledIn& here : tool.installed) {
            if (here.state == engine::InstalledIn::State::partial &&
                (years.empty() || std::ranges::find(years, here.year) != years.end())) {
                targets[{tool.id, here.year}] = true;
            }
        }
    }
    if (targets.empty()) {
        if (!quiet) {
            std::cout << "\u2611\ufe0f Every installed tool is intact." << std::endl;
        }
        return recovered;
    }
    catalog::Catalog held;
    load_catalog(held, context, invocation.output);
    if (held.empty()) {
        std::cout << "\u274c The tool list could not be loaded: " << targets.size()
                  << " installed version(s) whose files changed stay as they are." << std::endl;
        return 1;
    }
    // One installation for each tool, in the versions where it is not whole.
    std::map<catalog::Json, std::vector<int>> by_tool;
    for (const auto& [where, wanted] : targets) {
        by_tool[where.first].push_back(where.second);
    }
    int status = recovered;
    for (const auto& [id, tool_years] : by_tool) {
        const int done =
            run_batch(held, context, engine::BatchKind::installation,
                      {tool_years, {catalog::ToolId(id)}}, invocation.output, cancel, nullptr);
        if (done == 130) {
            return 130;
        }
        status = std::max(status, done);
    }
    return status;
}

catalog::Json versions_with_plugins(const Context& context) {
    catalog::Json years = catalog::Json::array();
    for (int year : context.where.sketchup_versions) {
        if (engine::folder_exists(locations::get_sketchup_plugins_path(context.where, year))) {
            years.push_back(year);
        }
    }
    return years;
}

std::optional<std::string> without_plugins(const Context& context, const catalog::Json& years) {
    for (int year : bridge::filter_years(years)) {
        const auto plugins = locations::get_sketchup_plugins_path(context.where, year);
        if (!engine::folder_exists(plugins)) {
            return "SketchUp " + std::to_string(year) + " has no Plugins folder at " +
                   platform::utf8_of(plugins) + "; start it once to make one";
        }
    }
    return std::nullopt;
}

}  // namespace cli
