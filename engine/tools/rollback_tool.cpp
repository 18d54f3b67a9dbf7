#include "engine/tools/rollback_tool.h"

#include <algorithm>
#include <optional>
#include <set>

#include "catalog/cleanup_names.h"
#include "engine/change/folder_change.h"
#include "engine/change/transaction.h"
#include "engine/cleanup/cleanup_pass.h"
#include "engine/files/beneath.h"
#include "engine/files/file_ops.h"
#include "engine/state/installed_state.h"
#include "engine/state/kept_versions.h"
#include "engine/state/manifests.h"
#include "engine/words/english.h"
#include "platform/utf8_path.h"
#include "tuf/crypto.h"

namespace engine {

namespace {

using catalog::Json;

std::string shown_version(const Json& version) {
    return version.is_null() ? std::string("unknown") : catalog::display_text(version);
}

// One chosen version with a Plugins folder, and what it keeps.
struct Year {
    int year = 0;
    std::filesystem::path plugins;
    std::optional<KeptVersion> kept{};
    std::optional<std::string> unusable{};  // why the kept version cannot be used
    bool not_as_kept = false;               // it is not the one this program kept
    Json current_version{};                 // the version in place now
    Json line{};                            // the record's line of the tool there
};

// The manifest of the items in place now, which are kept in turn: the one the record names, or,
// for a version an older release installed, the files read now. Null when neither can be had:
// that version is then kept but never offered.
Json in_place_manifest(const platform::Handle& base, const Year& here,
                       const std::vector<std::vector<std::string>>& items,
                       const Settings& settings) {
    const Json named = here.line.value("manifest", Json());
    if (named.is_string() && read_manifest(settings, named.get<std::string>())) {
        return named;
    }
    try {
        std::vector<ItemAt> at;
        for (const auto& components : items) {
            at.push_back({.path = joined_path(components), .components = components});
        }
        return keep_manifest(settings, manifest_of_items(base, at));
    } catch (const std::exception&) {
        return nullptr;
    }
}

// Puts the kept version back in one Plugins folder. Returns whether it is back.
bool roll_back_in(const catalog::Tool& tool, const Year& here, const LogFunc& log_func,
                  const Settings& settings) {
    const KeptVersion& kept = *here.kept;
    const std::string y = std::to_string(here.year);
    const std::string slot = kept_slot(tool.id());
    const std::string entry = std::string(KEPT_FOLDER) + "/" + slot;
    Transaction change(here.plugins, settings.step_hook, entry);
    size_t entry_place = 0;
    std::vector<size_t> aside;  // the items in place now, moved aside: kept in turn
    std::vector<std::vector<std::string>> aside_items;
    std::optional<KeptVersion> again;  // how they are kept
    Json note;
    change.prepare(entry, [&](FolderChange& folder) {
        entry_place = folder.move_aside({std::string(KEPT_FOLDER), slot});
        // What the update put in place, and whatever holds a kept item's name, make way.
        auto make_way = [&](const std::vector<std::string>& components) {
            if (std::ranges::any_of(aside_items, [&](const auto& earlier) {
                    return lies_within(components, earlier);
                })) {
                return;
            }
            const std::string item = joined_path(components);
            const Found there = look_up_beneath(folder.base(), components);
            if (there.state == Found::through_link) {
                throw ChangeError(
                    "is reached through a symbolic link; it is neither followed "
                    "nor replaced",
                    item, true, true);
            }
            if (there.state != Found::present) {
                return;
            }
            if (const auto why = cannot_remove(there, item)) {
                throw ChangeError(*why, item, true, true);
            }
            aside.push_back(folder.move_aside(components));
            aside_items.push_back(components);
        };
        for (const std::string& name : kept.current) {
            make_way({name});
        }
        for (const auto& item : kept.items) {
            make_way(item);
        }
        for (size_t index = 0; index < kept.items.size(); ++index) {
            folder.put_back(entry_place, {std::string(KEPT_ITEMS), std::to_string(index)},
                            kept.items[index]);
        }
        // A run killed after the swap, or a recovery, brings the record to what the folder holds:
        // the kept version, known by its manifest, and the version in place now kept in turn.
        note = rollback_note(settings, kept, here.year, here.current_version);
        const Json& before = note.is_object() ? note["record"]["before"] : Json();
        if (!aside.empty()) {
            std::vector<std::string> put_back;
            for (const auto& item : kept.items) {
                if (std::ranges::find(put_back, item.front()) == put_back.end()) {
                    put_back.push_back(item.front());
                }
            }
            again = KeptVersion{.id = tool.id().json(),
                                .name = before.is_object() ? before.value("name", tool.name_value())
                                                           : tool.name_value(),
                                .version = here.current_version,
                                .kept = utc_now_text(),
                                .record = before,
                                .items = aside_items,
                                .current = put_back,
                                .current_version = kept.version};
        }
        if (note.is_object() && note["record"]["after"].is_object()) {
            Json& after = note["record"]["after"];
            const Json reference = here.line.value("kept", Json());
            after["manifest"] =
                reference.is_object() ? reference.value("manifest", Json()) : Json();
            after.erase("kept");
            if (again) {
                after["kept"] = {
                    {"manifest", in_place_manifest(folder.base(), here, aside_items, settings)},
                    {"description", tuf::sha256_hex(kept_description(*again))}};
            }
        }
        folder.set_note(note);
        folder.write_plan();
    });
    if (!change.commit()) {
        const ChangeFailure& failure = *change.failure();
        if (failure.unfinished) {
            log_func(events::UnfinishedChange{.year = y,
                                              .staging = platform::utf8_of(*failure.unfinished)});
        } else {
            log_func(events::RollbackFailed{.year = y, .item = failure.item, .why = failure.why});
            if (failure.held_open) {
                log_func(events::HeldOpen{.year = y, .item = failure.item});
            }
            if (!failure.undone) {
                // Part of the change is still in place: "nothing was changed" would be false.
                log_func(events::NotPutBack{.year = y});
                return false;
            }
        }
        log_func(events::KeepsVersion{.year = y, .version = shown_version(here.current_version)});
        return false;
    }
    note_in_record(settings, [&] { apply_record_note(settings, note, here.year, true); });
    log_func(events::RolledBack{
        .tool = tool.name_or_unnamed(), .year = y, .version = shown_version(kept.version)});
    // The version that was in place is the one to roll back to now.
    if (again) {
        if (const auto error = change.keep_aside(aside, kept_description(*again), slot)) {
            log_func(events::KeepFailed{
                .version = shown_version(here.current_version), .year = y, .why = *error});
        } else {
            log_func(
                events::KeptForRollback{.version = shown_version(here.current_version), .year = y});
        }
    }
    if (const auto error = change.delete_aside(entry_place, entry)) {
        log_func(events::DeleteFailed{.where = y, .item = entry, .why = *error});
    }
    if (const auto left = change.finish()) {
        log_func(events::StagingLeft{.folder = *left});
    }
    return true;
}

}  // namespace

bool rollback_tool(const catalog::Tool& tool, const std::vector<int>& selected_versions,
                   const LogFunc& log_func, const Settings& settings) {
    const std::string name = tool.name_or_unnamed();
    std::vector<Year> years;
    std::set<int> seen;
    for (int year : selected_versions) {
        if (!seen.insert(year).second) {
            continue;
        }
        Year here{.year = year,
                  .plugins = locations::get_sketchup_plugins_path(settings.where, year)};
        if (folder_exists(here.plugins)) {
            const Json line = recorded_line(settings, tool.id(), year);
            here.line = line.is_object() ? line : Json::object();
            try {
                if (auto found = find_kept(here.plugins, tool.id())) {
                    // Only what this program kept is put back, checked before anything moves.
                    here.not_as_kept = !kept_whole(settings, here.plugins, tool.id(), *found,
                                                   here.line.value("kept", Json()));
                    here.kept = std::move(found->version);
                }
            } catch (const std::exception& error) {
                here.unusable = error.what();
            }
            here.current_version = line.is_object() ? line.value("version", Json()) : Json();
            if (here.current_version.is_null() && here.kept) {
                here.current_version = here.kept->current_version;
            }
        }
        years.push_back(std::move(here));
    }
    const auto first =
        std::ranges::find_if(years, [](const Year& here) { return here.kept.has_value(); });
    if (first == years.end()) {
        log_func(events::RollbackStarted{.tool = name, .from = {}, .to = {}});
    } else {
        log_func(events::RollbackStarted{.tool = name,
                                         .from = shown_version(first->current_version),
                                         .to = shown_version(first->kept->version)});
    }
    size_t rolled_back = 0;
    size_t folders = 0;
    for (const Year& here : years) {
        const std::string y = std::to_string(here.year);
        if (!folder_exists(here.plugins)) {
            log_func(events::PluginsFolderMissing{.year = y});
            continue;
        }
        ++folders;
        if (here.unusable) {
            log_func(events::KeptUnusable{.tool = name, .year = y, .why = *here.unusable});
        } else if (!here.kept) {
            log_func(events::NothingKept{.tool = name, .year = y});
        } else if (here.not_as_kept) {
            log_func(events::KeptNotAsKept{
                .tool = name, .year = y, .version = shown_version(here.kept->version)});
        } else if (roll_back_in(tool, here, log_func, settings)) {
            ++rolled_back;
        }
    }
    return folders > 0 && rolled_back == folders;
}

}  // namespace engine
