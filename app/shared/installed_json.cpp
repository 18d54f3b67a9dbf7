/*
 * Converts the engine's records of installed tools, file differences and verification results into
 * JSON. The builders share the helpers that name states and kinds, so a word is spelled alike in
 * each result. Lists keep the order of their input.
 */
#include "app/shared/installed_json.h"

namespace bridge {

namespace {

using catalog::Json;

// Absence has no word here; state_json supplies "absent" when there is no record.
const char* state_name(engine::InstalledIn::State state) {
    return state == engine::InstalledIn::State::partial ? "partial" : "installed";
}

}  // namespace

Json installed_json(const std::vector<engine::InstalledTool>& listing) {
    // An explicit array makes an empty listing come out as [], where a default Json would be null.
    Json tools = Json::array();
    for (const engine::InstalledTool& tool : listing) {
        Json installed = Json::array();
        for (const engine::InstalledIn& here : tool.installed) {
            Json where = {
                {"year", here.year}, {"state", state_name(here.state)}, {"version", here.version}};
            if (here.previous) {
                where["previous"] = {{"version", here.previous->version},
                                     {"kept", here.previous->kept},
                                     {"bytes", here.previous->bytes}};
            }
            // Null means no hold, and the key is then left out rather than sent as null.
            if (!here.held_from.is_null()) {
                where["held_from"] = here.held_from;
            }
            if (!here.changed.empty()) {
                where["changed"] = differences_json(here.changed);
            }
            installed.push_back(std::move(where));
        }
        // in_catalog has three outcomes: true, false, or null when the optional is empty. Both
        // branches are Json so that the conditional has one type.
        tools.push_back({{"id", tool.id},
                         {"name", tool.name},
                         {"version", tool.version},
                         {"in_catalog", tool.in_catalog ? Json(*tool.in_catalog) : Json()},
                         {"removable", tool.removable},
                         {"installed", std::move(installed)},
                         {"update_years", tool.update_years}});
    }
    return tools;
}

const char* difference_name(engine::FileDifference::Kind kind) {
    using Kind = engine::FileDifference::Kind;
    // With no default, a compiler can warn about a kind added later. not_a_file leaves the switch
    // for the final return, which gives the function a value on every path.
    switch (kind) {
        case Kind::modified:
            return "modified";
        case Kind::missing:
            return "missing";
        case Kind::added:
            return "added";
        case Kind::not_a_file:
            break;
    }
    return "not_a_file";
}

Json differences_json(const std::vector<engine::FileDifference>& differences) {
    Json list = Json::array();
    for (const engine::FileDifference& difference : differences) {
        list.push_back({{"kind", difference_name(difference.kind)}, {"path", difference.path}});
    }
    return list;
}

Json integrity_json(const std::vector<engine::Integrity>& found) {
    using State = engine::Integrity::State;
    Json list = Json::array();
    for (const engine::Integrity& integrity : found) {
        // A state other than intact or changed reads as "not_verified". The differences key is
        // present even when its list is empty, unlike "changed" in installed_json.
        list.push_back({{"id", integrity.id},
                        {"name", integrity.name},
                        {"year", integrity.year},
                        {"state", integrity.state == State::intact    ? "intact"
                                  : integrity.state == State::changed ? "changed"
                                                                      : "not_verified"},
                        {"differences", differences_json(integrity.differences)}});
    }
    return list;
}

Json state_json(const engine::InstalledTool* tool, int year) {
    // A null tool and a tool with no record for that year both leave the pointer null and end as
    // "absent".
    if (const engine::InstalledIn* here = tool ? tool->in(year) : nullptr) {
        return {{"state", state_name(here->state)}, {"version", here->version}};
    }
    return {{"state", "absent"}, {"version", nullptr}};
}

}  // namespace bridge
