#pragma once

// What the engine's file operations share: how they fail, and how they name paths in that text.
// For the engine's own file-operation sources only.

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "engine/files/file_ops.h"
#include "platform/files.h"
#include "platform/utf8_path.h"

namespace engine::file_ops_detail {

[[noreturn]] inline void fail(const std::string& what, const std::error_code& error) {
    throw FileError(what + ": " + error.message());
}

inline std::string text_of(const fs::path& path) {
    return platform::utf8_of(path);
}

inline std::string generic_text_of(const fs::path& path) {
    const std::u8string text = path.generic_u8string();
    return std::string(reinterpret_cast<const char*>(text.data()), text.size());
}

inline std::string name_of(const fs::path& path) {
    return platform::utf8_of(path.filename());
}

// The names in a folder, files and folders apart; links and other items count as files.
struct Listing {
    std::vector<std::string> files, folders;
};

inline Listing list_folder(const platform::Handle& folder, const fs::path& where) {
    std::error_code error;
    const std::vector<std::string> names = platform::list_folder(folder, error);
    if (error) {
        fail("cannot list " + text_of(where), error);
    }
    Listing listing;
    for (const std::string& name : names) {
        std::error_code ignored;
        const bool is_folder =
            platform::info_beneath(folder, name, ignored).kind == platform::ItemKind::folder;
        (is_folder ? listing.folders : listing.files).push_back(name);
    }
    return listing;
}

// The folder that holds path, as the user's setup leads to it.
inline platform::Handle open_parent_folder(const fs::path& path, std::error_code& error) {
    const fs::path parent = path.parent_path();
    return platform::open_folder(parent.empty() ? fs::path(".") : parent, error);
}

}  // namespace engine::file_ops_detail
