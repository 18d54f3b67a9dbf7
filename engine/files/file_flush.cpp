// Making a staged tree durable: every file's data, then every folder's names.
#include <deque>
#include <string>
#include <vector>

#include "engine/basics/parallel.h"
#include "engine/files/file_ops.h"
#include "engine/files/file_ops_common.h"
#include "platform/files.h"

namespace engine {

using namespace file_ops_detail;
using platform::Access;

namespace {

// Flushes wait on the disk, not on the processor: more at once than there are cores lets the
// file system gather them into fewer commits of its journal (measured: 16 at once take two
// thirds of the time of one after another for a tool of thousands of small files).
constexpr unsigned flushing_threads = 16;

struct Tree {
    std::deque<platform::Handle> folders;  // a deque: a folder held stays where it is
    std::vector<std::string> paths;        // each folder's, below the top ("" for the top)
    std::vector<std::pair<size_t, std::string>> files;  // (folder's place, name)
};

std::string below(const std::string& path, const std::string& name) {
    return path.empty() ? name : path + "/" + name;
}

[[noreturn]] void fail_below(const std::string& what, const std::string& path,
                             const std::error_code& error) {
    throw FlushError(what + ": " + error.message(), path.substr(0, path.find('/')));
}

// Adds the folder, its files and, in turn, its folders.
void list_tree(platform::Handle folder, const std::string& shown, const std::string& path,
               Tree& tree) {
    const size_t place = tree.folders.size();
    const platform::Handle& held = tree.folders.emplace_back(std::move(folder));
    tree.paths.push_back(path);
    const Listing listing = list_folder(held, platform::path_of(shown));
    for (const std::string& name : listing.files) {
        tree.files.emplace_back(place, name);
    }
    for (const std::string& name : listing.folders) {
        std::error_code error;
        platform::Handle child = platform::open_beneath(held, name, Access::folder, error);
        if (!child) {
            fail_below("cannot open " + shown + "/" + name, below(path, name), error);
        }
        list_tree(std::move(child), shown + "/" + name, below(path, name), tree);
    }
}

}  // namespace

void flush_tree(const platform::Handle& folder, const std::string& shown) {
    std::error_code error;
    platform::Handle top = platform::duplicate(folder, error);
    if (!top) {
        fail("cannot open " + shown, error);
    }
    Tree tree;
    list_tree(std::move(top), shown, "", tree);
    const unsigned helpers = flushing_threads - 1;
    for_each_index(tree.files.size(), helpers, [&](size_t index, unsigned) {
        const auto& [place, name] = tree.files[index];
        std::error_code failure;
        const platform::Handle file =
            platform::open_beneath(tree.folders[place], name, Access::flush, failure);
        if (file) {
            platform::flush(file, failure);
        }
        if (failure) {
            const std::string path = below(tree.paths[place], name);
            fail_below("cannot write " + path + " to the disk", path, failure);
        }
    });
    // The names after the data they lead to.
    for_each_index(tree.folders.size(), helpers, [&](size_t index, unsigned) {
        std::error_code failure;
        platform::flush(tree.folders[index], failure);
        if (failure && tree.paths[index].empty()) {
            fail("cannot write the folders of " + shown + " to the disk", failure);
        }
        if (failure) {
            fail_below("cannot write the folder " + tree.paths[index] + " to the disk",
                       tree.paths[index], failure);
        }
    });
}

}  // namespace engine
