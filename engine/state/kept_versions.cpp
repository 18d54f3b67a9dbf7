/*
 * Describes the earlier version of a tool set aside in the Plugins folder, finds it again and
 * judges whether it can be trusted as a rollback source. find_kept turns the id into a slot name,
 * reaches that slot without following links, parses the description and confirms that the items
 * exist. Its result goes to kept_as_recorded for a cheap comparison of hashes, or to kept_whole,
 * which also compares the files with the stored manifest. Nothing is cached between calls, so each
 * one sees the disk as it is then. find_kept throws FileError for a kept version it refuses, while
 * kept_whole and kept_bytes turn exceptions into false and 0.
 */
#include "engine/state/kept_versions.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "engine/change/folder_change.h"
#include "engine/files/beneath.h"
#include "engine/files/file_ops.h"
#include "engine/state/manifests.h"
#include "platform/paths.h"
#include "platform/utf8_path.h"
#include "tuf/crypto.h"

namespace engine {

namespace {

using catalog::Json;

// Far more than any tool's description needs.
constexpr size_t max_description_bytes = size_t{1} << 20;
// The description's own shape nests three containers: the object, its items and one item's names.
// The record may nest further.
constexpr int max_description_depth = 8;
// Counted after escaping, where one byte can become three: 66 capital letters give 198 bytes and
// fit, 67 give 201 and do not.
constexpr size_t max_slot_bytes = 200;

// A name that stays in the folder it is looked up in, and is none of the program's own.
bool is_plain_name(const std::string& name) {
    // The explicit length 3 keeps the NUL in the set of refused characters; a view made from the
    // bare literal would end before it.
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string_view("/\\\0", 3)) == std::string::npos &&
           !is_own_name(name);
}

// An empty list passes here. version_of refuses one for an item but accepts it for `current`.
std::vector<std::string> plain_names(const Json& list) {
    std::vector<std::string> names;
    for (const Json& name : list) {
        if (!name.is_string() || !is_plain_name(name.get<std::string>())) {
            throw FileError("its description names an item that is not a plain name");
        }
        names.push_back(name.get<std::string>());
    }
    return names;
}

// at() throws when id, version, kept, items or current is absent, and find_kept rewords that as a
// FileError. The keys read with value() may be absent and become null.
KeptVersion version_of(const Json& description, const catalog::ToolId& id) {
    KeptVersion kept;
    kept.id = description.at("id");
    // A slot folder copied or renamed to another tool's slot is refused here.
    if (catalog::ToolId(kept.id) != id) {
        throw FileError("its description is another tool's");
    }
    kept.name = description.value("name", Json());
    kept.version = description.at("version");
    if (!kept.version.is_string() && !kept.version.is_number()) {
        throw FileError("its description names no version");
    }
    kept.kept = description.at("kept").get<std::string>();
    kept.record = description.value("record", Json());
    for (const Json& item : description.at("items")) {
        kept.items.push_back(plain_names(item));
        // Without components an item would stand for the Plugins folder itself rather than for
        // something in it.
        if (kept.items.back().empty()) {
            throw FileError("its description names an empty item");
        }
    }
    kept.current = plain_names(description.at("current"));
    kept.current_version = description.value("current_version", Json());
    return kept;
}

}  // namespace

// "My-Tool" gives "%4Dy-%54ool", and the number 42 becomes "#42" and then "%2342". Dots and
// separators are escaped too, so the result is a single folder name.
std::string kept_slot(const catalog::ToolId& id) {
    const Json& value = id.json();
    std::string text;
    if (value.is_string()) {
        text = value.get<std::string>();
    } else if (value.is_number()) {
        text = "#" + value.dump();
    } else {
        return {};
    }
    std::string slot;
    for (const unsigned char c : text) {
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_') {
            slot += static_cast<char>(c);
        } else {
            // Room for the percent sign, two digits and the NUL. The loop's unsigned char keeps
            // bytes from 0x80 up at two digits: "é" in UTF-8 gives "%C3%A9".
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", c);
            slot += escaped;
        }
    }
    // An overlong slot is given up rather than cut, since two long ids with the same beginning
    // would then share one.
    return slot.empty() || slot.size() > max_slot_bytes ? std::string() : slot;
}

// version_of reads these same keys, so the two have to change together.
std::string kept_description(const KeptVersion& kept) {
    Json items = Json::array();
    for (const auto& item : kept.items) {
        items.push_back(item);
    }
    Json description = {{"id", kept.id},           {"name", kept.name},
                        {"version", kept.version}, {"kept", kept.kept},
                        {"record", kept.record},   {"items", std::move(items)},
                        {"current", kept.current}, {"current_version", kept.current_version}};
    return description.dump(1) + "\n";
}

std::string utc_now_text() {
    using namespace std::chrono;
    const auto now = floor<seconds>(system_clock::now());
    // The distance from midnight is the time of day: 37,230 seconds give 10:20:30.
    const auto day = floor<days>(now);
    const year_month_day date{day};
    const hh_mm_ss time{now - day};
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", int(date.year()),
                  unsigned(date.month()), unsigned(date.day()), int(time.hours().count()),
                  int(time.minutes().count()), int(time.seconds().count()));
    return text;
}

