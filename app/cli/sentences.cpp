/*
 * Works out what a batch did by comparing the installed state before and after it, or by reading
 * the state after it alone. tool_summaries gives scripts one outcome for each tool and year, with
 * the years first reduced by chosen_years. For a person, failed_tool gathers the reason and what
 * each year now holds as a plain value, and failure_sentence hands that value to the engine's
 * English wording. Nothing here changes the disk or keeps state between calls.
 */
#include "app/cli/sentences.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "app/shared/installed_json.h"
#include "engine/words/english.h"

namespace cli {

// Years 2025, 2024, 2025 give 2025, 2024: the first mention sets the place. The search is linear,
// which suits a short list.
std::vector<int> chosen_years(const engine::BatchRequest& request) {
    std::vector<int> chosen;
    for (int year : request.years) {
        if (std::ranges::find(chosen, year) == chosen.end()) {
            chosen.push_back(year);
        }
    }
    return chosen;
}

catalog::Json tool_summaries(const std::vector<engine::InstalledTool>& before,
                             const std::vector<engine::InstalledTool>& after,
                             const engine::BatchRequest& request, engine::BatchKind kind) {
    using bridge::state_json;
    const std::vector<int> chosen = chosen_years(request);
    // Starts as an array so that a request without tools gives [] and not null.
    catalog::Json tools = catalog::Json::array();
    for (const catalog::ToolId& id : request.tools) {
        const engine::InstalledTool* was = engine::find_installed(before, id);
        const engine::InstalledTool* is = engine::find_installed(after, id);
        catalog::Json versions = catalog::Json::array();
        for (int year : chosen) {
            const catalog::Json then = state_json(was, year);
            const catalog::Json now = state_json(is, year);
            std::string outcome;
            if (kind == engine::BatchKind::rollback) {
                // A rollback must leave the tool whole and also change its state; the same state
                // before and after means that nothing was put back.
                outcome = now["state"] == "installed" && now != then ? "rolled_back" : "failed";
            } else if (kind == engine::BatchKind::installation) {
                // Being installed is not enough: the version held must be the one the tool's entry
                // names after the batch. If that is 1.1, going from 1.0 to 1.1 is "updated", while
                // staying at 1.0 is "failed".
                const bool current =
                    now["state"] == "installed" && is && now["version"] == is->version;
                // The order matters: failure is ruled out first, then a fresh installation. then
                // == now compares the whole state, so a tool held in part before and whole now
                // counts as "updated".
                outcome = !current                    ? "failed"
                          : then["state"] == "absent" ? "installed"
                          : then == now               ? "reinstalled"
                                                      : "updated";
            } else {
                // Any other kind is treated as a removal. A tool still held in part afterwards is
                // "failed", since only "absent" counts as removed.
                outcome = then["state"] == "absent"  ? "nothing_to_do"
                          : now["state"] == "absent" ? "removed"
                                                     : "failed";
            }
            versions.push_back(
                {{"year", year}, {"before", then}, {"after", now}, {"outcome", outcome}});
        }
        // After a removal the tool may be gone from the later state, so the earlier one supplies
        // the name; with neither the name is null.
        const engine::InstalledTool* named = is ? is : was;
        tools.push_back(
            {{"id", id.json()}, {"name", named ? named->name : nullptr}, {"versions", versions}});
    }
    return tools;
}

std::string years_text(const std::vector<int>& years) {
    std::string text = "SketchUp ";
    for (size_t i = 0; i < years.size(); ++i) {
        // The first place is tested before the last, so a single year gets no " and ".
        text += (i == 0 ? "" : i + 1 == years.size() ? " and " : ", ") + std::to_string(years[i]);
    }
    return text;
}

// Repeated years are not reduced here and would be named twice, so pass each year once. A year
// where the tool is absent goes into neither list.
engine::events::FailedTool failed_tool(const engine::Progress& result,
                                       const std::vector<engine::InstalledTool>& after,
                                       const std::vector<int>& years, engine::BatchKind kind) {
    using Reason = engine::events::FailedTool::Reason;
    const engine::InstalledTool* tool = engine::find_installed(after, result.id);
    engine::events::FailedTool failed;
    failed.kind = kind;
    failed.tool =
        result.tool.is_string() ? result.tool.get<std::string>() : result.id.json().dump();
    // Only a failed download fills these fields; otherwise the reason keeps its default.
    if (kind == engine::BatchKind::installation && result.failure) {
        failed.http_status = result.failure->http_status;
        failed.received = result.failure->received;
        // The first match wins: a signature mismatch outranks an HTTP status, and a status
        // outranks bytes received. Status 404 with 512 bytes is refused; no status with 512 bytes
        // is broke_off.
        failed.reason = result.failure->not_as_signed ? Reason::not_as_signed
                        : failed.http_status          ? Reason::refused
                        : failed.received             ? Reason::broke_off
                                                      : Reason::not_downloaded;
    }
    // The versions that hold the tool whole, by the version they hold, in the order first met.
    for (int year : years) {
        const catalog::Json here = bridge::state_json(tool, year);
        if (here["state"] == "partial") {
            failed.partial.push_back(year);
        } else if (here["state"] == "installed") {
            // Stays empty when the version is not a string. Empty optionals compare equal, so all
            // such years share one group.
            std::optional<std::string> version;
            if (here["version"].is_string()) {
                version = here["version"].get<std::string>();
            }
            // With 1.0 in 2024, 1.1 in 2025 and 1.0 in 2026, held becomes 1.0 with 2024 and 2026,
            // then 1.1 with 2025.
            auto same = std::ranges::find_if(
                failed.held, [&](const auto& held) { return held.version == version; });
            if (same == failed.held.end()) {
                const bool current = tool && version && tool->version == *version;
                failed.held.push_back({.years = {}, .version = version, .current = current});
                // The search ended at the old end, so same is set anew to the entry just added
                // before its years are filled.
                same = std::prev(failed.held.end());
            }
            same->years.push_back(year);
        }
    }
    return failed;
}

std::string failure_sentence(const engine::Progress& result,
                             const std::vector<engine::InstalledTool>& after,
                             const std::vector<int>& years, engine::BatchKind kind) {
    return engine::english_failure(failed_tool(result, after, years, kind));
}

}  // namespace cli
