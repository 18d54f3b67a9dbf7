#include "app/cli/sentences.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "text/plain_text.h"

namespace cli {

const catalog::Json* tool_in(const catalog::Json& installed, const catalog::Json& id) {
    for (const catalog::Json& tool : installed) {
        if (catalog::ToolId(tool.at("id")) == catalog::ToolId(id)) {
            return &tool;
        }
    }
    return nullptr;
}

catalog::Json state_in(const catalog::Json* tool, int year) {
    if (tool) {
        for (const catalog::Json& where : tool->at("installed")) {
            if (where.value("year", 0) == year) {
                return {{"state", where.at("state")}, {"version", where.at("version")}};
            }
        }
    }
    return {{"state", "absent"}, {"version", nullptr}};
}

std::vector<int> chosen_years(const engine::BatchRequest& request) {
    std::vector<int> chosen;
    for (int year : request.years) {
        if (std::ranges::find(chosen, year) == chosen.end()) {
            chosen.push_back(year);
        }
    }
    return chosen;
}

catalog::Json tool_summaries(const catalog::Json& before, const catalog::Json& after,
                             const engine::BatchRequest& request, engine::BatchKind kind) {
    const std::vector<int> chosen = chosen_years(request);
    catalog::Json tools = catalog::Json::array();
    for (const catalog::ToolId& id : request.tools) {
        const catalog::Json* was = tool_in(before, id.json());
        const catalog::Json* is = tool_in(after, id.json());
        catalog::Json versions = catalog::Json::array();
        for (int year : chosen) {
            const catalog::Json then = state_in(was, year);
            const catalog::Json now = state_in(is, year);
            std::string outcome;
            if (kind == engine::BatchKind::rollback) {
                outcome = now["state"] == "installed" && now != then ? "rolled_back" : "failed";
            } else if (kind == engine::BatchKind::installation) {
                const bool current = now["state"] == "installed" && is &&
                                     now["version"] == is->value("version", catalog::Json());
                outcome = !current                    ? "failed"
                          : then["state"] == "absent" ? "installed"
                          : then == now               ? "reinstalled"
                                                      : "updated";
            } else {
                outcome = then["state"] == "absent"  ? "nothing_to_do"
                          : now["state"] == "absent" ? "removed"
                                                     : "failed";
            }
            versions.push_back(
                {{"year", year}, {"before", then}, {"after", now}, {"outcome", outcome}});
        }
        const catalog::Json* named = is ? is : was;
        tools.push_back({{"id", id.json()},
                         {"name", named ? named->value("name", catalog::Json()) : nullptr},
                         {"versions", versions}});
    }
    return tools;
}

std::string years_text(const std::vector<int>& years) {
    std::string text = "SketchUp ";
    for (size_t i = 0; i < years.size(); ++i) {
        text += (i == 0 ? "" : i + 1 == years.size() ? " and " : ", ") + std::to_string(years[i]);
    }
    return text;
}

std::string failure_sentence(const engine::Progress& result, const catalog::Json& after,
                             const std::vector<int>& years, engine::BatchKind kind) {
    const bool install = kind == engine::BatchKind::installation;
    const bool rollback = kind == engine::BatchKind::rollback;
    const catalog::Json* tool = tool_in(after, result.id.json());
    const std::string name = text::one_line_text(
        result.tool.is_string() ? result.tool.get<std::string>() : result.id.json().dump());
    std::string what = name + (install    ? " could not be installed"
                               : rollback ? " could not be rolled back"
                                          : " could not be removed");
    if (install && result.failure) {
        const long status = result.failure->http_status;
        const uint64_t received = result.failure->received;
        what = result.failure->not_as_signed
                   ? "The download of " + name + " does not match what Kelvora signed"
               : status ? "The server refused the download of " + name + " (HTTP " +
                            std::to_string(status) + ")"
               : received
                   ? "The download of " + name + " broke off after " + text::size_text(received)
                   : "The download of " + name + " could not be made";
    }
    // The versions that hold the tool whole, by the version they hold, in the order first met.
    std::vector<std::pair<catalog::Json, std::vector<int>>> held;
    std::vector<int> partial;
    for (int year : years) {
        const catalog::Json here = state_in(tool, year);
        if (here["state"] == "partial") {
            partial.push_back(year);
        } else if (here["state"] == "installed") {
            auto same = std::ranges::find_if(
                held, [&](const auto& h) { return h.first == here["version"]; });
            if (same == held.end()) {
                held.push_back({here["version"], {}});
                same = std::prev(held.end());
            }
            same->second.push_back(year);
        }
    }
    std::vector<std::string> parts;
    for (const auto& [version, where] : held) {
        const bool one = where.size() == 1;
        if (rollback && version.is_string()) {
            parts.push_back(years_text(where) + (one ? " keeps" : " keep") + " version " +
                            text::one_line_text(version.get<std::string>()));
        } else if (!install && !rollback) {
            parts.push_back(years_text(where) + (one ? " still has it" : " still have it"));
        } else if (!version.is_string()) {
            parts.push_back(years_text(where) +
                            (one ? " keeps the version it had" : " keep the version they had"));
        } else {
            const bool current = tool && tool->value("version", catalog::Json()) == version;
            parts.push_back(
                years_text(where) +
                (current ? (one ? " now has" : " now have") : (one ? " keeps" : " keep")) +
                " version " + text::one_line_text(version.get<std::string>()));
        }
    }
    if (!partial.empty()) {
        parts.push_back(years_text(partial) + (partial.size() == 1 ? " holds" : " hold") +
                        " only part of it");
    }
    if ((install || rollback) && parts.empty()) {
        parts.emplace_back(install ? "nothing was installed" : "nothing was changed");
    }
    for (size_t i = 0; i < parts.size(); ++i) {
        what += "; " + parts[i];
    }
    return what + ".";
}

}  // namespace cli
