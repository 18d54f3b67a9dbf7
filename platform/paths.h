#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

// Items reached by their whole path, as the user's setup or the system leads to them: a Plugins
// folder, the data folder, the temporary-files location and the program's own temporary folders.
// Below a folder that the program then holds, everything goes through files.h by names instead.
namespace platform {

// What a path leads to, the last component's link not followed.
enum class PathKind { nothing, file, folder, link, other };

PathKind kind_at(const std::filesystem::path& path);

// Whether a folder is there, a link to one counting as one. Never throws.
bool is_folder_at(const std::filesystem::path& path);

// Makes the folder and the folders above it that are missing. The first form throws
// std::filesystem::filesystem_error.
void make_folders(const std::filesystem::path& path);
void make_folders(const std::filesystem::path& path, std::error_code& error);

// The system's temporary-files location. Throws std::filesystem::filesystem_error when there is
// none.
std::filesystem::path temporary_files_folder();
std::filesystem::path temporary_files_folder(std::error_code& error);

// The names in a folder, each with what it is (links not followed), in the system's order. On
// failure, what was read before it.
std::vector<std::pair<std::string, PathKind>> entries_at(const std::filesystem::path& folder,
                                                         std::error_code& error);

// The names in a folder, in the system's order. Throws std::filesystem::filesystem_error.
std::vector<std::string> names_at(const std::filesystem::path& folder);

// Deletes a tree that the program has just made itself and holds no other name of.
void remove_made_tree(const std::filesystem::path& path, std::error_code& error);

// The bytes of the regular files of a tree (a link counted as an item of no bytes), and its items,
// itself included. What cannot be read counts nothing.
struct PathTreeSize {
    uint64_t bytes = 0;
    uint64_t items = 0;
};
PathTreeSize tree_size_at(const std::filesystem::path& path);

}  // namespace platform
