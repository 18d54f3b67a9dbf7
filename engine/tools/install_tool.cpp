#include "engine/tools/install_tool.h"
#include "platform/paths.h"
#include "platform/utf8_path.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include "catalog/cleanup_names.h"
#include "catalog/tool.h"
#include "engine/change/folder_change.h"
#include "engine/change/transaction.h"
#include "engine/cleanup/cleanup_pass.h"
#include "engine/fetch/archive.h"
#include "engine/files/beneath.h"
#include "engine/files/file_ops.h"
#include "engine/state/installed_state.h"
#include "engine/state/kept_versions.h"
#include "engine/state/manifests.h"
#include "engine/words/english.h"
#include "tuf/crypto.h"

namespace engine {

namespace {

using catalog::Json;

bool is_named_in(const std::vector<Json>& data_docs, const std::string& item) {
    return std::ranges::any_of(data_docs, [&](const Json& name) {
        return name.is_string() && name.get_ref<const std::string&>() == item;
    });
}

// What became of one "plugins" name in one version.
struct NameOutcome {
    std::string item;
    enum { untouched, deleted_file, deleted_folder, through_link } kind = untouched;
    std::optional<size_t> place;       // where it was moved aside
    std::optional<std::string> error;  // its deletion failed after the change was made
};

// One chosen version with a Plugins folder: its change, made all or nothing.
struct Version {
    int year = 0;
    std::filesystem::path plugins;
    std::unique_ptr<Transaction> change;
    std::vector<NameOutcome> names;  // one per "plugins" name
    // Items that a new one replaces, moved aside without a line of their own.
    std::vector<std::pair<size_t, std::string>> replaced;
    // Why the version keeps its previous files (or, with `unfinished`, why nothing was begun).
    std::optional<ChangeFailure> failure;
    // After the change was made: old items it replaced that could not be deleted, and why the
    // staging folder could not be.
    std::vector<std::pair<std::string, std::string>> undeleted;
    std::optional<std::string> staging_left;
    bool made = false;
    // An update keeps the items it moves aside as the version to roll back to, in place of the
    // one kept before (moved aside too, at kept_before).
    std::optional<KeptVersion> keeping;
    std::optional<size_t> kept_before;
    // What the change does to the record (record_note, with the manifests of what is put in
    // place and of what is kept): written after the change is made, and by a later run that
    // finishes it.
    Json note;
    std::optional<std::string> keep_failed;  // why it could not be kept

