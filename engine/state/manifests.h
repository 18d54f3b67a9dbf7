#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/config/settings.h"
#include "engine/unpack/zip_extract.h"
#include "platform/files.h"

// What this program put in place of a tool in one Plugins folder, known by its files' sizes and
// SHA-256 hashes: a manifest. Manifests are kept in the data folder's "manifests" under the
// SHA-256 of their text, so that one cannot change without its name changing; the record names
// the manifest of each tool's installed version and of its kept version. Any thread.
namespace engine {

struct ManifestFile {
    std::string path;  // below the Plugins folder: "tool_t/a.rb"
    uint64_t size = 0;
    std::string sha256;
};

struct Manifest {
    std::vector<std::string> items;    // put directly in the folder: "tool_t", "tool_t.rb"
    std::vector<std::string> folders;  // every folder within them, by path
    std::vector<ManifestFile> files;   // every file within them, by path
};

// The manifest of the items an extraction unpacked (the names directly in its folder).
Manifest manifest_of(const Unpacked& unpacked, const std::vector<std::string>& items);

// A manifest's text, and its name: the SHA-256 of that text.
std::string manifest_text(const Manifest& manifest);
std::string manifest_name(const Manifest& manifest);

// Whether a text could be a manifest's name (64 lowercase hexadecimal digits).
bool is_manifest_name(const std::string& name);

// Writes the manifest into the data folder (unless one of its name is there) and, unless
// `later`, on to the disk; returns its name. With `later` the caller flushes it
// (flush_manifest) before the change that names it is made, so that the write overlaps the
// staging. Throws FileError.
std::string keep_manifest(const Settings& settings, const Manifest& manifest, bool later = false);

// Waits until the manifest of that name is on the disk. Throws FileError.
void flush_manifest(const Settings& settings, const std::string& name);

// The manifest of that name, when the data folder holds it whole: its text must hash to its name
// and read as a manifest. Nothing otherwise. Never throws.
std::optional<Manifest> read_manifest(const Settings& settings, const std::string& name);

// Deletes the manifests that no name in `in_use` names (left by a change that was undone).
// Never throws.
void sweep_manifests(const Settings& settings, const std::set<std::string>& in_use);

// Where an item of a manifest lies on the disk: its path in the manifest, and its components
// below the folder looked at (a kept version's items lie at items/0, items/1, ...).
struct ItemAt {
    std::string path;
    std::vector<std::string> components;
};

// How the files on the disk differ from a manifest.
struct FileDifference {
    enum class Kind {
        modified,    // another size, or (when hashed) other bytes
        missing,     // not there
        added,       // there, within an item, and not in the manifest
        not_a_file,  // a link, a folder where a file was, a file where a folder was, ...
    };
    Kind kind = Kind::modified;
    std::string path;
};

// Looks at the manifest's items below base (never through a link) and says where they differ
// from it, by path; nothing when they are whole. With hash, every file is read and hashed;
// without, only what is there and each file's size are compared. Throws FileError for a failure
// to look (not for what is missing).
std::vector<FileDifference> differences(const platform::Handle& base,
                                        const std::vector<ItemAt>& items, const Manifest& manifest,
                                        bool hash);

// The items at their places below base as a manifest, every file read and hashed: for a version
// that an older release installed, when it is kept. Throws FileError, also for a link or
// anything but files and folders.
Manifest manifest_of_items(const platform::Handle& base, const std::vector<ItemAt>& items);

}  // namespace engine
