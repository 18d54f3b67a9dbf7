#include "engine/installed_state.h"

#include <algorithm>
#include <optional>

#include "catalog/catalog.h"
#include "catalog/cleanup_names.h"
#include "catalog/tool_entry.h"
#include "engine/beneath.h"
#include "engine/cleanup_pass.h"
#include "engine/data_folder.h"
#include "engine/file_ops.h"

namespace engine {

namespace {

using catalog::Json;

// One line of the record: a tool in a version, at a version of its own.
struct Recorded {
    int year = 0;
    Json id;
    Json name;
    Json version;
    Json cleanup;  // the tool's "cleanup" when it was installed: what a removal without the
                   // catalog deletes; null in records written before it was kept
};

// A tool's "cleanup" as the record keeps it: the object, or null.
Json cleanup_of(const Json& entry) {
    Json cleanup = entry.value("cleanup", Json());
    return cleanup.is_object() ? cleanup : Json();
}

std::filesystem::path record_path(const Settings& settings) {
    return DataFolder(settings.where.appdata_kelvora_dir).record();
}

// Far more than the record of every tool in every version needs, and far less than could exhaust
// the memory or, nested, the stack.
constexpr size_t max_record_bytes = size_t{4} << 20;
constexpr int max_record_depth = 32;

std::vector<Recorded> read_record(const Settings& settings) {
    std::vector<Recorded> record;
    try {
        // A record that is no regular file of a bounded size counts as broken.
        const auto text = read_own_file(record_path(settings), max_record_bytes);
        if (!text) {
            return record;
        }
        const Json document = Json::parse(*text, [](int depth, Json::parse_event_t, Json&) {
            if (depth > max_record_depth) {
                throw std::runtime_error("the record is nested too deep");
            }
            return true;
        });
        for (const Json& line : document.at("installed")) {
            record.push_back({line.at("year").get<int>(), line.at("id"), line.value("name", Json()),
                              line.value("version", Json()), cleanup_of(line)});
        }
    } catch (const std::exception&) {
        record.clear();  // broken: rebuilt from what the disk holds
    }
    return record;
}

void write_record(const Settings& settings, const std::vector<Recorded>& record) {
    Json lines = Json::array();
    for (const Recorded& entry : record) {
        lines.push_back({{"year", entry.year},
                         {"id", entry.id},
                         {"name", entry.name},
                         {"version", entry.version}});
        if (!entry.cleanup.is_null()) {
            lines.back()["cleanup"] = entry.cleanup;
        }
    }
    write_own_file(record_path(settings), Json{{"installed", lines}}.dump(1) + "\n");
}

bool same_tool(const Recorded& entry, int year, const Json& id) {
    return entry.year == year && catalog::id_key(entry.id) == catalog::id_key(id);
}

void change_record(const Settings& settings, const Json& tool_data, const std::vector<int>& years,
                   bool installed) {
    try {
        const Json& id = tool_data.at("id");
        std::vector<Recorded> record = read_record(settings);
        for (int year : years) {
            std::erase_if(record,
                          [&](const Recorded& entry) { return same_tool(entry, year, id); });
            if (installed) {
                record.push_back({year, id, tool_data.value("name", Json()),
                                  tool_data.value("version", Json()), cleanup_of(tool_data)});
            }
        }
        write_record(settings, record);
    } catch (const std::exception&) {
        // Only a cache: the next batch writes it anew from what it does.
    }
}

// How many of the names are there in the folder; nothing when it cannot be read.
std::optional<size_t> names_present(const std::filesystem::path& plugins,
                                    const std::vector<std::string>& names) {
    try {
        const Descriptor base = open_folder(plugins);
        size_t present = 0;
        for (const std::string& name : names) {
            present += look_up_beneath(base, name_components(name)).state == Found::present;
        }
        return present;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The catalog's entries that have a usable id.
std::vector<const Json*> catalog_entries(const Json& all_tools_data) {
    std::vector<const Json*> entries;
    const auto tools = all_tools_data.find("tools");
    if (tools != all_tools_data.end() && tools->is_array()) {
        for (const Json& entry : *tools) {
            if (entry.is_object() && entry.contains("id") && catalog::id_key(entry.at("id"))) {
                entries.push_back(&entry);
            }
        }
    }
    return entries;
}

// The valid "plugins" names of a tool entry (or of {"cleanup": ...}); none without a "cleanup".
std::vector<std::string> plugin_names(const Json& entry) {
    std::vector<std::string> names;
    try {
        for (const Json& name : catalog::ToolEntry(entry).plugins()) {
            if (catalog::is_valid_cleanup_name(name)) {
                names.push_back(name.get<std::string>());
            }
        }
    } catch (const std::exception&) {
        // No "cleanup": only the record can tell.
    }
    return names;
}

// A tool entry made from a line of the record, as a removal reads one from the catalog.
Json recorded_entry(const Recorded& line) {
    return {
        {"id", line.id}, {"name", line.name}, {"version", line.version}, {"cleanup", line.cleanup}};
}

// For each tool the record knows and the catalog does not list, its newest line.
std::vector<const Recorded*> record_only(const std::vector<Recorded>& record,
                                         const Json& all_tools_data) {
    std::vector<std::string> known;
    for (const Json* entry : catalog_entries(all_tools_data)) {
        known.push_back(*catalog::id_key(entry->at("id")));
    }
    std::vector<const Recorded*> lines;
    for (auto line = record.rbegin(); line != record.rend(); ++line) {
        const auto key = catalog::id_key(line->id);
        if (key && std::find(known.begin(), known.end(), *key) == known.end()) {
            known.push_back(*key);
            lines.push_back(&*line);
        }
    }
    std::reverse(lines.begin(), lines.end());
    return lines;
}

}  // namespace

void record_installed(const Settings& settings, const Json& tool_data,
                      const std::vector<int>& years) {
    change_record(settings, tool_data, years, true);
}

void record_removed(const Settings& settings, const Json& tool_data,
                    const std::vector<int>& years) {
    change_record(settings, tool_data, years, false);
}

Json installed_tools(const Json& all_tools_data, const Settings& settings) {
    const std::vector<Recorded> record = read_record(settings);
    auto recorded = [&](int year, const Json& id) -> const Recorded* {
        for (const Recorded& entry : record) {
            if (same_tool(entry, year, id)) {
                return &entry;
            }
        }
        return nullptr;
    };
    std::vector<std::pair<int, std::filesystem::path>> folders;
    for (int year : settings.where.sketchup_versions) {
        const auto plugins = locations::get_sketchup_plugins_path(settings.where, year);
        if (folder_exists(plugins)) {
            folders.emplace_back(year, plugins);
        }
    }
    // Where the tool is: from the disk when its "plugins" names are known, else from the record.
    auto where = [&](const Json& id, const std::vector<std::string>& names) {
        Json installed = Json::array();
        for (const auto& [year, plugins] : folders) {
            const Recorded* line = recorded(year, id);
            std::string state;
            if (names.empty()) {
                state = line ? "installed" : "";
            } else if (auto present = names_present(plugins, names); present && *present > 0) {
                state = *present == names.size() ? "installed" : "partial";
            }
            if (!state.empty()) {
                installed.push_back(
                    {{"year", year}, {"state", state}, {"version", line ? line->version : Json()}});
            }
        }
        return installed;
    };

    Json tools = Json::array();
    for (const Json* listed : catalog_entries(all_tools_data)) {
        const Json& entry = *listed;
        const Json& id = entry.at("id");
        tools.push_back({{"id", id},
                         {"name", entry.value("name", Json())},
                         {"version", entry.value("version", Json())},
                         {"in_catalog", true},
                         {"removable", true},
                         {"installed", where(id, plugin_names(entry))}});
    }
    // Tools that only the record knows (no catalog held, or gone from it). Those whose names the
    // record kept can still be removed.
    for (const Recorded* line : record_only(record, all_tools_data)) {
        const auto names = plugin_names(recorded_entry(*line));
        Json installed = Json::array();
        if (names.empty()) {
            for (const Recorded& other : record) {
                if (catalog::id_key(other.id) == catalog::id_key(line->id)) {
                    installed.push_back(
                        {{"year", other.year}, {"state", "installed"}, {"version", other.version}});
                }
            }
        } else {
            installed = where(line->id, names);
        }
        tools.push_back({{"id", line->id},
                         {"name", line->name},
                         {"version", nullptr},
                         {"in_catalog", false},
                         {"removable", !names.empty()},
                         {"installed", installed}});
    }
    return tools;
}

Json recorded_tools(const Json& all_tools_data, const Settings& settings) {
    const std::vector<Recorded> record = read_record(settings);
    Json tools = Json::array();
    for (const Recorded* line : record_only(record, all_tools_data)) {
        Json entry = recorded_entry(*line);
        if (!plugin_names(entry).empty()) {
            entry[FROM_RECORD] = true;
            tools.push_back(std::move(entry));
        }
    }
    return tools;
}

}  // namespace engine
