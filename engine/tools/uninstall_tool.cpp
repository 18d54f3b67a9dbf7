#include "engine/tools/uninstall_tool.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <set>

#include "catalog/cleanup_names.h"
#include "catalog/tool.h"
#include "engine/change/folder_change.h"
#include "engine/change/transaction.h"
#include "engine/cleanup/cleanup_pass.h"
#include "engine/files/beneath.h"
#include "engine/files/file_ops.h"
#include "engine/state/installed_state.h"
#include "engine/state/kept_versions.h"
#include "engine/words/english.h"
#include "platform/utf8_path.h"

namespace engine {

namespace {

using catalog::Json;

// Removes the items that `names` give from the folder, all or nothing: every item is moved aside
// first, and only when all of them are moved is anything deleted. Returns what it tells of each
// name, in order, and whether everything named that was there went.
struct Removal {
    std::vector<std::optional<Event>> lines;
    bool removed_all = true;
    bool kept_all = false;   // a move failed: nothing was removed
    bool held_open = false;  // because another program (SketchUp) held an item open
    std::string held_item{};
    bool found_any = false;  // anything that a name gives was there (removed or not)
    bool gone = false;       // the folder holds nothing that a name gives any more
};

// What the removal of a tool from a Plugins folder does to the record: the note its change's
// journal carries, and the record's change, written once the folder no longer holds the tool.
struct RecordChange {
    Json note;
    std::function<void()> write;
};

struct RemovalTexts {
    std::string where;  // "2024" or "AppData"
    std::function<Event(const std::string& item, bool folder)> deleted;
    std::function<Event(const std::string& item)> not_found;
    std::function<Event(const std::string& item, const std::string& error)> failed;
    std::string folder;  // "the Plugins folder"
    bool folders_only = false;
};

// The tool's kept version in a Plugins folder, removed with the tool in the same change.
struct KeptEntry {
    std::vector<std::string> components;
    events::KeptVersionDeleted deleted;
};

// The tool's kept version in the Plugins folder, when one is there to remove.
std::optional<KeptEntry> kept_entry(const std::filesystem::path& plugins, const catalog::ToolId& id,
                                    const std::string& year) {
    const std::string slot = kept_slot(id);
    if (slot.empty() || !folder_exists(plugins)) {
        return std::nullopt;
    }
    try {
        const Found there = look_up_beneath(open_folder(plugins), {std::string(KEPT_FOLDER), slot});
        if (there.state != Found::present || there.is_link()) {
            return std::nullopt;
        }
        std::string version;
        try {
            if (const auto kept = find_kept(plugins, id)) {
                version = catalog::display_text(kept->version.version);
            }
        } catch (const std::exception&) {
            // Not one this program could put back: it goes all the same.
        }
        return KeptEntry{{std::string(KEPT_FOLDER), slot},
                         events::KeptVersionDeleted{.version = version, .year = year}};
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

Removal remove_items(const std::filesystem::path& folder, const std::vector<Json>& names,
                     const RemovalTexts& texts, const Settings& settings,
                     const RecordChange* record = nullptr, const KeptEntry* kept = nullptr) {
    Removal removal;
    removal.lines.resize(names.size());
    struct Planned {
        size_t index;
        std::string item;
        bool folder;
        size_t place = 0;
    };
    std::vector<Planned> planned;
    std::optional<std::pair<size_t, std::string>> refusal;  // a name that cannot be removed
    std::vector<std::vector<std::string>> moved;
    std::optional<platform::Handle> base;
    if (folder_exists(folder)) {
        base = open_folder(folder);
    }
    const std::vector<CleanupName> read = read_cleanup_names(names, texts.folders_only);
    for (size_t i = 0; i < read.size(); ++i) {
        const std::string& item = read[i].item;
        if (auto refusal = refusal_event(read[i], texts.where, texts.folder)) {
            removal.lines[i] = std::move(refusal);
            continue;
        }
        auto components = read[i].components;
        const bool gone = std::ranges::any_of(
            moved, [&](const auto& earlier) { return lies_within(components, earlier); });
        NameInFolder there;
        if (base && !gone) {
            try {
                there = look_at(*base, read[i], texts.folders_only);
            } catch (const std::exception& error) {
                // What cannot be looked at cannot be removed whole: nothing goes.
                removal.lines[i] = texts.failed(item, error.what());
                refusal = {i, item};
                continue;
            }
        }
        switch (there.state) {
            case NameInFolder::State::through_link:
                removal.lines[i] = events::NameThroughLink{.where = texts.where, .item = item};
                break;
            case NameInFolder::State::missing:
                removal.lines[i] = texts.not_found(item);
                break;
            case NameInFolder::State::blocked:
                removal.lines[i] = texts.failed(item, there.why);
                refusal = {i, item};
                break;
            case NameInFolder::State::removable:
                planned.push_back({i, item, there.folder});
                moved.push_back(std::move(components));
                break;
        }
    }
    if (kept) {
        // The version kept to roll back to goes with the tool.
        removal.lines.emplace_back();
        planned.push_back({removal.lines.size() - 1,
                           kept->components.front() + "/" + kept->components.back(), true});
        moved.push_back(kept->components);
    }
    removal.found_any = !planned.empty() || refusal;
    if (planned.empty()) {
        // An item that cannot go keeps the tool there, and its line in the record.
        removal.removed_all = !refusal;
        removal.kept_all = refusal.has_value();
        removal.gone = !refusal;
        if (removal.gone && record) {
            record->write();
        }
        return removal;
    }
    if (refusal) {
        // One item cannot go: none does, so that the tool is not left half removed.
        removal.removed_all = false;
        removal.kept_all = true;
        return removal;
    }
    // Without a staging folder nothing is moved: the failure is said with the first item.
    Transaction change(folder, settings.step_hook, planned.front().item);
    change.prepare(planned.front().item, [&](FolderChange& folder_change) {
        for (size_t i = 0; i < planned.size(); ++i) {
            planned[i].place = folder_change.move_aside(moved[i]);
        }
        if (record) {
            folder_change.set_note(record->note);
        }
    });
    if (change.commit()) {
        removal.gone = true;
        if (record) {
            note_in_record(settings, record->write);
        }
    } else {
        const ChangeFailure& failure = *change.failure();
        for (const Planned& item : planned) {
            if (item.item == failure.item) {
                removal.lines[item.index] = texts.failed(item.item, failure.why);
            }
        }
        removal.removed_all = false;
        removal.kept_all = failure.undone;
        removal.held_open = failure.held_open;
        removal.held_item = failure.item;
        return removal;
    }
    for (const Planned& item : planned) {
        if (const auto error = change.delete_aside(item.place, item.item)) {
            removal.lines[item.index] = texts.failed(item.item, *error);
            removal.removed_all = false;
        } else if (kept && item.index + 1 == removal.lines.size()) {
            removal.lines[item.index] = kept->deleted;
        } else {
            removal.lines[item.index] = texts.deleted(item.item, item.folder);
        }
    }
    // A staging folder left is marked done: the next run deletes what is left, and says so.
    change.finish();
    return removal;
}

// The staging folder of an earlier run's change in the folder that no run could finish or undo
// yet; nothing when there is none, or when the folder cannot be read (nothing is changed there
// then either).
std::optional<std::filesystem::path> unfinished_in(const std::filesystem::path& folder) {
    try {
        if (const auto name = unfinished_change(open_folder(folder))) {
            return folder / platform::path_of(*name);
        }
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

// The supported versions whose Plugins folder still holds any of the tool's items.
std::vector<int> versions_holding(const std::vector<Json>& plugins, const Settings& settings) {
    std::vector<int> years;
    for (int year : settings.where.sketchup_versions) {
        const auto folder = locations::get_sketchup_plugins_path(settings.where, year);
        if (!folder_exists(folder)) {
            continue;
        }
        try {
            const platform::Handle base = open_folder(folder);
            for (const Json& name : plugins) {
                if (catalog::is_valid_cleanup_name(name) &&
                    look_up_beneath(base, name_components(name.get<std::string>())).state ==
                        Found::present) {
                    years.push_back(year);
                    break;
                }
            }
        } catch (const std::exception&) {
            // A folder that cannot be read cannot be shown to hold the tool.
        }
    }
    return years;
}

}  // namespace

bool _uninstall_plugin_and_data_logic(const catalog::Tool& tool,
                                      const std::vector<int>& selected_versions,
                                      const LogFunc& log_func, const Settings& settings,
                                      bool* nothing_there) {
    const std::string tool_name = tool.name();
    log_func(events::RemovalStarted{.tool = tool_name});
    if (tool.origin() == catalog::Origin::record) {
        log_func(events::FromRecord{.tool = tool_name});
    }
    const auto plugins_to_delete = tool.plugins();
    const auto data_docs_to_delete = tool.data_docs();
    bool removed_all = true;
    bool found_any = false;
    std::set<int> looked_at;

    log_func(events::DeletingPlugins{});
    if (plugins_to_delete.empty()) {
        log_func(events::NoPluginsNamed{});
    }
    for (int year : selected_versions) {
        const std::string y = std::to_string(year);
        const auto plugins = locations::get_sketchup_plugins_path(settings.where, year);
        if (!folder_exists(plugins)) {
            log_func(events::PluginsFolderMissing{.year = y});
            continue;
        }
        const RemovalTexts texts{
            .where = y,
            .deleted = [&](const std::string& item, bool folder) -> Event {
                return events::PluginDeleted{.year = y, .item = item, .folder = folder};
            },
            .not_found = [&](const std::string& item) -> Event {
                return events::PluginNotFound{.year = y, .item = item};
            },
            .failed = [&](const std::string& item, const std::string& error) -> Event {
                return events::DeleteFailed{.where = y, .item = item, .why = error};
            },
            .folder = "the Plugins folder"};
        // An earlier run's change that could not be finished or undone: nothing is changed there,
        // whatever of the tool it holds, and the record keeps its line.
        if (const auto unfinished = unfinished_in(plugins)) {
            log_func(
                events::UnfinishedChange{.year = y, .staging = platform::utf8_of(*unfinished)});
            found_any = true;
            removed_all = false;
            continue;
        }
        const RecordChange record{.note = record_note(settings, tool.id(), nullptr, year),
                                  .write = [&] { record_removed(settings, tool.id(), {year}); }};
        const auto kept = kept_entry(plugins, tool.id(), y);
        const Removal removal = remove_items(plugins, plugins_to_delete, texts, settings, &record,
                                             kept ? &*kept : nullptr);
        for (const auto& event : removal.lines) {
            if (event) {  // none for the kept version, when it stays with the tool
                log_func(*event);
            }
        }
        found_any = found_any || removal.found_any;
        // A year chosen twice finds nothing the second time: said only for the first.
        const bool first_time = looked_at.insert(year).second;
        if (!removal.found_any && !plugins_to_delete.empty() && first_time) {
            log_func(events::NotInstalledThere{.tool = tool_name, .year = y});
        }
        if (removal.held_open) {
            log_func(events::HeldOpen{.year = y, .item = removal.held_item});
        }
        if (removal.kept_all) {
            log_func(events::NothingRemoved{.tool = tool_name, .year = y});
        }
        removed_all = removed_all && removal.removed_all;
    }

    log_func(events::DeletingData{});
    if (!data_docs_to_delete.empty()) {
        // The data folders serve every SketchUp version: they stay while any still has the tool.
        if (const auto still = versions_holding(plugins_to_delete, settings); !still.empty()) {
            log_func(events::DataInUse{.tool = tool_name, .years = still});
            if (nothing_there) {
                *nothing_there = !found_any;
            }
            return removed_all;
        }
    }
    for (const Json& entry : data_docs_to_delete) {
        const RemovalTexts texts{
            .where = "AppData",
            .deleted = [](const std::string& item, bool) -> Event {
                return events::DataFolderDeleted{.item = item};
            },
            .not_found = [](const std::string& item) -> Event {
                return events::DataFolderNotFound{.item = item};
            },
            .failed = [](const std::string& item, const std::string& error) -> Event {
                return events::DataFolderDeleteFailed{.item = item, .why = error};
            },
            .folder = "the data folder",
            .folders_only = true};
        // Each data folder goes or stays on its own.
        const Removal removal =
            remove_items(settings.where.appdata_kelvora_dir, {entry}, texts, settings);
        for (const auto& event : removal.lines) {
            if (event) {
                log_func(*event);
            }
        }
        found_any = found_any || removal.found_any;
        removed_all = removed_all && removal.removed_all;
    }
    if (nothing_there) {
        *nothing_there = !found_any;
    }
    return removed_all;
}

}  // namespace engine
