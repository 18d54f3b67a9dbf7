#include "engine/state/installed_state.h"

#include <algorithm>
#include <exception>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <tuple>
#include <variant>

#include "catalog/catalog.h"
#include "catalog/cleanup_names.h"
#include "engine/basics/data_folder.h"
#include "engine/cleanup/cleanup_pass.h"
#include "engine/files/beneath.h"
#include "engine/files/file_ops.h"
#include "engine/state/kept_versions.h"
#include "engine/state/manifests.h"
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
    // The version this one was rolled back from: while the catalog offers that version, the tool
    // is held there (left out of the updates). Null when it was not rolled back.
    Json held_from{};
    // The name of the manifest of what was put in place (engine/state/manifests.h); null when
    // an older release installed it: not yet verified.
    Json manifest{};
    // The version kept to roll back to, as this program kept it: {"manifest": its files'
    // manifest, "description": the SHA-256 of its kept.json}; null when none was.
    Json kept{};
};

// Whether a value is a manifest's name as the record keeps it.
bool is_name_or_null(const Json& value) {
    return value.is_null() || (value.is_string() && is_manifest_name(value.get<std::string>()));
}

// Where a manifest's items lie in the Plugins folder: at their names.
std::vector<ItemAt> items_at(const Manifest& manifest) {
    std::vector<ItemAt> at;
    for (const std::string& item : manifest.items) {
        at.push_back({.path = item, .components = name_components(item)});
    }
    return at;
}

// The manifests the record's lines name, each read (and its hash checked) once for a whole
// listing: every version a tool was installed in names the same one.
class ManifestsRead {
  public:
    explicit ManifestsRead(const Settings& settings) : settings_(settings) {}
    // The manifest of that name, or nullptr when the name is none or it cannot be read whole.
    const Manifest* of(const Json& name) {
        if (!name.is_string()) {
            return nullptr;
        }
        auto [found, added] = read_.try_emplace(name.get<std::string>());
        if (added) {
            found->second = read_manifest(settings_, found->first);
        }
        return found->second ? &*found->second : nullptr;
    }

  private:
    const Settings& settings_;
    std::map<std::string, std::optional<Manifest>> read_;
};

