#include "app/cli/batch_commands.h"

#include <algorithm>
#include <atomic>
#include <iostream>
#include <memory>
#include <vector>

#include "app/batch_call.h"
#include "app/cli/query_commands.h"
#include "app/cli/sentences.h"
#include "app/cli/test_hooks.h"
#include "app/cli/usage.h"
#include "app/progress_json.h"
#include "engine/batches/batches.h"
#include "engine/fetch/catalog_fetch.h"
#include "engine/files/file_ops.h"
#include "engine/state/installed_state.h"
#include "locations/locations.h"
#include "platform/system.h"
#include "platform/utf8_path.h"
#include "text/plain_text.h"

namespace cli {

namespace {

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
int run_batch(const catalog::Catalog& held, const Context& context, bool install,
              const engine::BatchRequest& request, const Output& output,
              const std::shared_ptr<std::atomic<bool>>& cancel, catalog::Json* summary) {
    Printer printer(output, cancel);
    engine::Settings settings = context.engine_settings();
    settings.step_hook = crash_hook(locations::process_environment());
    const catalog::Json before =
        summary ? engine::installed_tools(held.all_tools_data(), settings) : catalog::Json();
    const engine::BatchOutcome outcome =
        install ? engine::run_installation_batch(request, held, settings, printer.host())
                : engine::run_uninstallation_batch(request, held, settings, printer.host());
    if (!outcome.log_file.empty() && !output.quiet) {
        std::cerr << "Log file: " << platform::utf8_of(outcome.log_file) << std::endl;
    }
    const bool told = summary || !printer.failed().empty();
    const catalog::Json after =
        told ? engine::installed_tools(held.all_tools_data(), settings) : catalog::Json();
    if (!printer.failed().empty()) {
        // After the log, what the window's dialog would say of each failed tool.
        std::vector<int> chosen = chosen_years(request);
        std::ranges::sort(chosen);
        for (const engine::Progress& failed : printer.failed()) {
            std::cerr << failure_sentence(failed, after, chosen, install) << std::endl;
        }
    }
    if (summary) {
        for (catalog::Json& tool : tool_summaries(before, after, request, install)) {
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

catalog::Json new_summary(const std::string& command) {
    return {{"command", command}, {"tools", catalog::Json::array()}};
}

}  // namespace

int batch(const Context& context, bool install, const catalog::Json& years,
          const catalog::Json& tools, const Output& output) {
    catalog::Catalog held;
    // Standard output carries only the batch, so the loader's line goes to standard error.
    engine::load_tools_list(held, context.server.tools_list_url, context.server.catalog_http,
                            std::cerr);
    if (!held.empty()) {
        catalog::Json known = held.all_tools_data();
        try {
            if (!install) {
                for (const catalog::Json& tool :
                     engine::installed_tools(known, context.engine_settings())) {
                    known["tools"].push_back({{"id", tool.at("id")}});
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
    catalog::Json summary = new_summary(install ? "install" : "uninstall");
    const int status = run_batch(held, context, install, request, output, cancellation(),
                                 output.summary ? &summary : nullptr);
    if (output.summary) {
        print_summary(summary);
    }
    return status;
}

int upgrade(const Context& context, const Output& output) {
    catalog::Catalog held;
    engine::load_tools_list(held, context.server.tools_list_url, context.server.catalog_http,
                            std::cerr);
    if (held.empty()) {
        std::cerr << "kelvora-tools: without the tool list nothing can say what is out of date\n";
        return 1;
    }
    const catalog::Json tools = status_of(held, context);
    const auto cancel = cancellation();
    catalog::Json summary = new_summary("upgrade");
    summary["ending"] = "complete";
    if (output.dry_run) {
        summary["dry_run"] = true;
    }
    int status = 0;
    int updated = 0;
    for (const catalog::Json& tool : tools) {
        const std::vector<int> years = update_years(tool);
        if (years.empty()) {
            continue;
        }
        ++updated;
        if (output.dry_run) {
            catalog::Json versions = catalog::Json::array();
            std::string line;
            for (int year : years) {
                const catalog::Json now = state_in(&tool, year);
                versions.push_back({{"year", year}, {"before", now}, {"after", tool["version"]}});
                line +=
                    (line.empty() ? "" : ", ") + std::to_string(year) + " " +
                    (now["version"].is_null() ? "version unknown" : "v" + text_of(now["version"])) +
                    " \u2192 v" + text_of(tool["version"]);
            }
            summary["tools"].push_back(
                {{"id", tool["id"]}, {"name", tool["name"]}, {"versions", versions}});
            if (!output.summary) {
                std::cout << text::one_line_text("Would update " + text_of(tool["name"]) + ": " +
                                                 line)
                          << '\n';
            }
        }
    }
    for (const engine::UpdateBatch& batch :
         output.dry_run ? std::vector<engine::UpdateBatch>() : engine::update_batches(tools)) {
        const int outcome = run_batch(held, context, true, {batch.years, batch.ids}, output, cancel,
                                      output.summary ? &summary : nullptr);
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
        std::cerr << "Every installed tool is up to date.\n";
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
