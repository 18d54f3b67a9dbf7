#include "engine/file_ops.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <exception>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "engine/cancel.h"
#include "engine/parallel.h"
#include "engine/plain_text.h"
#include "platform/files.h"
#include "platform/system.h"
#include "platform/utf8_path.h"

namespace engine {

namespace {

using platform::Access;
using platform::ItemKind;

[[noreturn]] void fail(const std::string& what, const std::error_code& error) {
    throw FileError(what + ": " + error.message());
}

std::string text_of(const fs::path& path) {
    return platform::utf8_of(path);
}

std::string generic_text_of(const fs::path& path) {
    const std::u8string text = path.generic_u8string();
    return std::string(reinterpret_cast<const char*>(text.data()), text.size());
}

std::string name_of(const fs::path& path) {
    return platform::utf8_of(path.filename());
}

// The folder that holds path, as the user's setup leads to it.
platform::Handle open_parent_folder(const fs::path& path, std::error_code& error) {
    const fs::path parent = path.parent_path();
    return platform::open_folder(parent.empty() ? fs::path(".") : parent, error);
}

// Copies one file, from a held folder to another, with its permission bits and times.
void copy_file_beneath(const platform::Handle& from_folder, const std::string& from_name,
                       const platform::Handle& to_folder, const std::string& to_name,
                       const std::string& shown_destination, const StepHook& hook) {
    std::error_code error;
    const platform::Handle from =
        platform::open_beneath(from_folder, from_name, Access::read, error);
    if (!from) {
        if (error == std::errc::is_a_directory || error == std::errc::invalid_argument) {
            throw FileError(from_name + " is not a regular file");
        }
        fail("cannot open " + from_name, error);
    }
    // The times are taken before the source is read, so reading cannot change them.
    const platform::ItemStamp stamp = platform::stamp_of(from, error);
    const platform::ItemInfo info = error ? platform::ItemInfo{} : platform::info_of(from, error);
    if (error) {
        fail("cannot read " + from_name, error);
    }
    if (hook) {
        hook("write");
    }
    platform::Handle to = platform::open_beneath(to_folder, to_name, Access::replace, error);
    if (!to) {
        fail("cannot write " + shown_destination, error);
    }
    const uint64_t copied = platform::copy_data(from, to, info.size, error);
    if (error) {
        fail("cannot write the copy", error);
    }
    if (copied < info.size) {
        // A copy is never left short quietly.
        throw FileError("the source ended early: " + std::to_string(copied) + " of " +
                        std::to_string(info.size) + " bytes");
    }
    // The disk starts writing now, so that a flush before the copy is used waits for little.
    platform::start_write_back(to);
    platform::apply_stamp(to, stamp, error);
    if (error) {
        fail("cannot set the times of " + shown_destination, error);
    }
    if (const auto closed = to.close()) {
        fail("cannot write " + shown_destination, closed);
    }
}

// Copies the folder open as from_folder to to_name in to_parent, where nothing is yet.
void copy_folder(const platform::Handle& from_folder, const platform::Handle& to_parent,
                 const std::string& to_name, const fs::path& destination, const fs::path& relative,
                 std::vector<std::string>& failures, const std::atomic<bool>* cancel,
                 const StepHook& hook) {
    std::error_code error;
    const platform::ItemStamp stamp = platform::stamp_of(from_folder, error);
    if (error) {
        fail("cannot read the folder of " + text_of(destination), error);
    }
    if (hook) {
        hook("mkdir");
    }
    platform::make_folder_beneath(to_parent, to_name, error);
    const platform::Handle to_folder =
        error ? platform::Handle()
              : platform::open_beneath(to_parent, to_name, Access::folder, error);
    if (!to_folder) {
        fail("cannot create the folder " + text_of(destination), error);
    }
    const std::vector<std::string> names = platform::list_folder(from_folder, error);
    if (error) {
        failures.push_back(text_of(relative) + ": cannot list the folder: " + error.message());
    }
    for (const std::string& name : names) {
        const fs::path inner = relative / platform::path_of(name);
        stop_if_cancelled(cancel);
        try {
            const platform::ItemInfo info = platform::info_beneath(from_folder, name, error);
            if (error) {
                fail("cannot read " + name, error);
            }
            if (info.kind == ItemKind::link) {
                throw FileError("is a symbolic link and is not copied");
            }
            if (info.kind == ItemKind::folder) {
                const platform::Handle child =
                    platform::open_beneath(from_folder, name, Access::folder, error);
                if (!child) {
                    fail("cannot open " + name, error);
                }
                copy_folder(child, to_folder, name, destination / platform::path_of(name), inner,
                            failures, cancel, hook);
            } else {
                copy_file_beneath(from_folder, name, to_folder, name,
                                  text_of(destination / platform::path_of(name)), hook);
            }
        } catch (const Cancelled&) {
            throw;
        } catch (const std::exception& failure) {
            failures.push_back(text_of(inner) + ": " + failure.what());
        }
    }
    // The folder's own times last, after its contents stopped changing them.
    const platform::Handle stamped =
        platform::open_beneath(to_parent, to_name, Access::stamp, error);
    if (stamped) {
        platform::apply_stamp(stamped, stamp, error);
    }
    if (error) {
        fail("cannot set the times of " + text_of(destination), error);
    }
}

// The names in a folder, files and folders apart; links and other items count as files.
struct Listing {
    std::vector<std::string> files, folders;
};

Listing list_folder(const platform::Handle& folder, const fs::path& where) {
    std::error_code error;
    const std::vector<std::string> names = platform::list_folder(folder, error);
    if (error) {
        fail("cannot list " + text_of(where), error);
    }
    Listing listing;
    for (const std::string& name : names) {
        std::error_code ignored;
        const bool is_folder =
            platform::info_beneath(folder, name, ignored).kind == ItemKind::folder;
        (is_folder ? listing.folders : listing.files).push_back(name);
    }
    return listing;
}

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

void copy_file_with_times(const fs::path& source, const fs::path& destination,
                          const StepHook& hook) {
    std::error_code error;
    const platform::Handle from_folder = open_parent_folder(source, error);
    if (!from_folder) {
        fail("cannot open " + name_of(source), error);
    }
    const platform::Handle to_folder = open_parent_folder(destination, error);
    if (!to_folder) {
        fail("cannot write " + text_of(destination), error);
    }
    copy_file_beneath(from_folder, name_of(source), to_folder, name_of(destination),
                      text_of(destination), hook);
}

void copy_tree(const fs::path& source, const fs::path& destination, const std::atomic<bool>* cancel,
               const StepHook& hook) {
    std::error_code error;
    const platform::Handle from = platform::open_folder(source, error);
    if (!from) {
        fail("cannot read " + text_of(source), error);
    }
    const platform::Handle to_parent = open_parent_folder(destination, error);
    if (!to_parent) {
        fail("cannot create the folder " + text_of(destination), error);
    }
    std::vector<std::string> failures;
    copy_folder(from, to_parent, name_of(destination), destination, fs::path(), failures, cancel,
                hook);
    if (!failures.empty()) {
        std::string text = std::to_string(failures.size()) + " item(s) could not be copied: ";
        for (size_t i = 0; i < failures.size(); ++i) {
            text += (i ? "; " : "") + failures[i];
        }
        throw FileError(text);
    }
}

void write_own_file(const fs::path& path, std::string_view text) {
    std::error_code error;
    fs::create_directories(path.parent_path(), error);
    const std::string name = name_of(path);
    const std::string temporary =
        name + "." + std::to_string(platform::current_process_id()) + ".new";
    const std::string shown_temporary = text_of(path.parent_path() / platform::path_of(temporary));
    const platform::Handle folder = open_parent_folder(path, error);
    if (!folder) {
        fail("cannot write " + shown_temporary, error);
    }
    {
        platform::Handle file = platform::open_beneath(folder, temporary, Access::replace, error);
        if (!file) {
            fail("cannot write " + shown_temporary, error);
        }
        platform::write_all(file, text, error);
        if (!error) {
            error = file.close();
        }
        if (error) {
            file.reset();
            std::error_code ignored;
            platform::remove_beneath(folder, temporary, ignored);
            fail("cannot write " + shown_temporary, error);
        }
    }
    platform::replace_beneath(folder, temporary, folder, name, error);
    if (error) {
        std::error_code ignored;
        platform::remove_beneath(folder, temporary, ignored);
        fail("cannot write " + text_of(path), error);
    }
}

std::optional<std::string> read_own_file(const platform::Handle& folder, const std::string& name,
                                         size_t max_bytes) {
    std::error_code error;
    const platform::Handle file = platform::open_beneath(folder, name, Access::read, error);
    if (!file) {
        if (error == std::errc::no_such_file_or_directory) {
            return std::nullopt;
        }
        if (error == std::errc::is_a_directory || error == std::errc::invalid_argument) {
            throw FileError("is not a regular file");
        }
        fail("cannot be read", error);
    }
    const platform::ItemInfo info = platform::info_of(file, error);
    if (error) {
        fail("cannot be read", error);
    }
    if (info.kind != ItemKind::file) {
        throw FileError("is not a regular file");
    }
    if (info.size > max_bytes) {
        throw FileError("is larger than " + std::to_string(max_bytes) + " bytes");
    }
    std::string text = platform::read_all(file, error);
    if (error) {
        fail("cannot be read", error);
    }
    if (text.size() > max_bytes) {
        throw FileError("is larger than " + std::to_string(max_bytes) + " bytes");
    }
    return text;
}

std::optional<std::string> read_own_file(const fs::path& path, size_t max_bytes) {
    std::error_code error;
    const platform::Handle folder = open_parent_folder(path, error);
    if (!folder) {
        if (error == std::errc::no_such_file_or_directory) {
            return std::nullopt;
        }
        fail("cannot be read", error);
    }
    return read_own_file(folder, name_of(path), max_bytes);
}

bool folder_exists(const fs::path& path) {
    std::error_code ignored;
    return fs::is_directory(path, ignored);
}

bool anything_at(const fs::path& path) {
    std::error_code ignored;
    return fs::exists(fs::symlink_status(path, ignored));
}

void require_space(const fs::path& path, uint64_t bytes, uint64_t files, const fs::path& where) {
    std::string unknown;
    const auto space = platform::free_space(path, unknown);
    if (!space) {
        return;  // nothing known: the writing itself will tell
    }
    const uint64_t needed = bytes + files * space->block;  // every file's last block counted whole
    const std::string shown = text_of(where.empty() ? path : where);
    if (needed > space->bytes) {
        throw FileError("not enough free space in " + shown + ": " + size_text(needed) +
                        " needed, " + size_text(space->bytes) + " free");
    }
    if (space->files && files > *space->files) {
        throw FileError("not enough free space in " + shown + ": room for " +
                        std::to_string(*space->files) + " more files, " + std::to_string(files) +
                        " needed");
    }
}

TreeSize tree_size(const fs::path& path) {
    TreeSize size;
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
    for (fs::recursive_directory_iterator it(path, error), end; !error && it != end;
         it.increment(error)) {
        ++size.items;
        if (it->is_regular_file(error) && !it->is_symlink(error)) {
            size.bytes += it->file_size(error);
        }
    }
    return size;
}

fs::path temp_location(const fs::path& root) {
    return root.empty() ? fs::temp_directory_path() : root;
}

namespace {

// The names' beginnings of the kinds of temporary folders, in the order of TempKind.
constexpr std::array<std::string_view, 2> temp_prefixes = {"kelvora-plugin", "kelvora-data"};

}  // namespace

fs::path make_temp_dir(const fs::path& root, TempKind kind) {
    return make_temp_dir(root, std::string(temp_prefixes[static_cast<size_t>(kind)]));
}

void remove_stale_own_files(const fs::path& folder, const std::vector<std::string_view>& names) {
    std::error_code error;
    const platform::Handle held = platform::open_folder(folder, error);
    if (!held) {
        return;
    }
    for (const std::string& item : platform::list_folder(held, error)) {
        for (const std::string_view name : names) {
            // NAME.PID.new, the process number being digits only, and no longer than any.
            if (!item.starts_with(name) || !item.ends_with(".new") ||
                item.size() <= name.size() + 5 || item[name.size()] != '.') {
                continue;
            }
            const std::string digits =
                item.substr(name.size() + 1, item.size() - name.size() - 1 - 4);
            if (digits.empty() || digits.size() > 9 ||
                digits.find_first_not_of("0123456789") != std::string::npos ||
                platform::process_alive(std::stoll(digits))) {
                continue;
            }
            const platform::ItemInfo info = platform::info_beneath(held, item, error);
            if (!error && info.kind == platform::ItemKind::file) {
                platform::remove_beneath(held, item, error);
            }
        }
    }
}

std::optional<int64_t> temp_dir_maker(std::string_view name) {
    for (const std::string_view prefix : temp_prefixes) {
        if (!name.starts_with(prefix) || name.substr(prefix.size(), 1) != "-") {
            continue;
        }
        const std::string_view rest = name.substr(prefix.size() + 1);
        const size_t dash = rest.find('-');
        if (dash == std::string_view::npos || dash == 0 || dash > 9 ||
            rest.substr(0, dash).find_first_not_of("0123456789") != std::string_view::npos) {
            return std::nullopt;  // no process number, or one longer than any
        }
        return std::stoll(std::string(rest.substr(0, dash)));
    }
    return std::nullopt;
}

fs::path make_unique_folder(const fs::path& parent, const std::string& start,
                            const std::string& failure) {
    static constexpr std::string_view letters =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937_64 random{std::random_device{}()};
    std::error_code error;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = start;
        for (int i = 0; i < 6; ++i) {
            name += letters[random() % letters.size()];
        }
        const fs::path folder = parent / platform::path_of(name);
        platform::make_private_folder(folder, error);
        if (!error) {
            return folder;
        }
        if (error != std::errc::file_exists) {
            break;
        }
    }
    fail(failure, error);
}

fs::path make_temp_dir(const fs::path& root, const std::string& prefix) {
    const fs::path parent = temp_location(root);
    return make_unique_folder(parent,
                              prefix + "-" + std::to_string(platform::current_process_id()) + "-",
                              "cannot create a temporary folder in " + text_of(parent));
}

}  // namespace engine
