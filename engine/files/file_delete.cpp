// Deleting folder trees, and finding what would stop a deletion.
#include "engine/files/file_ops.h"

#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/basics/cancel.h"
#include "engine/basics/parallel.h"
#include "engine/files/file_ops_common.h"
#include "platform/files.h"
#include "platform/utf8_path.h"

namespace engine {

using namespace file_ops_detail;
using platform::Access;
using platform::ItemKind;

namespace {

// A failure inside a tree that is being deleted, naming the item from the tree's own name on.
[[noreturn]] void fail_inside(const fs::path& shown, const std::error_code& error) {
    throw FileError(generic_text_of(shown) + ": " + error.message());
}

// What every folder of one deletion shares: the file system it began on, where it stops, and the
// hook told of every item deleted.
struct Deletion {
    uint64_t device;
    const StepHook* hook = nullptr;
    mutable std::mutex hook_mutex{};  // the hook is told of one item at a time

    void step() const {
        if (hook && *hook) {
            std::lock_guard lock(hook_mutex);
            (*hook)("delete");
        }
    }
};

[[noreturn]] void fail_mount_point(const fs::path& shown) {
    throw FileError(generic_text_of(shown) +
                    ": is a mount point; the file system mounted there is not emptied");
}

void remove_item(const Deletion& deletion, const platform::Handle& folder, const std::string& name,
                 const fs::path& shown) {
    deletion.step();
    std::error_code error;
    platform::remove_beneath(folder, name, error);
    if (error) {
        fail_inside(shown, error);
    }
}

// A subfolder to go into: opened by its name without following a link, on the deletion's file
// system.
platform::Handle open_subfolder(const Deletion& deletion, const platform::Handle& folder,
                                const std::string& name, const fs::path& shown,
                                platform::ItemInfo& info) {
    std::error_code error;
    platform::Handle child = platform::open_beneath(folder, name, Access::folder, error);
    if (child) {
        info = platform::info_of(child, error);
    }
    if (!child || error) {
        fail_inside(shown, error);
    }
    if (info.device != deletion.device) {
        fail_mount_point(shown);
    }
    return child;
}

// Deletes everything in the folder open as `root`, holding only the folder at hand open: for
// trees nested deeper than descriptors can be held open along the way. Each step down opens a
// subfolder by its name without following a link; each step up opens the folder above from the
// one below and checks that it is the very folder it came from, so that a tree moved meanwhile
// stops the deletion rather than leading it elsewhere. Where the system cannot open the folder
// above that way (Windows, whose handles are not scarce), each folder on the way stays open
// instead. No whole path is ever looked up, so no depth is too deep.
void empty_folder_deep(const Deletion& deletion, platform::Handle root, const fs::path& shown) {
    struct Level {
        uint64_t device;
        uint64_t id;
        std::string name;       // in the level above
        platform::Handle held;  // the folder itself, where it cannot be opened again from below
    };
    std::error_code error;
    const platform::ItemInfo root_info = platform::info_of(root, error);
    if (error) {
        fail_inside(shown, error);
    }
    const bool hold_levels = !platform::can_open_parent;
    std::vector<Level> levels;
    levels.push_back({root_info.device, root_info.id, std::string(), platform::Handle()});
    fs::path where = shown;
    platform::Handle current = std::move(root);
    while (true) {
        const Listing listing = list_folder(current, where);
        for (const std::string& name : listing.files) {
            remove_item(deletion, current, name, where / platform::path_of(name));
        }
        if (!listing.folders.empty()) {
            const std::string& name = listing.folders.front();
            platform::ItemInfo info;
            platform::Handle child =
                open_subfolder(deletion, current, name, where / platform::path_of(name), info);
            if (hold_levels) {
                levels.back().held = std::move(current);
            }
            levels.push_back({info.device, info.id, name, platform::Handle()});
            where /= platform::path_of(name);
            current = std::move(child);
            continue;
        }
        if (levels.size() == 1) {
            return;  // the root is empty
        }
        const std::string done = levels.back().name;
        levels.pop_back();
        platform::Handle parent = std::move(levels.back().held);
        if (!parent) {
            parent = platform::open_parent(current, error);
            const platform::ItemInfo info =
                parent ? platform::info_of(parent, error) : platform::ItemInfo{};
            if (!parent || error) {
                fail_inside(where, error);
            }
            if (info.device != levels.back().device || info.id != levels.back().id) {
                throw FileError(generic_text_of(where) + ": was moved while it was being deleted");
            }
        }
        current = std::move(parent);
        remove_item(deletion, current, done, where);
        where = where.parent_path();
    }
}

// Below this depth a deletion holds each folder on its way open.
constexpr int held_depth = 48;

// Deletes everything in the folder open as `dir`, by names relative to it: no path is looked up
// again from the root and no link is followed. Stops at the first failure, as a whole-path
// removal would, and at a folder of another file system (a mount point). With helpers > 0, that
// many more threads share the subfolders of this level. `shown` is how the folder is named in a
// failure. The folder is closed when it is empty, so that it can be deleted.
void empty_folder(const Deletion& deletion, platform::Handle dir, const fs::path& shown, int depth,
                  unsigned helpers = 0);

void delete_subfolder(const Deletion& deletion, const platform::Handle& dir, const fs::path& shown,
                      const std::string& name, int depth) {
    const fs::path inner = shown / platform::path_of(name);
    platform::ItemInfo info;
    platform::Handle child = open_subfolder(deletion, dir, name, inner, info);
    if (depth + 1 >= held_depth) {
        empty_folder_deep(deletion, std::move(child), inner);
    } else {
        empty_folder(deletion, std::move(child), inner, depth + 1);
    }
    remove_item(deletion, dir, name, inner);
}

void empty_folder(const Deletion& deletion, platform::Handle dir, const fs::path& shown, int depth,
                  unsigned helpers) {
    // All names first: the folder is not changed while it is being read.
    const Listing listing = list_folder(dir, shown);
    for (const std::string& name : listing.files) {
        remove_item(deletion, dir, name, shown / platform::path_of(name));
    }
    for_each_index(listing.folders.size(), helpers, [&](size_t index, unsigned) {
        delete_subfolder(deletion, dir, shown, listing.folders[index], depth);
    });
}

// Why an item cannot be deleted, or nothing: an immutable or append-only mark, or a folder of
// another file system.
std::optional<std::string> undeletable(const platform::Handle& dir, const std::string& name,
                                       uint64_t device) {
    std::error_code error;
    const platform::ItemInfo info = platform::info_beneath(dir, name, error);
    if (error) {
        return error.message();
    }
    if (info.pinned) {
        return std::make_error_code(std::errc::operation_not_permitted).message();
    }
    if (info.kind == ItemKind::folder && info.device != device) {
        return std::string("is a mount point; the file system mounted there is not emptied");
    }
    return std::nullopt;
}

void check_folder_deletable(const platform::Handle& dir, const fs::path& shown, uint64_t device) {
    std::error_code error;
    platform::check_may_change(dir, error);
    if (error) {
        fail_inside(shown, error);
    }
    const Listing listing = list_folder(dir, shown);
    for (const auto* names : {&listing.files, &listing.folders}) {
        for (const std::string& name : *names) {
            if (auto why = undeletable(dir, name, device)) {
                throw FileError(generic_text_of(shown / platform::path_of(name)) + ": " + *why);
            }
        }
    }
    for (const std::string& name : listing.folders) {
        const platform::Handle child = platform::open_beneath(dir, name, Access::folder, error);
        if (!child) {
            if (error == std::errc::too_many_files_open ||
                error == std::errc::too_many_files_open_in_system) {
                continue;  // too deep to hold open: the deletion will tell
            }
            fail_inside(shown / platform::path_of(name), error);
        }
        check_folder_deletable(child, shown / platform::path_of(name), device);
    }
}

}  // namespace

void delete_tree(const fs::path& folder) {
    delete_tree(folder, folder.filename());
}

void delete_tree(const fs::path& folder, const fs::path& shown, const StepHook& hook) {
    std::error_code error;
    const platform::Handle parent = open_parent_folder(folder, error);
    if (!parent) {
        throw FileError(error.message());
    }
    const std::string name = name_of(folder);
    const platform::ItemInfo info = platform::info_beneath(parent, name, error);
    if (error) {
        throw FileError(error.message());
    }
    if (info.kind == ItemKind::link) {
        throw FileError("is a symbolic link; it is neither followed nor deleted");
    }
    if (info.kind != ItemKind::folder) {
        throw FileError(std::make_error_code(std::errc::not_a_directory).message());
    }
    // Opened without following a link, so a link put in its place since the test is refused.
    platform::Handle dir = platform::open_beneath(parent, name, Access::folder, error);
    const platform::ItemInfo opened = dir ? platform::info_of(dir, error) : platform::ItemInfo{};
    if (!dir || error) {
        throw FileError(error.message());
    }
    // Deleting is bound by the file system, which takes some of it in parallel.
    const Deletion deletion{.device = opened.device, .hook = &hook};
    empty_folder(deletion, std::move(dir), shown, 0, spare_threads(4));
    deletion.step();
    platform::remove_beneath(parent, name, error);
    if (error) {
        throw FileError(error.message());
    }
}

void check_deletable(const platform::Handle& parent, const std::string& name,
                     const fs::path& shown) {
    std::error_code error;
    const platform::ItemInfo parent_info = platform::info_of(parent, error);
    if (error) {
        throw FileError(error.message());
    }
    if (auto why = undeletable(parent, name, parent_info.device)) {
        throw FileError(*why);
    }
    const platform::Handle folder = platform::open_beneath(parent, name, Access::folder, error);
    if (!folder) {
        throw FileError(error.message());
    }
    check_folder_deletable(folder, shown, parent_info.device);
}

}  // namespace engine