    bool changing() const { return change && !change->failed(); }
    // Takes the change's failure, if any; the change is over then.
    void settle() {
        if (change && change->failed()) {
            failure = change->failure();
            change.reset();
        }
    }
    void fail(std::string item, std::string why) {
        failure = ChangeFailure{.item = std::move(item), .why = std::move(why)};
        change.reset();
    }
};

// Why an existing item cannot make way for a new item of the same name, or nothing.
std::optional<std::string> cannot_replace(const Found& existing, bool new_is_folder,
                                          const std::string& item) {
    if (existing.is_link()) {
        return std::string("is a symbolic link; it is neither followed nor replaced");
    }
    if (new_is_folder && !existing.is_folder()) {
        return std::string(std::strerror(ENOTDIR));
    }
    if (!new_is_folder && existing.is_folder()) {
        return std::string(std::strerror(EISDIR));
    }
    return cannot_remove(existing, item);
}

// Plans the version's change: the old items that the "plugins" names give, and the existing items
// that new ones replace, moved aside; the new ones put in place. Nothing is changed yet.
void plan_moves(FolderChange& change, Version& version,
                const std::vector<CleanupName>& plugins_to_delete,
                const std::vector<std::string>& items, const std::filesystem::path& temp_dir) {
    std::vector<std::vector<std::string>> moved;
    auto gone_already = [&](const std::vector<std::string>& path) {
        return std::ranges::any_of(moved,
                                   [&](const auto& earlier) { return lies_within(path, earlier); });
    };
    for (size_t i = 0; i < plugins_to_delete.size(); ++i) {
        const CleanupName& name = plugins_to_delete[i];
        if (name.kind != CleanupName::Kind::usable) {
            continue;  // refused in the report, once for each version
        }
        const std::string& item = name.item;
        auto components = name.components;
        if (gone_already(components)) {
            continue;  // went with an earlier item: not found now, as after a deletion
        }
        const NameInFolder there = look_at(change.base(), name);
        if (there.state == NameInFolder::State::through_link) {
            version.names[i].kind = NameOutcome::through_link;
            continue;
        }
        if (there.state == NameInFolder::State::missing) {
            continue;
        }
        if (there.state == NameInFolder::State::blocked) {
            throw ChangeError(there.why, item, true);
        }
        version.names[i].item = item;
        version.names[i].kind =
            there.folder ? NameOutcome::deleted_folder : NameOutcome::deleted_file;
        version.names[i].place = change.move_aside(components);
        moved.push_back(std::move(components));
    }
    for (const std::string& item : items) {
        if (!gone_already({item})) {
            Found existing = look_up_beneath(change.base(), {item});
            if (existing.state == Found::present &&
                is_own_item_by_identity(change.base(), {.item = item, .components = {item}})) {
                throw ChangeError(
                    "is one of this program's own items under another name; it "
                    "is not replaced",
                    item, true);
            }
            if (existing.state == Found::present) {
                if (auto why = cannot_replace(
                        existing, folder_exists(temp_dir / platform::path_of(item)), item)) {
                    throw ChangeError(*why, item, true);
                }
                version.replaced.emplace_back(change.move_aside({item}), item);
            }
        }
        change.put_in_place(item);
    }
}

// The places of the old items moved aside, in the order a kept version lists them.
std::vector<size_t> aside_places(const Version& version) {
    std::vector<size_t> places;
    for (const NameOutcome& name : version.names) {
        if (name.place) {
            places.push_back(*name.place);
        }
    }
    for (const auto& [place, item] : version.replaced) {
        places.push_back(place);
    }
    return places;
}

// An update (the record names another version than the new one) keeps what it moves aside as the
// version to roll back to; the version kept before goes, moved aside in the same change. A repair
// or a reinstall of the same version keeps nothing, and leaves the kept version as it is.
// Returns what the record is to say of the kept version: {"manifest", "description"} of the one
// kept now, or the one kept before when nothing is kept now.
Json plan_keeping(FolderChange& change, Version& version, const catalog::Tool& tool,
                  const Json& note, const std::vector<std::string>& items,
                  const Settings& settings) {
    const Json before = note.is_object() ? note["record"].value("before", Json()) : Json();
    const Json old_version = before.is_object() ? before.value("version", Json()) : Json();
    const Json kept_before = before.is_object() ? before.value("kept", Json()) : Json();
    const std::string slot = kept_slot(tool.id());
    if (old_version.is_null() || tool.version_value().is_null() ||
        old_version == tool.version_value() || slot.empty() || aside_places(version).empty()) {
        return kept_before;
    }
    const Found there = look_up_beneath(change.base(), {std::string(KEPT_FOLDER), slot});
    if (there.state == Found::through_link) {
        return Json();  // not this program's folder: nothing is kept there
    }
    if (there.state == Found::present) {
        version.kept_before = change.move_aside({std::string(KEPT_FOLDER), slot});
    }
    KeptVersion kept{.id = tool.id().json(),
                     .name = before.value("name", Json()),
                     .version = old_version,
                     .kept = utc_now_text(),
                     .record = before,
                     .current = items,
                     .current_version = tool.version_value()};
    for (const NameOutcome& name : version.names) {
        if (name.place) {
            kept.items.push_back(name_components(name.item));
        }
    }
    for (const auto& [place, item] : version.replaced) {
        kept.items.push_back({item});
    }
    // The kept files as the record knows them: the manifest of what was installed, or, for a
    // version an older release installed, the files read now.
    Json manifest = before.is_object() ? before.value("manifest", Json()) : Json();
    if (!manifest.is_string() || !read_manifest(settings, manifest.get<std::string>())) {
        try {
            std::vector<ItemAt> at;
            for (const auto& components : kept.items) {
                at.push_back({.path = joined_path(components), .components = components});
            }
            manifest = keep_manifest(settings, manifest_of_items(change.base(), at));
        } catch (const std::exception&) {
            manifest = nullptr;  // kept, but never offered: nothing vouches for its files
        }
    }
    const Json reference = {{"manifest", manifest},
                            {"description", tuf::sha256_hex(kept_description(kept))}};
    version.keeping = std::move(kept);
    return reference;
}

// Plans the version's change and writes its journal; nothing of the user's is changed yet. On
// failure the version keeps its previous files and says why.
void plan(Version& version, const catalog::Tool& tool,
          const std::vector<CleanupName>& plugins_to_delete, const std::vector<std::string>& items,
          const std::filesystem::path& temp_dir, const std::string& manifest,
          const Settings& settings) {
    version.change =
        std::make_unique<Transaction>(version.plugins, settings.step_hook, items.front());
    version.change->prepare(items.front(), [&](FolderChange& change) {
        plan_moves(change, version, plugins_to_delete, items, temp_dir);
        // A run killed after the swap, or a recovery, brings the record to what the folder holds:
        // the tool at its new version, known by its manifest, with the version kept.
        Json note = record_note(settings, tool.id(), &tool, version.year);
        const Json kept = plan_keeping(change, version, tool, note, items, settings);
        if (note.is_object() && note["record"]["after"].is_object()) {
            Json& after = note["record"]["after"];
            if (!manifest.empty()) {
                after["manifest"] = manifest;
            }
            if (!kept.is_null()) {
                after["kept"] = kept;
            }
        }
        version.note = note;
        change.set_note(std::move(note));
        change.write_plan();
    });
    version.settle();
}

// Copies the new items into the version's staging folder, under their final names only there,
// when they fit. The last version to be staged may take them from the temporary folder by rename.
void stage(Version& version, const std::vector<std::string>& items,
           const std::filesystem::path& temp_dir, const TreeSize& size, const Settings& settings,
           bool last) {
    try {
        require_space(version.plugins, size.bytes, size.items);
    } catch (const std::exception& error) {
        std::string all;
        for (const std::string& item : items) {
            all += (all.empty() ? "" : ", ") + item;
        }
        version.fail(all, error.what());
        return;
    }
    for (const std::string& item : items) {
        const bool staged = version.change->prepare(item, [&](FolderChange& change) {
            if (last) {
                change.stage_moving(temp_dir / platform::path_of(item), item,
                                    settings.batch.cancel.get());
            } else {
                change.stage(temp_dir / platform::path_of(item), item, settings.batch.cancel.get());
            }
        });
        if (!staged) {
            version.settle();
            return;
        }
    }
}

// Makes the version's change and notes it in the record before the next version is touched, then
// deletes what was moved aside.
void swap(Version& version, const catalog::Tool& tool, const Settings& settings) {
    if (!version.change->commit()) {
        version.settle();
        return;
    }
    version.made = true;
    note_in_record(settings, [&] {
        if (version.note.is_null()) {
            record_installed(settings, tool, {version.year});
        } else {
            apply_record_note(settings, version.note, version.year, true);
        }
    });
    if (version.keeping) {
        // Kept whole or not at all; what could not be kept goes with the staging folder.
        version.keep_failed = version.change->keep_aside(
            aside_places(version), kept_description(*version.keeping), kept_slot(tool.id()));
        if (!version.keep_failed && version.kept_before) {
            const std::string shown = std::string(KEPT_FOLDER) + "/" + kept_slot(tool.id());
            if (const auto error = version.change->delete_aside(*version.kept_before, shown)) {
                version.undeleted.emplace_back(shown, *error);
            }
        }
    } else {
        for (NameOutcome& name : version.names) {
            if (name.place) {
                name.error = version.change->delete_aside(*name.place, name.item);
            }
        }
        for (const auto& [place, item] : version.replaced) {
            if (const auto error = version.change->delete_aside(place, item)) {
                version.undeleted.emplace_back(item, *error);
            }
        }
    }
    version.staging_left = version.change->finish();
    version.change.reset();
}

// The names directly in the temporary folder that go into the Plugins folders. An item named
// like the program's own staging folders is never installed: a later run would take it for one.
std::vector<std::string> items_to_copy(const std::filesystem::path& temp_dir,
                                       const std::vector<Json>& data_docs,
                                       const LogFunc& log_func) {
    std::vector<std::string> items;
    for (std::string item : platform::names_at(temp_dir)) {
        if (is_staging_name(item)) {
            log_func(
                events::ReservedNameSkipped{.item = item, .prefix = std::string(STAGING_PREFIX)});
        } else if (is_own_name(item)) {
            log_func(events::KeptFolderNameSkipped{.item = item, .name = std::string(KEPT_FOLDER)});
        } else if (!is_named_in(data_docs, item)) {
            items.push_back(std::move(item));
        }
    }
    return items;
}

// The lines of the delete pass and the copy pass, in the order of those passes, from what the
// versions' changes did. Returns whether the tool is in place in every version.
bool report(const std::vector<int>& selected_versions, std::map<int, Version>& versions,
            const std::vector<CleanupName>& plugins_to_delete, const LogFunc& log_func) {
    std::set<int> reported;
    for (int year : selected_versions) {
        const std::string y = std::to_string(year);
        auto found = versions.find(year);
        if (found == versions.end()) {
            log_func(events::PluginsFolderMissing{.year = y});
            continue;
        }
        Version& version = found->second;
        const bool first = reported.insert(year).second;
        for (size_t i = 0; i < plugins_to_delete.size(); ++i) {
            const std::string& item = plugins_to_delete[i].item;
            if (const auto refusal = refusal_event(plugins_to_delete[i], y)) {
                log_func(*refusal);
                continue;
            }
            const NameOutcome& outcome = version.names[i];
            if (outcome.kind == NameOutcome::through_link) {
                log_func(events::NameThroughLink{.where = y, .item = item});
            } else if (first && version.made && outcome.error) {
                log_func(events::DeleteFailed{.where = y, .item = item, .why = *outcome.error});
            } else if (first && version.made && outcome.kind == NameOutcome::deleted_folder) {
                log_func(events::OldPluginDeleted{.year = y, .item = item, .folder = true});
            } else if (first && version.made && outcome.kind == NameOutcome::deleted_file) {
                log_func(events::OldPluginDeleted{.year = y, .item = item, .folder = false});
            }
        }
    }
    log_func(events::CopyingPlugins{});
    size_t made = 0;
    for (auto& [year, version] : versions) {
        made += version.made ? 1 : 0;
    }
    reported.clear();
    for (int year : selected_versions) {
        auto found = versions.find(year);
        if (found == versions.end() || !reported.insert(year).second) {
            continue;
        }
        const Version& version = found->second;
        const std::string y = std::to_string(year);
        if (version.made && version.keeping) {
            const std::string kept = catalog::display_text(version.keeping->version);
            if (version.keep_failed) {
                log_func(
                    events::KeepFailed{.version = kept, .year = y, .why = *version.keep_failed});
            } else {
                log_func(events::KeptForRollback{.version = kept, .year = y});
            }
        }
        for (const auto& [item, error] : version.undeleted) {
            log_func(events::DeleteFailed{.where = y, .item = item, .why = error});
        }
        if (version.staging_left) {
            log_func(events::StagingLeft{.folder = *version.staging_left});
        }
        if (version.failure && version.failure->unfinished) {
            log_func(events::UnfinishedChange{
                .year = y, .staging = platform::utf8_of(*version.failure->unfinished)});
        } else if (!version.made) {
            if (version.failure) {
                log_func(events::CopyFailed{
                    .year = y, .item = version.failure->item, .why = version.failure->why});
            }
            if (version.failure && version.failure->held_open) {
                log_func(events::HeldOpen{.year = y, .item = version.failure->item});
            }
            if (version.failure && !version.failure->undone) {
                // Part of the change is still in place: "nothing was changed" would be false.
                log_func(events::NotPutBack{.year = y});
            } else {
                log_func(events::KeepsPreviousFiles{.year = y});
            }
        }
    }
    if (versions.empty()) {
        log_func(events::NothingCopied{});
        return false;
    }
    if (made == versions.size()) {
        log_func(events::PluginsCopied{});
        return true;
    }
    log_func(events::PartlyInPlace{.made = made, .of = versions.size()});
    return false;
}

}  // namespace

bool install_single_tool(const catalog::Tool& tool, const std::vector<int>& selected_versions,
                         const LogFunc& log_func, const Settings& settings) {
    if (!tool.has_archive()) {
        log_func(events::NoArchiveNamed{.tool = tool.name_or_unnamed()});
        return false;
    }
    const std::string name = tool.name();
    const std::string version = tool.version();
    const std::string file = tool.archive();
    log_func(events::InstallStarted{.tool = name, .version = version});

    std::filesystem::path temp_dir;
    bool result = false;
    bool cancelled = false;
    try {
        log_func(events::DownloadingPlugin{.file = file});
        ArchiveResponse response = _request_archive(file, settings, log_func);
        // Created only after the status test, and before the body is read.
        temp_dir = make_temp_dir(settings.temp_root, TempKind::plugin);
        const Unpacked unpacked = _extract_archive(response, temp_dir, settings, log_func);
        log_func(events::PluginDownloaded{});

        log_func(events::DeletingOldPlugins{});
        const auto plugins_to_delete = read_cleanup_names(tool.plugins(), false);
        const auto data_docs = tool.data_docs();
        const std::vector<std::string> items = items_to_copy(temp_dir, data_docs, log_func);
        if (items.empty()) {
            // An empty archive must not cost the user the installed tool.
            log_func(events::EmptyArchive{.tool = name});
        } else {
            if (plugins_to_delete.empty()) {
                log_func(events::NoOldPlugins{});
            }
            // Every version is staged before any is changed; each is then changed by renames.
            std::map<int, Version> versions;
            for (int year : selected_versions) {
                const auto plugins = locations::get_sketchup_plugins_path(settings.where, year);
                if (!versions.contains(year) && folder_exists(plugins)) {
                    Version& added = versions[year];
                    added.year = year;
                    added.plugins = plugins;
                    added.names.resize(plugins_to_delete.size());
                }
            }
            // What is put in place, file by file, on the disk before any version is changed; a
            // manifest that cannot be written leaves the tool installed but not yet verified.
            std::string manifest;
            try {
                manifest = keep_manifest(settings, manifest_of(unpacked, items), true);
            } catch (const std::exception&) {
                manifest.clear();
            }
            // Its way to the disk overlaps the staging of the versions.
            std::future<void> manifest_flushed;
            if (!manifest.empty()) {
                manifest_flushed = std::async(std::launch::async, [&settings, manifest] {
                    flush_manifest(settings, manifest);
                });
            }
            for (auto& [year, planned] : versions) {
                plan(planned, tool, plugins_to_delete, items, temp_dir, manifest, settings);
            }
            TreeSize size;
            for (const std::string& item : items) {
                const TreeSize item_size = tree_size(temp_dir / platform::path_of(item));
                size.bytes += item_size.bytes;
                size.items += item_size.items;
            }
            const Version* last = nullptr;
            for (const auto& [year, planned] : versions) {
                if (planned.changing()) {
                    last = &planned;
                }
            }
            for (auto& [year, staged] : versions) {
                if (staged.changing()) {
                    stage(staged, items, temp_dir, size, settings, &staged == last);
                }
                if (staged.changing()) {
                    // Its files reach the disk while the next versions are staged.
                    staged.change->start_flush();
                }
            }
            // The manifest reaches the disk before any change that names it is made; a manifest
            // that cannot leaves the tool installed but not yet verified.
            if (manifest_flushed.valid()) {
                try {
                    manifest_flushed.get();
                } catch (const std::exception&) {
                    for (auto& [year, planned] : versions) {
                        if (planned.note.is_object() &&
                            planned.note["record"]["after"].is_object()) {
                            planned.note["record"]["after"].erase("manifest");
                        }
                    }
                }
            }
            // The last safe point: from here every version's change is made or undone whole.
            check_cancel(settings);
            for (auto& [year, swapped] : versions) {
                if (swapped.changing()) {
                    swap(swapped, tool, settings);
                }
            }
            result = report(selected_versions, versions, plugins_to_delete, log_func);
        }
    } catch (const Cancelled&) {
        cancelled = true;  // every version keeps its previous files; the batch says so
    } catch (const NotAsSigned& error) {
        if (settings.batch.download_not_as_signed) {
            settings.batch.download_not_as_signed();
        }
        log_func(events::DownloadNotAsSigned{.name = name, .failure = error.failure()});
        log_func(events::NotAsSignedDetail{.file = file, .detail = error.failure().detail});
    } catch (const http::StatusError& error) {
        if (settings.batch.download_failed) {
            settings.batch.download_failed(error.status());
        }
        log_func(events::DownloadRefused{.file = file, .status = error.status()});
    } catch (const std::exception& error) {
        // A transfer that failed (no connection, a time-out, a body cut short) is the download's.
        if (dynamic_cast<const http::Error*>(&error) && settings.batch.download_failed) {
            settings.batch.download_failed(0);
        }
        log_func(events::InstallFailed{.tool = name, .why = error.what()});
    }

    if (!temp_dir.empty() && folder_exists(temp_dir)) {
        delete_temp_and_log(temp_dir, log_func, false);
    }
    if (cancelled) {
        throw Cancelled{};
    }
    return result;
}

}  // namespace engine
