// Making a staged tree durable: every file's data, then every folder's names.
#include <memory>
#include <string>
#include <vector>

#include "engine/file_ops.h"
#include "engine/file_ops_common.h"
#include "engine/parallel.h"
#include "platform/files.h"

namespace engine {

using namespace file_ops_detail;
using platform::Access;
using platform::ItemKind;

namespace {

// Flushes wait on the disk, not on the processor: more at once than there are cores lets the
// file system gather them into fewer commits of its journal (measured: 16 at once take two
// thirds of the time of one after another for a tool of thousands of small files).
constexpr unsigned flushing_threads = 16;

struct Tree {
    std::vector<std::shared_ptr<const platform::Handle>> folders;
    std::vector<std::pair<size_t, std::string>> files;  // (folder's place, name)
};

void list_tree(std::shared_ptr<const platform::Handle> folder, const std::string& shown,
               Tree& tree) {
    std::error_code error;
    const std::vector<std::string> names = platform::list_folder(*folder, error);
    if (error) {
        fail("cannot list " + shown, error);
    }
    const size_t place = tree.folders.size();
    tree.folders.push_back(folder);
    for (const std::string& name : names) {
        const platform::ItemInfo info = platform::info_beneath(*folder, name, error);
        if (error) {
            fail("cannot read " + shown + "/" + name, error);
        }
        if (info.kind == ItemKind::folder) {
            auto child = std::make_shared<const platform::Handle>(
                platform::open_beneath(*folder, name, Access::folder, error));
            if (!*child) {
                fail("cannot open " + shown + "/" + name, error);
            }
            list_tree(std::move(child), shown + "/" + name, tree);
        } else if (info.kind == ItemKind::file) {
            tree.files.emplace_back(place, name);
        }
    }
}

}  // namespace

void flush_tree(const platform::Handle& folder, const std::string& shown) {
    std::error_code error;
    auto top = std::make_shared<const platform::Handle>(platform::duplicate(folder, error));
    if (!*top) {
        fail("cannot open " + shown, error);
    }
    Tree tree;
    list_tree(std::move(top), shown, tree);
    const unsigned helpers = flushing_threads - 1;
    for_each_index(tree.files.size(), helpers, [&](size_t index, unsigned) {
        const auto& [place, name] = tree.files[index];
        std::error_code failure;
        const platform::Handle file =
            platform::open_beneath(*tree.folders[place], name, Access::flush, failure);
        if (file) {
            platform::flush(file, failure);
        }
        if (failure) {
            fail("cannot write " + name + " to the disk", failure);
        }
    });
    // The names after the data they lead to.
    for_each_index(tree.folders.size(), helpers, [&](size_t index, unsigned) {
        std::error_code failure;
        platform::flush(*tree.folders[index], failure);
        if (failure) {
            fail("cannot write the folders of " + shown + " to the disk", failure);
        }
    });
}

}  // namespace engine