bool is_kept_reference(const Json& kept) {
    if (kept.is_null()) {
        return true;
    }
    if (!kept.is_object() || kept.size() != 2 || !kept.contains("manifest") ||
        !kept.contains("description")) {
        return false;
    }
    const Json& description = kept.at("description");
    return is_name_or_null(kept.at("manifest")) && description.is_string() &&
           is_manifest_name(description.get<std::string>());
}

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
Json cleanup_of(const catalog::Tool& tool) {
    if (!tool.has_cleanup()) {
        return Json();
    }
    Json kept = Json::object();
    for (const auto& [member, list] :
         {std::pair{"plugins", &tool.plugins()}, std::pair{"data_docs", &tool.data_docs()}}) {
        if (list->size() > max_names) {
            return Json();
        }
        Json names = Json::array();
        for (const Json& name : *list) {
            if (!catalog::is_valid_cleanup_name(name)) {
                continue;
            }
            if (name.get_ref<const std::string&>().size() > max_name_bytes) {
                return Json();
            }
            names.push_back(name);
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
    const Json held_from = line.value("held_from", Json());
    const Json manifest = line.value("manifest", Json());
    const Json kept_version = line.value("kept", Json());
    if (!is_name_or_null(manifest) || !is_kept_reference(kept_version)) {
        return std::string("a manifest that the record does not keep");
    }
    // Names that fail the cleanup-name rule are never used: they are left out here too.
    const Json kept =
        cleanup.is_null() ? Json() : cleanup_of(catalog::Tool({{"id", *id}, {"cleanup", cleanup}}));
    if (bounded_text(name) != name || bounded_text(version) != version ||
        bounded_text(held_from) != held_from || kept.is_null() != cleanup.is_null()) {
        return std::string("a name, a version or cleanup names that the record does not keep");
    }
    return Recorded{year->get<int>(), *id, name, version, kept, held_from, manifest, kept_version};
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

Json line_json(const Recorded& entry) {
    Json line = {
        {"year", entry.year}, {"id", entry.id}, {"name", entry.name}, {"version", entry.version}};
    if (!entry.cleanup.is_null()) {
        line["cleanup"] = entry.cleanup;
    }
    if (!entry.held_from.is_null()) {
        line["held_from"] = entry.held_from;
    }
    if (!entry.manifest.is_null()) {
        line["manifest"] = entry.manifest;
    }
    if (!entry.kept.is_null()) {
        line["kept"] = entry.kept;
    }
    return line;
}

std::string record_text(const std::vector<Recorded>& record) {
    Json lines = Json::array();
    for (const Recorded& entry : record) {
        lines.push_back(line_json(entry));
    }
    return Json{{"installed", lines}}.dump(1) + "\n";
}

// Writes the record; one that its reader would refuse as too large is never written: the lines of
// the tool at hand then go without their names, or, when that is not enough, the record stays as
// it was.
void write_record(const Settings& settings, std::vector<Recorded> record,
                  const catalog::ToolId& id) {
    std::string text = record_text(record);
    if (text.size() > max_record_bytes) {
        for (Recorded& line : record) {
            if (catalog::ToolId(line.id) == id) {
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

bool same_tool(const Recorded& entry, int year, const catalog::ToolId& id) {
    return entry.year == year && catalog::ToolId(entry.id) == id;
}

// The line that says the tool is installed in the year.
Recorded line_for(const catalog::Tool& tool, int year) {
    return {year, tool.id().json(), bounded_text(tool.name_value()),
            bounded_text(tool.version_value()), cleanup_of(tool)};
}

// Sets the tool's line of each year: the line `line_of_year` gives, or none when it gives none.
// The record is read and written once. Never throws: the record is only a cache of what the disk
// holds, and the next batch writes it anew from what it does.
void set_lines(const Settings& settings, const catalog::ToolId& id, const std::vector<int>& years,
               const std::function<std::optional<Recorded>(int year)>& line_of_year) {
    try {
        if (!is_recordable_id(id.json())) {
            return;
        }
        std::vector<Recorded> record = read_record(settings);
        for (int year : years) {
            std::erase_if(record,
                          [&](const Recorded& entry) { return same_tool(entry, year, id); });
            if (auto line = line_of_year(year)) {
                record.push_back(std::move(*line));
            }
        }
        write_record(settings, std::move(record), id);
    } catch (const std::exception&) {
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

// The valid "plugins" names of a tool; none without a "cleanup".
std::vector<std::string> plugin_names(const catalog::Tool& tool) {
    std::vector<std::string> names;
    if (tool.has_cleanup()) {
        for (const Json& name : tool.plugins()) {
            if (catalog::is_valid_cleanup_name(name)) {
                names.push_back(name.get<std::string>());
            }
        }
    }
    return names;
}

// A tool made from a line of the record, as a removal reads one from the catalog.
catalog::Tool recorded_tool(const Recorded& line) {
    return catalog::Tool({{"id", line.id},
                          {"name", line.name},
                          {"version", line.version},
                          {"cleanup", line.cleanup}},
                         catalog::Origin::record);
}

// For each tool the record knows and the listed tools do not include, its newest line.
std::vector<const Recorded*> record_only(const std::vector<Recorded>& record,
                                         const catalog::ToolList& listed) {
    std::vector<const Recorded*> lines;
    std::vector<catalog::ToolId> seen;
    for (auto line = record.rbegin(); line != record.rend(); ++line) {
        const catalog::ToolId id(line->id);
        if (!listed.find(id) && std::ranges::find(seen, id) == seen.end()) {
            seen.push_back(id);
            lines.push_back(&*line);
        }
    }
    std::reverse(lines.begin(), lines.end());
    return lines;
}

}  // namespace

void note_in_record(const Settings& settings, const std::function<void()>& write) {
    // Only a point where a test can end the run or throw (a cancel among it): the change is
    // made, so the record is written all the same, and what was thrown goes on afterwards.
    std::exception_ptr thrown;
    try {
        if (settings.step_hook) {
            settings.step_hook("record");
        }
    } catch (...) {
        thrown = std::current_exception();
    }
    write();
    if (thrown) {
        std::rethrow_exception(thrown);
    }
}

void record_installed(const Settings& settings, const catalog::Tool& tool,
                      const std::vector<int>& years) {
    set_lines(settings, tool.id(), years, [&](int year) { return line_for(tool, year); });
}

void record_removed(const Settings& settings, const catalog::ToolId& id,
                    const std::vector<int>& years) {
    set_lines(settings, id, years, [](int) { return std::optional<Recorded>(); });
}

Json record_note(const Settings& settings, const catalog::ToolId& id, const catalog::Tool* tool,
                 int year) {
    try {
        if (!is_recordable_id(id.json())) {
            return Json();
        }
        Json before;
        for (const Recorded& entry : read_record(settings)) {
            if (same_tool(entry, year, id)) {
                before = line_json(entry);
            }
        }
        return {{"record",
                 {{"year", year},
                  {"id", id.json()},
                  {"before", std::move(before)},
                  {"after", tool ? line_json(line_for(*tool, year)) : Json()}}}};
    } catch (const std::exception&) {
        return Json();
    }
}

Json recorded_line(const Settings& settings, const catalog::ToolId& id, int year) {
    try {
        for (const Recorded& entry : read_record(settings)) {
            if (same_tool(entry, year, id)) {
                return line_json(entry);
            }
        }
    } catch (const std::exception&) {
    }
    return Json();
}

Json rollback_note(const Settings& settings, const KeptVersion& kept, int year,
                   const Json& held_from) {
    try {
        const catalog::ToolId id(kept.id);
        if (!is_recordable_id(id.json())) {
            return Json();
        }
        const Json before = recorded_line(settings, id, year);
        // The line the kept version had; without one (or one of another tool or year), the line
        // now with the kept version's name and version.
        std::optional<Recorded> after;
        if (!kept.record.is_null()) {
            auto read = line_of(kept.record);
            if (auto* line = std::get_if<Recorded>(&read);
                line && line->year == year && catalog::ToolId(line->id) == id) {
                after = std::move(*line);
            }
        }
        if (!after) {
            auto read =
                line_of(before.is_null() ? Json{{"year", year}, {"id", id.json()}} : before);
            after = std::get<Recorded>(read);
            after->name = bounded_text(kept.name);
            after->version = bounded_text(kept.version);
        }
        after->held_from = bounded_text(held_from);
        return {{"record",
                 {{"year", year},
                  {"id", id.json()},
                  {"before", before},
                  {"after", line_json(*after)}}}};
    } catch (const std::exception&) {
        return Json();
    }
}

void apply_record_note(const Settings& settings, const Json& note, int year, bool made) {
    try {
        if (!note.is_object() || !note.contains("record")) {
            return;
        }
        const Json& change = note.at("record");
        const Json& id = change.at("id");
        // A note of another version's folder, or one that no run of this program wrote, is not
        // acted on.
        if (change.at("year") != year || !is_recordable_id(id)) {
            return;
        }
        const Json& wanted = change.at(made ? "after" : "before");
        std::optional<Recorded> line;
        if (!wanted.is_null()) {
            auto read = line_of(wanted);
            auto* kept = std::get_if<Recorded>(&read);
            if (!kept || kept->year != year || catalog::ToolId(kept->id) != catalog::ToolId(id)) {
                return;
            }
            line = std::move(*kept);
        }
        set_lines(settings, catalog::ToolId(id), {year}, [&](int) { return line; });
    } catch (const std::exception&) {
        // Only a cache: the next batch writes it anew from what it does.
    }
}

std::vector<Integrity> verify_installed(const Settings& settings, const std::vector<int>& years,
                                        const std::vector<catalog::ToolId>& ids) {
    std::vector<Integrity> found;
    ManifestsRead manifests(settings);
    for (const Recorded& line : read_record(settings)) {
        const catalog::ToolId id(line.id);
        if ((!years.empty() && std::ranges::find(years, line.year) == years.end()) ||
            (!ids.empty() && std::ranges::find(ids, id) == ids.end())) {
            continue;
        }
        Integrity integrity{.id = line.id,
                            .name = line.name,
                            .year = line.year,
                            .state = Integrity::State::intact,
                            .differences = {}};
        const Manifest* manifest = manifests.of(line.manifest);
        const auto plugins = locations::get_sketchup_plugins_path(settings.where, line.year);
        if (!manifest) {
            integrity.state = Integrity::State::not_verified;
        } else {
            try {
                integrity.differences =
                    differences(open_folder(plugins), items_at(*manifest), *manifest, true);
            } catch (const std::exception&) {
                integrity.differences = {{FileDifference::Kind::missing, manifest->items.front()}};
            }
            if (!integrity.differences.empty()) {
                integrity.state = Integrity::State::changed;
            }
        }
        found.push_back(std::move(integrity));
    }
    std::ranges::sort(found, [](const Integrity& a, const Integrity& b) {
        return std::tie(a.year, a.id) < std::tie(b.year, b.id);
    });
    return found;
}

void sweep_unrecorded_manifests(const Settings& settings) {
    try {
        const auto text = read_own_file(record_path(settings), max_record_bytes);
        if (!text) {
            // Without a record nothing names a manifest; a record that cannot be read says
            // nothing either way: they stay.
            return;
        }
        std::set<std::string> in_use;
        for (const Recorded& line : read_record(settings)) {
            if (line.manifest.is_string()) {
                in_use.insert(line.manifest.get<std::string>());
            }
            if (line.kept.is_object() && line.kept.at("manifest").is_string()) {
                in_use.insert(line.kept.at("manifest").get<std::string>());
            }
        }
        sweep_manifests(settings, in_use);
    } catch (const std::exception&) {
        // They take a little room until the next batch.
    }
}

const InstalledIn* InstalledTool::in(int year) const {
    for (const InstalledIn& here : installed) {
        if (here.year == year) {
            return &here;
        }
    }
    return nullptr;
}

const InstalledTool* find_installed(const std::vector<InstalledTool>& listing,
                                    const catalog::ToolId& id) {
    for (const InstalledTool& tool : listing) {
        if (catalog::ToolId(tool.id) == id) {
            return &tool;
        }
    }
    return nullptr;
}

std::vector<InstalledTool> installed_tools(const Json& all_tools_data, const Settings& settings) {
    const std::vector<Recorded> record = read_record(settings);
    ManifestsRead manifests(settings);
    auto recorded = [&](int year, const catalog::ToolId& id) -> const Recorded* {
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
    // Where the tool is: from the disk when its "plugins" names are known, else from the record;
    // with the version kept to roll back to, and the hold while the catalog offers the version
    // rolled back from (or no catalog version is known).
    auto where = [&](const catalog::ToolId& id, const std::vector<std::string>& names,
                     const Json& catalog_version) {
        std::vector<InstalledIn> installed;
        for (const auto& [year, plugins] : folders) {
            const Recorded* line = recorded(year, id);
            std::optional<InstalledIn::State> state;
            if (names.empty()) {
                if (line) {
                    state = InstalledIn::State::installed;
                }
            } else if (auto present = names_present(plugins, names); present && *present > 0) {
                state = *present == names.size() ? InstalledIn::State::installed
                                                 : InstalledIn::State::partial;
            }
            if (!state) {
                continue;
            }
            InstalledIn here{.year = year,
                             .state = *state,
                             .version = line ? line->version : Json(),
                             .previous = std::nullopt,
                             .held_from = Json()};
            try {
                // Only the version this program kept is offered: a kept folder planted or
                // changed since is not.
                if (const auto kept = find_kept(plugins, id);
                    kept && line && kept_whole(settings, plugins, id, *kept, line->kept, false)) {
                    here.previous = InstalledIn::Kept{.version = kept->version.version,
                                                      .kept = kept->version.kept,
                                                      .bytes = kept->bytes};
                }
            } catch (const std::exception&) {
                // Not one this program kept: nothing to roll back to.
            }
            if (line && !line->held_from.is_null() &&
                (catalog_version.is_null() || line->held_from == catalog_version)) {
                here.held_from = line->held_from;
            }
            // What is there against what was put in place, by sizes: cheap enough for every row.
            if (const Manifest* manifest = line ? manifests.of(line->manifest) : nullptr) {
                here.verified = true;
                // A version that holds the tool in part says so already.
                try {
                    if (here.state == InstalledIn::State::installed) {
                        here.changed = differences(open_folder(plugins), items_at(*manifest),
                                                   *manifest, false);
                    }
                } catch (const std::exception&) {
                    here.changed = {{FileDifference::Kind::missing, manifest->items.front()}};
                }
            }
            installed.push_back(std::move(here));
        }
        return installed;
    };

    // The update rule: the versions that hold the whole tool at another version than the
    // catalog's, are not held back from it by a rollback, and are among those the tool supports.
    // A tool of unknown catalog version has none.
    auto update_years = [](const catalog::Tool& tool, const std::vector<InstalledIn>& installed,
                           const Json& version) {
        std::vector<int> years;
        if (!version.is_null()) {
            for (const InstalledIn& here : installed) {
                if (here.state == InstalledIn::State::installed && here.version != version &&
                    here.held_from != version && tool.supports(here.year)) {
                    years.push_back(here.year);
                }
            }
        }
        return years;
    };

    const catalog::ToolList listed_tools(all_tools_data);
    std::vector<InstalledTool> tools;
    for (const catalog::Tool& tool : listed_tools.tools()) {
        const Json& version = tool.version_value();
        std::vector<InstalledIn> installed = where(tool.id(), plugin_names(tool), version);
        std::vector<int> updates = update_years(tool, installed, version);
        tools.push_back({.id = tool.id().json(),
                         .name = tool.name_value(),
                         .version = version,
                         .in_catalog = true,
                         .removable = true,
                         .installed = std::move(installed),
                         .update_years = std::move(updates)});
    }
    // Tools that only the record knows (no catalog held, or gone from it). Those whose names the
    // record kept can still be removed. Without a catalog nothing can say whether they are still
    // listed.
    const std::optional<bool> listed =
        all_tools_data.is_object() && all_tools_data.contains("tools") ? std::optional(false)
                                                                       : std::nullopt;
    for (const Recorded* line : record_only(record, listed_tools)) {
        const catalog::ToolId id(line->id);
        const auto names = plugin_names(recorded_tool(*line));
        std::vector<InstalledIn> installed;
        if (names.empty()) {
            for (const Recorded& other : record) {
                if (catalog::ToolId(other.id) == id) {
                    installed.push_back({.year = other.year,
                                         .state = InstalledIn::State::installed,
                                         .version = other.version,
                                         .previous = std::nullopt,
                                         .held_from = Json()});
                }
            }
        } else {
            installed = where(id, names, Json());
        }
        tools.push_back({.id = line->id,
                         .name = line->name,
                         .version = nullptr,
                         .in_catalog = listed,
                         .removable = !names.empty(),
                         .installed = std::move(installed),
                         .update_years = {}});
    }
    return tools;
}

bool holds_any_of(const Settings& settings, const catalog::Tool& tool,
                  const std::vector<int>& years) {
    const std::vector<std::string> names = plugin_names(tool);
    for (int year : years) {
        const auto plugins = locations::get_sketchup_plugins_path(settings.where, year);
        if (!names.empty() && folder_exists(plugins)) {
            if (const auto present = names_present(plugins, names); present && *present > 0) {
                return true;
            }
        }
    }
    return false;
}

std::vector<UpdateBatch> update_batches(const std::vector<InstalledTool>& listing) {
    std::vector<UpdateBatch> batches;
    for (const InstalledTool& tool : listing) {
        const std::vector<int>& set = tool.update_years;
        if (set.empty()) {
            continue;
        }
        auto batch = std::ranges::find(batches, set, &UpdateBatch::years);
        if (batch == batches.end()) {
            batches.push_back({.years = set, .ids = {}});
            batch = std::prev(batches.end());
        }
        batch->ids.emplace_back(tool.id);
    }
    return batches;
}

std::vector<catalog::Tool> recorded_tools(const catalog::ToolList& listed,
                                          const Settings& settings) {
    const std::vector<Recorded> record = read_record(settings);
    std::vector<catalog::Tool> tools;
    for (const Recorded* line : record_only(record, listed)) {
        catalog::Tool tool = recorded_tool(*line);
        if (!plugin_names(tool).empty()) {
            tools.push_back(std::move(tool));
        }
    }
    return tools;
}

}  // namespace engine
