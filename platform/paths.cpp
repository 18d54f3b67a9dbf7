// The same on both systems: the C++ library's file system, which is each system's own below it.
#include "platform/paths.h"

#include "platform/utf8_path.h"

namespace platform {

namespace fs = std::filesystem;

namespace {

// A status that could not be read (file_type::none) counts as nothing, just like a missing item.
PathKind kind_of(const fs::file_status& status) {
    if (!fs::exists(status)) {
        return PathKind::nothing;
    }
    if (fs::is_symlink(status)) {
        return PathKind::link;
    }
    if (fs::is_regular_file(status)) {
        return PathKind::file;
    }
    return fs::is_directory(status) ? PathKind::folder : PathKind::other;
}

}  // namespace

PathKind kind_at(const fs::path& path) {
    std::error_code ignored;
    // With symlink_status a link is seen as itself; status would describe its target, and kind_of
    // could never answer link.
    return kind_of(fs::symlink_status(path, ignored));
}

bool is_folder_at(const fs::path& path) {
    std::error_code ignored;
    return fs::is_directory(path, ignored);
}

void make_folders(const fs::path& path) {
    // A folder that is already there is no error, so repeated calls do no harm.
    fs::create_directories(path);
}

void make_folders(const fs::path& path, std::error_code& error) {
    fs::create_directories(path, error);
}

fs::path temporary_files_folder() {
    return fs::temp_directory_path();
}

fs::path temporary_files_folder(std::error_code& error) {
    return fs::temp_directory_path(error);
}

std::vector<std::pair<std::string, PathKind>> entries_at(const fs::path& folder,
                                                         std::error_code& error) {
    std::vector<std::pair<std::string, PathKind>> entries;
    // A failed open or increment sets error and ends the loop, keeping the entries read so far.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        std::error_code ignored;
        // The entry's own error stays apart from the loop's: one unreadable item must not end the
        // listing.
        entries.emplace_back(utf8_of(it->path().filename()), kind_of(it->symlink_status(ignored)));
    }
    return entries;
}

std::vector<std::string> names_at(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(utf8_of(entry.path().filename()));
    }
    return names;
}

void remove_made_tree(const fs::path& path, std::error_code& error) {
    // Links inside the tree are deleted themselves, never what they lead to.
    fs::remove_all(path, error);
}

PathTreeSize tree_size_at(const fs::path& path) {
    PathTreeSize size;
    std::error_code error;
    const auto status = fs::symlink_status(path, error);
    size.items = 1;
    if (fs::is_regular_file(status)) {
        size.bytes = fs::file_size(path, error);
        return size;
    }
    if (!fs::is_directory(status)) {
        return size;
    }
    // Linked folders are not entered by default, so nothing outside the tree counts. A folder with
    // files of 10 and 20 bytes and one link gives 4 items, 30 bytes.
    for (fs::recursive_directory_iterator it(path, error), end; !error && it != end;
         it.increment(error)) {
        ++size.items;
        // is_regular_file follows links; without the second test a link would add its target's
        // bytes.
        if (it->is_regular_file(error) && !it->is_symlink(error)) {
            size.bytes += it->file_size(error);
        }
    }
    return size;
}

}  // namespace platform
