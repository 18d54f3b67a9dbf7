#include "app/shared/installed_json.h"

namespace bridge {

namespace {

using catalog::Json;

const char* state_name(engine::InstalledIn::State state) {
    return state == engine::InstalledIn::State::partial ? "partial" : "installed";
}

}  // namespace

Json installed_json(const std::vector<engine::InstalledTool>& listing) {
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
            if (!here.held_from.is_null()) {
                where["held_from"] = here.held_from;
            }
            installed.push_back(std::move(where));
        }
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

Json state_json(const engine::InstalledTool* tool, int year) {
    if (const engine::InstalledIn* here = tool ? tool->in(year) : nullptr) {
        return {{"state", state_name(here->state)}, {"version", here->version}};
    }
    return {{"state", "absent"}, {"version", nullptr}};
}

}  // namespace bridge