std::optional<KeptFound> find_kept(const std::filesystem::path& plugins,
                                   const catalog::ToolId& id) {
    const std::string slot = kept_slot(id);
    if (slot.empty() || !folder_exists(plugins)) {
        return std::nullopt;
    }
    const platform::Handle base = open_folder(plugins);
    const std::string root_name(KEPT_FOLDER);
    const Found found = look_up_beneath(base, {root_name, slot});
    // Tested before the general case below, which would report a link as no kept version at all.
    if (found.state == Found::through_link) {
        throw FileError(root_name + " is a symbolic link; it is not followed");
    }
    if (found.state != Found::present) {
        return std::nullopt;
    }
    std::error_code error;
    const platform::Handle root = open_folder_beneath(base, {root_name});
    // `error` is read after the call that may set it, so a check that could not be completed
    // refuses the folder as well.
    if (!root || !platform::is_private_folder(root, error) || error) {
        throw FileError(root_name + " is not a folder of this program's");
    }
    // Description and items are both opened below this one handle, not by walking the path again.
    const platform::Handle entry = open_folder_beneath(base, {root_name, slot});
    if (!entry) {
        throw FileError(root_name + "/" + slot + " is not a folder");
    }
    std::optional<std::string> text;
    try {
        text = read_own_file(entry, std::string(KEPT_DESCRIPTION), max_description_bytes);
    } catch (const FileError& failure) {
        throw FileError(std::string("its description ") + failure.what());
    }
    if (!text) {
        throw FileError("it has no description");
    }
    KeptFound kept;
    // Taken over the bytes as read, before parsing, because kept_as_recorded compares the text
    // itself and not its meaning.
    kept.description_sha256 = tuf::sha256_hex(*text);
    try {
        kept.version = version_of(
            catalog::parse_bounded(*text, max_description_depth, catalog::Deeper::refuse), id);
    } catch (const FileError&) {
        throw;
    } catch (const std::exception& failure) {
        throw FileError(std::string("its description is not one this program wrote (") +
                        failure.what() + ")");
    }
    const platform::Handle items = open_folder_beneath(entry, {std::string(KEPT_ITEMS)});
    if (!items) {
        throw FileError("its items are missing");
    }
    // Items lie under their index: [["tool_t"], ["tool_t.rb"]] are looked for as 0 and 1. Their
    // contents are left to kept_whole.
    for (size_t index = 0; index < kept.version.items.size(); ++index) {
        platform::info_beneath(items, std::to_string(index), error);
        if (error) {
            throw FileError("its item " + std::to_string(index) + " is missing");
        }
    }
    kept.bytes = tree_size(plugins / platform::path_of(root_name) / platform::path_of(slot)).bytes;
    return kept;
}

bool kept_as_recorded(const KeptFound& kept, const Json& reference) {
    // value() throws on anything but an object, hence the first test. An absent description yields
    // null, which equals no hash.
    return reference.is_object() &&
           reference.value("description", Json()) == kept.description_sha256 &&
           reference.value("manifest", Json()).is_string();
}

bool kept_whole(const Settings& settings, const std::filesystem::path& plugins,
                const catalog::ToolId& id, const KeptFound& kept, const Json& reference,
                bool hash) {
    try {
        if (!kept_as_recorded(kept, reference)) {
            return false;
        }
        const auto manifest = read_manifest(settings, reference.at("manifest").get<std::string>());
        if (!manifest) {
            return false;
        }
        const std::string slot = kept_slot(id);
        std::vector<ItemAt> at;
        std::vector<std::string> paths;
        for (size_t index = 0; index < kept.version.items.size(); ++index) {
            const std::string path = joined_path(kept.version.items[index]);
            // Pairs the name in the manifest with the place on disk: "tool_t" as item 0 is looked
            // for at items/0 in the slot.
            at.push_back({.path = path,
                          .components = {std::string(KEPT_FOLDER), slot, std::string(KEPT_ITEMS),
                                         std::to_string(index)}});
            paths.push_back(path);
        }
        // Manifests are built with their items sorted, and comparing vectors depends on order.
        std::ranges::sort(paths);
        // differences does not look at the manifest's item list, so it is compared here; a
        // mismatch also spares the walk over the files.
        return paths == manifest->items &&
               differences(open_folder(plugins), at, *manifest, hash).empty();
    } catch (const std::exception&) {
        return false;
    }
}

// A failed measurement gives 0 as well, so 0 does not prove that nothing is kept.
uint64_t kept_bytes(const std::filesystem::path& plugins) {
    const std::filesystem::path root = plugins / platform::path_of(std::string(KEPT_FOLDER));
    try {
        if (platform::kind_at(root) != platform::PathKind::folder) {
            return 0;
        }
        return tree_size(root).bytes;
    } catch (const std::exception&) {
        return 0;
    }
}

}  // namespace engine
