#include "engine/installed_state.h"

#include <algorithm>
#include <iostream>
#include <optional>
#include <variant>

#include "catalog/catalog.h"
#include "catalog/cleanup_names.h"
#include "catalog/tool_entry.h"
#include "engine/beneath.h"
#include "engine/cleanup_pass.h"
#include "engine/data_folder.h"
#include "engine/file_ops.h"
#include "platform/utf8_path.h"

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

// What one line of the record may hold: far more than any tool of the catalog needs, and little
// enough that every tool in every version stays well within the record's size.
constexpr size_t max_text_bytes = 256;  // an id, a name, a version
constexpr size_t max_names = 256;       // in each cleanup list
constexpr size_t max_name_bytes = 512;  // each cleanup name

// An id the record keeps: a text of bounded length or a number.
bool is_recordable_id(const Json& id) {
    return (id.is_string() && id.get_ref<const std::string&>().size() <= max_text_bytes) ||
           id.is_number();
}

// A name or a version as the record keeps it: a text of bounded length or a number; anything else
// is not kept (null).
Json bounded_text(const Json& value) {
    if ((value.is_string() && value.get_ref<const std::string&>().size() <= max_text_bytes) ||
        value.is_number()) {
        return value;
    }
    return Json();
}

// A tool's "cleanup" as the record keeps it: its "plugins" and "data_docs" names that meet the
// cleanup-name rule, as lists of texts; names that do not are never used, and are left out. Null
// when there is no "cleanup" object, or when a list is longer, or a name longer, than the record
// keeps: such a tool is then not removable from the record alone.
Json cleanup_of(const Json& entry) {
    const auto cleanup = entry.find("cleanup");
    if (cleanup == entry.end() || !cleanup->is_object()) {
        return Json();
    }
    Json kept = Json::object();
    for (const char* member : {"plugins", "data_docs"}) {
        Json names = Json::array();
        const auto list = cleanup->find(member);
        if (list != cleanup->end() && list->is_array()) {
            if (list->size() > max_names) {
                return Json();
            }
            for (const Json& name : *list) {
                if (!catalog::is_valid_cleanup_name(name)) {
                    continue;
                }
                if (name.get_ref<const std::string&>().size() > max_name_bytes) {
                    return Json();
                }
                names.push_back(name);
            }
        }
        kept[member] = std::move(names);
    }
    return kept;
}

std::filesystem::path record_path(const Settings& settings) {
    return DataFolder(settings.where.appdata_kelvora_dir).record();
}

// Far more than the record of every tool in every version needs, and far less than could exhaust
// the memory or, nested, the stack.
constexpr size_t max_record_bytes = size_t{4} << 20;
constexpr int max_record_depth = 32;

// One line of the record as this program writes it, or why it is not one.
std::variant<Recorded, std::string> line_of(const Json& line) {
    if (!line.is_object()) {
        return std::string("not an object");
    }
    const auto year = line.find("year");
    if (year == line.end() || !year->is_number_integer() || year->get<int64_t>() < 0 ||
        year->get<int64_t>() > 9999) {
        return std::string("no year");
    }
    const auto id = line.find("id");
    if (id == line.end() || !is_recordable_id(*id)) {
        return std::string("no id that the record keeps");
    }
    const Json name = line.value("name", Json());
    const Json version = line.value("version", Json());
    const Json cleanup = line.value("cleanup", Json());
    // Names that fail the cleanup-name rule are never used: they are left out here too.
    const Json kept = cleanup.is_null() ? Json() : cleanup_of(Json{{"cleanup", cleanup}});
    if (bounded_text(name) != name || bounded_text(version) != version ||
        kept.is_null() != cleanup.is_null()) {
        return std::string("a name, a version or cleanup names that the record does not keep");
    }
    return Recorded{year->get<int>(), *id, name, version, kept};
}

std::vector<Recorded> read_record(const Settings& settings) {
    std::vector<Recorded> record;
    try {
        // A record that is no regular file of a bounded size counts as broken.
        const auto text = read_own_file(record_path(settings), max_record_bytes);
        if (!text) {
            return record;
        }
        // What lies deeper than the record ever nests is dropped, never built: the line that
        // holds it is then not one the record writes, and is skipped alone.
        const Json document =
            catalog::parse_bounded(*text, max_record_depth, catalog::Deeper::leave_out);
        const Json& lines = document.at("installed");
        for (size_t index = 0; index < lines.size(); ++index) {
            auto line = line_of(lines.at(index));
            if (auto* kept = std::get_if<Recorded>(&line)) {
                record.push_back(std::move(*kept));
            } else {
                std::cerr << "Skipped line " << index + 1 << " of "
                          << platform::utf8_of(record_path(settings)) << ": "
                          << std::get<std::string>(line) << std::endl;
            }
        }
    } catch (const std::exception& error) {
        // Broken as a whole: rebuilt from what the disk holds.
        std::cerr << "Cannot read " << platform::utf8_of(record_path(settings)) << ": "
                  << error.what() << std::endl;
        record.clear();
    }
    return record;
}

