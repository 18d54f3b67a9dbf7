#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "catalog/json.h"
#include "catalog/tool.h"
#include "engine/config/settings.h"

// The previous version of a tool that an update kept in a SketchUp version's Plugins folder, to
// roll back to: one per tool and SketchUp version, in KEPT_FOLDER/SLOT, a folder holding its
// description (kept.json) and its items (items/0, items/1, ...). Made by the change that replaced
// it (FolderChange::keep_aside), so that it is there whole or not at all. Any thread.
namespace engine {

struct KeptVersion {
    catalog::Json id;
    catalog::Json name;
    catalog::Json version;  // the version kept: a text or a number
    std::string kept;       // when it was kept: "2026-12-17T10:20:00Z"
    // The record's line of the tool in that SketchUp version before it was replaced: what the
    // record says again once it is put back. Null when there was none.
    catalog::Json record{};
    // Where items/0, items/1, ... lay in the Plugins folder.
    std::vector<std::vector<std::string>> items{};
    // The names the change put in place (the version that replaced it), which a rollback moves
    // aside, and that version.
    std::vector<std::string> current{};
    catalog::Json current_version{};
};

// The name of a tool's kept version in KEPT_FOLDER: its id with every byte but a lowercase
// letter, a digit, "-" and "_" written as %XX (a number id begins with "%23"), so that ids that
// differ only in case stay apart where names do not. Empty when the tool can have none (an id
// longer than a name may be).
std::string kept_slot(const catalog::ToolId& id);

// The text of kept.json.
std::string kept_description(const KeptVersion& kept);

// Now, as a kept version's date says it.
std::string utc_now_text();

struct KeptFound {
    KeptVersion version;
    uint64_t bytes = 0;  // the kept folder's size
    // The SHA-256 of its description as it lies there, which the record holds of the one this
    // program kept.
    std::string description_sha256;
};

// Whether the kept version is the one the record says this program kept (`reference`, the line's
// "kept": {"manifest", "description"}), by its description alone: cheap enough to ask for every
// row. Rollback checks its files too (kept_differences).
bool kept_as_recorded(const KeptFound& kept, const catalog::Json& reference);

// The kept version of the tool in the Plugins folder; nothing when none is kept. Only one this
// program kept is taken: in its own private folder, reached without a link, with a description
// it wrote whose every name is a plain name and whose items are there. Throws FileError saying
// what is wrong with one that is not.
std::optional<KeptFound> find_kept(const std::filesystem::path& plugins, const catalog::ToolId& id);

// The bytes the kept versions of every tool take in the Plugins folder; 0 when it has none.
uint64_t kept_bytes(const std::filesystem::path& plugins);

// Whether the kept version is whole as this program kept it: its description the one the record
// names (`reference`), and its files exactly those of the manifest the record names: each there
// with its size (and, with hash, its bytes read and hashed), no link, nothing more. Never throws:
// what cannot be looked at is not whole.
bool kept_whole(const Settings& settings, const std::filesystem::path& plugins,
                const catalog::ToolId& id, const KeptFound& kept, const catalog::Json& reference,
                bool hash = true);

}  // namespace engine
