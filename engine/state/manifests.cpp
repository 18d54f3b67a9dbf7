/*
 * Records the files, sizes and hashes that make up a tool, and later tells how the disk differs
 * from that record. A manifest comes from an unpacked archive or from a walk over items on disk;
 * its JSON text is stored under its own hash, which lets read_manifest notice a changed file. The
 * walk fills a Seen, from which both differences and manifest_of_items work. Lists are sorted when
 * a manifest is built, so that the same content gives the same text and name. A manifest kept with
 * `later` is not forced to the disk until flush_manifest is called.
 */
#include "engine/state/manifests.h"

#include <algorithm>
#include <map>

#include "catalog/json.h"
#include "engine/basics/data_folder.h"
#include "engine/files/beneath.h"
#include "engine/files/file_ops.h"
#include "platform/sha256.h"
#include "platform/utf8_path.h"
#include "tuf/crypto.h"

namespace engine {

namespace {

using catalog::Json;

// Far more than any tool's manifest (200,000 entries at their longest paths), far less than could
// exhaust the memory.
constexpr size_t max_manifest_bytes = size_t{96} << 20;

std::filesystem::path manifests_folder(const Settings& settings) {
    return DataFolder(settings.where.appdata_kelvora_dir).manifests();
}

// The item a path lies in: "tool_t" for "tool_t/img/a.png".
bool within_item(const std::string& path, const std::string& item) {
    // The slash must follow the item's name directly: "tool_t/a.rb" lies in "tool_t", but
    // "tool_t.rb" and "tool_t2/a.rb" do not. The size test comes first so that the index stays
    // inside the path.
    return path == item ||
           (path.size() > item.size() && path.starts_with(item) && path[item.size()] == '/');
}

// What lies at a path below base, as the disk has it.
struct Seen {
    // Keyed by path in the manifest, not by place on disk. A path can be in both `folders` and
    // `others`, when a folder was found but could not be opened.
    std::map<std::string, ManifestFile> files;
    std::set<std::string> folders;
    std::set<std::string> others;  // links, devices: never followed or read
};

std::string hash_of(const platform::Handle& folder, const std::string& name,
                    const std::string& shown) {
    std::error_code error;
    platform::Handle file = platform::open_beneath(folder, name, platform::Access::read, error);
    if (!file) {
        throw FileError(shown + ": cannot be read: " + error.message());
    }
    platform::Sha256 hash;
    // 256 KiB, allocated once per thread and reused for every file it hashes. Threads do not share
    // it, so they can hash at the same time.
    static thread_local std::vector<char> buffer(1 << 18);
    // read_all would hold the whole file: a chunk at a time instead.
    while (true) {
        const size_t n = platform::read_some(file, buffer.data(), buffer.size(), error);
        // Checked before the count, so that a failed read is not taken for the end of the file,
        // which would give the hash of a part.
        if (error) {
            throw FileError(shown + ": cannot be read: " + error.message());
        }
        if (n == 0) {
            break;
        }
        hash.update(std::string_view(buffer.data(), n));
    }
    return hash.hex();
}

// Walks the item at components below base, its path in the manifest being `path`.
void look(const platform::Handle& base, const std::vector<std::string>& components,
          const std::string& path, bool hash, Seen& seen) {
    const Found found = look_up_beneath(base, components);
    // Absence is no error here: the walk does not know what was expected, and differences finds
    // the gap by comparing with the manifest.
    if (found.state == Found::missing) {
        return;
    }
    if (found.state == Found::through_link) {
        seen.others.insert(path);
        return;
    }
    switch (found.info.kind) {
        case platform::ItemKind::file:
            // Without `hash` the sha256 stays empty and must not be compared. The file is opened
            // through the parent handle that the lookup returned, not by its full path.
            seen.files[path] = {
                .path = path,
                .size = found.info.size,
                .sha256 = hash ? hash_of(found.parent, found.name, path) : std::string()};
            return;
        case platform::ItemKind::folder: {
            seen.folders.insert(path);
            const platform::Handle folder = open_folder_beneath(base, components);
            // The lookup saw a folder, but it cannot be opened as one. Adding it to `others` keeps
            // it from passing as an empty folder, since differences tests that set first.
            if (!folder) {
                seen.others.insert(path);
                return;
            }
            std::error_code error;
            std::vector<std::string> names = platform::list_folder(folder, error);
            if (error) {
                throw FileError(path + ": cannot list the folder: " + error.message());
            }
            // Seen orders its paths by itself; sorting here settles the order of the walk, and so
            // which failure is met first.
            std::ranges::sort(names);
            for (const std::string& name : names) {
                std::vector<std::string> deeper = components;
                deeper.push_back(name);
                // Both places grow by the same name from different starts: items/0 with "tool_t"
                // become items/0/img with "tool_t/img".
                look(base, deeper, path + "/" + name, hash, seen);
            }
            return;
        }
        case platform::ItemKind::link:
        case platform::ItemKind::other:
            break;
    }
    seen.others.insert(path);
}

Seen seen_at(const platform::Handle& base, const std::vector<ItemAt>& items, bool hash) {
    Seen seen;
    for (const ItemAt& item : items) {
        look(base, item.components, item.path, hash, seen);
    }
    return seen;
}

}  // namespace

Manifest manifest_of(const Unpacked& unpacked, const std::vector<std::string>& items) {
    Manifest manifest;
    manifest.items = items;
    std::ranges::sort(manifest.items);
    auto in_items = [&](const std::string& path) {
        return std::ranges::any_of(
            manifest.items, [&](const std::string& item) { return within_item(path, item); });
    };
    // A set, because files in the same folder each name it, and because it comes out sorted.
    std::set<std::string> folders;
    for (const UnpackedFile& file : unpacked.files) {
        if (in_items(file.path)) {
            manifest.files.push_back({.path = file.path, .size = file.size, .sha256 = file.sha256});
            // Every folder on the way, made for the file.
            for (size_t slash = file.path.find('/'); slash != std::string::npos;
                 slash = file.path.find('/', slash + 1)) {
                // "tool_t/img/a.png" adds "tool_t" and then "tool_t/img". Left out, they would be
                // reported as added when the installed tool is compared.
                folders.insert(file.path.substr(0, slash));
            }
        }
    }
    // Brings in folders that hold no file, which no file's path would reveal, together with their
    // parents.
    for (const std::string& folder : unpacked.folders) {
        if (in_items(folder)) {
            for (size_t slash = folder.find('/'); slash != std::string::npos;
                 slash = folder.find('/', slash + 1)) {
                folders.insert(folder.substr(0, slash));
            }
            folders.insert(folder);
        }
    }
    manifest.folders.assign(folders.begin(), folders.end());
    // Makes the text independent of the order in which the files were unpacked, and gives the
    // order that manifest_of_items gets from its map.
    std::ranges::sort(manifest.files, {}, &ManifestFile::path);
    return manifest;
}

// The name is the hash of this exact text, so changing a key, the spacing or the order gives new
// names to the same content. Manifests already stored stay readable, as read_manifest hashes the
// text it finds and does not rebuild it.
std::string manifest_text(const Manifest& manifest) {
    Json files = Json::array();
    for (const ManifestFile& file : manifest.files) {
        files.push_back({{"path", file.path}, {"size", file.size}, {"sha256", file.sha256}});
    }
    return Json{{"items", manifest.items}, {"folders", manifest.folders}, {"files", files}}.dump();
}

std::string manifest_name(const Manifest& manifest) {
    return tuf::sha256_hex(manifest_text(manifest));
}

// The name becomes part of a path in read_manifest and picks what sweep_manifests deletes; digits
// and a to f leave no room for a separator or a dot.
bool is_manifest_name(const std::string& name) {
    return name.size() == 64 && std::ranges::all_of(name, [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

std::string keep_manifest(const Settings& settings, const Manifest& manifest, bool later) {
    const std::string text = manifest_text(manifest);
    const std::string name = tuf::sha256_hex(text);
    // Reading it, rather than asking whether the file exists, means that a damaged manifest of
    // this name is written again.
    if (!read_manifest(settings, name)) {
        write_own_file(manifests_folder(settings) / (name + ".json"), text);
    }
    // Flushed even when the file was already there, since an earlier call with `later` may have
    // written it without flushing.
    if (!later) {
        flush_manifest(settings, name);
    }
    return name;
}

void flush_manifest(const Settings& settings, const std::string& name) {
    const auto folder_path = manifests_folder(settings);
    std::error_code error;
    const platform::Handle folder = platform::open_folder(folder_path, error);
    if (folder) {
        // The file's bytes go first, then the folder that holds its name. A failure leaves `error`
        // set and skips the steps after it, so the throw below reports the first one.
        platform::Handle file =
            platform::open_beneath(folder, name + ".json", platform::Access::flush, error);
        if (file) {
            platform::flush(file, error);
        }
        if (!error) {
            platform::flush(folder, error);
        }
    }
    if (error) {
        throw FileError("the manifest " + name + " cannot be written: " + error.message());
    }
}

std::optional<Manifest> read_manifest(const Settings& settings, const std::string& name) {
    if (!is_manifest_name(name)) {
        return std::nullopt;
    }
    try {
        const auto text =
            read_own_file(manifests_folder(settings) / (name + ".json"), max_manifest_bytes);
        // Hashed before parsing, so that changed text is turned away whatever it contains.
        if (!text || tuf::sha256_hex(*text) != name) {
            return std::nullopt;
        }
        const Json json = Json::parse(*text);
        Manifest manifest;
        manifest.items = json.at("items").get<std::vector<std::string>>();
        manifest.folders = json.at("folders").get<std::vector<std::string>>();
        for (const Json& file : json.at("files")) {
            manifest.files.push_back({.path = file.at("path").get<std::string>(),
                                      .size = file.at("size").get<uint64_t>(),
                                      .sha256 = file.at("sha256").get<std::string>()});
        }
        return manifest;
    } catch (const std::exception&) {
        // Damaged and absent look the same to the caller: keep_manifest writes the manifest anew,
        // and kept_whole answers false.
        return std::nullopt;
    }
}

// What `in_use` leaves out is deleted, so it must also hold the names of manifests kept for a
// change that is still under way.
void sweep_manifests(const Settings& settings, const std::set<std::string>& in_use) {
    try {
        std::error_code error;
        const platform::Handle folder = platform::open_folder(manifests_folder(settings), error);
        if (!folder) {
            return;
        }
        for (const std::string& entry : platform::list_folder(folder, error)) {
            // The 5 is the length of ".json". Any other entry gives an empty name, which
            // is_manifest_name refuses, so it stays where it is.
            const std::string name =
                entry.ends_with(".json") ? entry.substr(0, entry.size() - 5) : std::string();
            if (is_manifest_name(name) && !in_use.contains(name)) {
                // Separate from the listing's error, so that one file that cannot be removed does
                // not stop the rest.
                std::error_code ignored;
                platform::remove_beneath(folder, entry, ignored);
            }
        }
    } catch (const std::exception&) {
        // A manifest left over takes a little room until the next sweep.
    }
}

std::vector<FileDifference> differences(const platform::Handle& base,
                                        const std::vector<ItemAt>& items, const Manifest& manifest,
                                        bool hash) {
    using Kind = FileDifference::Kind;
    const Seen seen = seen_at(base, items, hash);
    std::vector<FileDifference> found;
    std::set<std::string> expected;
    for (const ManifestFile& file : manifest.files) {
        expected.insert(file.path);
        // The wrong kind is tested first, or a folder in a file's place would count as missing.
        // For a file expected at 120 bytes, 118 bytes are modified with or without `hash`; 120
        // other bytes are noticed only with it.
        if (seen.others.contains(file.path) || seen.folders.contains(file.path)) {
            found.push_back({Kind::not_a_file, file.path});
        } else if (const auto there = seen.files.find(file.path); there == seen.files.end()) {
            found.push_back({Kind::missing, file.path});
        } else if (there->second.size != file.size ||
                   (hash && there->second.sha256 != file.sha256)) {
            found.push_back({Kind::modified, file.path});
        }
    }
    for (const std::string& folder : manifest.folders) {
        expected.insert(folder);
        if (seen.others.contains(folder) || seen.files.contains(folder)) {
            found.push_back({Kind::not_a_file, folder});
        } else if (!seen.folders.contains(folder)) {
            // The files expected in a missing folder are reported as well, each by its own path.
            found.push_back({Kind::missing, folder});
        }
    }
    // `expected` holds files and folders together, so a path already reported as not_a_file is not
    // reported again as added.
    for (const auto& [path, file] : seen.files) {
        if (!expected.contains(path)) {
            found.push_back({Kind::added, path});
        }
    }
    for (const std::string& folder : seen.folders) {
        if (!expected.contains(folder)) {
            found.push_back({Kind::added, folder});
        }
    }
    for (const std::string& other : seen.others) {
        if (!expected.contains(other)) {
            found.push_back({Kind::added, other});
        }
    }
    // Puts the findings of the separate loops into one order by path, whatever their kind.
    std::ranges::sort(found, {}, &FileDifference::path);
    return found;
}

Manifest manifest_of_items(const platform::Handle& base, const std::vector<ItemAt>& items) {
    const Seen seen = seen_at(base, items, true);
    // A manifest has no place for a link or a device, so one such entry refuses the whole version
    // instead of being left out unnoticed.
    if (!seen.others.empty()) {
        throw FileError(*seen.others.begin() + ": is neither a file nor a folder");
    }
    Manifest manifest;
    // Lists the items as asked for. One that is not on the disk adds its name here, but no file or
    // folder.
    for (const ItemAt& item : items) {
        manifest.items.push_back(item.path);
    }
    std::ranges::sort(manifest.items);
    // The set and the map are already in path order, so only the items needed sorting. The same
    // tree thus gets the same lists as from manifest_of.
    manifest.folders.assign(seen.folders.begin(), seen.folders.end());
    for (const auto& [path, file] : seen.files) {
        manifest.files.push_back(file);
    }
    return manifest;
}

}  // namespace engine