std::string record_text(const std::vector<Recorded>& record) {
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
    return Json{{"installed", lines}}.dump(1) + "\n";
}

// Writes the record; one that its reader would refuse as too large is never written: the lines of
// the tool at hand then go without their names, or, when that is not enough, the record stays as
// it was.
void write_record(const Settings& settings, std::vector<Recorded> record, const Json& id) {
    std::string text = record_text(record);
    if (text.size() > max_record_bytes) {
        for (Recorded& line : record) {
            if (catalog::id_key(line.id) == catalog::id_key(id)) {
                line.cleanup = Json();
            }
        }
        text = record_text(record);
    }
    if (text.size() > max_record_bytes) {
        std::cerr << "Cannot write " << platform::utf8_of(record_path(settings))
                  << ": it would be larger than it may be" << std::endl;
        return;
    }
    write_own_file(record_path(settings), text);
}

bool same_tool(const Recorded& entry, int year, const Json& id) {
    return entry.year == year && catalog::id_key(entry.id) == catalog::id_key(id);
}

void change_record(const Settings& settings, const Json& tool_data, const std::vector<int>& years,
                   bool installed) {
    try {
        const Json& id = tool_data.at("id");
        if (!is_recordable_id(id)) {
            return;
        }
        std::vector<Recorded> record = read_record(settings);
        for (int year : years) {
            std::erase_if(record,
                          [&](const Recorded& entry) { return same_tool(entry, year, id); });
            if (installed) {
                record.push_back({year, id, bounded_text(tool_data.value("name", Json())),
                                  bounded_text(tool_data.value("version", Json())),
                                  cleanup_of(tool_data)});
            }
        }
        write_record(settings, std::move(record), id);
    } catch (const std::exception&) {
        // Only a cache: the next batch writes it anew from what it does.
    }
}

// How many of the names are there in the folder; nothing when it cannot be read.
std::optional<size_t> names_present(const std::filesystem::path& plugins,
                                    const std::vector<std::string>& names) {
    try {
        const platform::Handle base = open_folder(plugins);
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

    // The update rule: the versions that hold the whole tool at another version than the
    // catalog's. A tool of unknown catalog version has none.
    auto update_years = [](const Json& installed, const Json& version) {
        Json years = Json::array();
        if (!version.is_null()) {
            for (const Json& here : installed) {
                if (here["state"] == "installed" && here["version"] != version) {
                    years.push_back(here["year"]);
                }
            }
        }
        return years;
    };

    Json tools = Json::array();
    for (const Json* listed : catalog_entries(all_tools_data)) {
        const Json& entry = *listed;
        const Json& id = entry.at("id");
        const Json version = entry.value("version", Json());
        Json installed = where(id, plugin_names(entry));
        Json updates = update_years(installed, version);
        tools.push_back({{"id", id},
                         {"name", entry.value("name", Json())},
                         {"version", version},
                         {"in_catalog", true},
                         {"removable", true},
                         {"installed", std::move(installed)},
                         {"update_years", std::move(updates)}});
    }
    // Tools that only the record knows (no catalog held, or gone from it). Those whose names the
    // record kept can still be removed. Without a catalog nothing can say whether they are still
    // listed.
    const Json listed =
        all_tools_data.is_object() && all_tools_data.contains("tools") ? Json(false) : Json();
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
                         {"in_catalog", listed},
                         {"removable", !names.empty()},
                         {"installed", installed},
                         {"update_years", Json::array()}});
    }
    return tools;
}

std::vector<UpdateBatch> update_batches(const Json& listing) {
    std::vector<UpdateBatch> batches;
    for (const Json& tool : listing) {
        const Json& years = tool.value("update_years", Json::array());
        if (years.empty()) {
            continue;
        }
        std::vector<int> set;
        for (const Json& year : years) {
            set.push_back(year.get<int>());
        }
        auto batch = std::ranges::find(batches, set, &UpdateBatch::years);
        if (batch == batches.end()) {
            batches.push_back({set});
            batch = std::prev(batches.end());
        }
        batch->ids.push_back(tool["id"]);
    }
    return batches;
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
