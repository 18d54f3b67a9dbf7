#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

// Items below a folder that the program holds open, reached one name at a time and never
// through a link (a symbolic link, or on Windows any reparse point: a junction too), so that no
// name can lead outside the folder it is meant for. Names are single components in UTF-8.
// Failures come back as the system's error codes; their message() is the system's words. Any
// thread.
namespace platform {

// An open file or folder: a descriptor on Linux, a HANDLE on Windows. Closed once, when its
// owner goes; moved, never copied.
class Handle {
  public:
    Handle() = default;
    explicit Handle(intptr_t raw) : raw_(raw) {}
    ~Handle() { reset(); }
    Handle(Handle&& other) noexcept : raw_(other.release()) {}
    Handle& operator=(Handle&& other) noexcept {
        if (this != &other) {
            reset(other.release());
        }
        return *this;
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;

    explicit operator bool() const { return raw_ != none; }
    intptr_t raw() const { return raw_; }
    intptr_t release() {
        const intptr_t raw = raw_;
        raw_ = none;
        return raw;
    }
    void reset(intptr_t raw = none);
    // Closes now and says whether the system reported a failure (on some file systems a failed
    // write-back shows only here); empty for an empty handle.
    std::error_code close();

  private:
    static constexpr intptr_t none = -1;
    intptr_t raw_ = none;
};

enum class ItemKind { file, folder, link, other };

struct ItemInfo {
    ItemKind kind = ItemKind::other;
    uint64_t size = 0;
    bool leads_to_folder = false;  // a link whose target is a folder (never followed)
};

// A folder by its whole path, which may lead through links (it is the user's own setup).
Handle open_folder(const std::filesystem::path& path, std::error_code& error);

// A folder of the program's own by its whole path: the folders on the way may be links (the
// user's setup), the last is never one (too_many_symbolic_link_levels).
Handle open_own_folder(const std::filesystem::path& path, std::error_code& error);

// Makes a folder that only this user can enter (on Windows the per-user folders that hold it
// already are); file_exists when the name is taken.
void make_private_folder(const std::filesystem::path& path, std::error_code& error);

enum class Access {
    folder,    // a folder, to look below it
    read,      // a file, to read
    new_file,  // a file made here, to write; fails with file_exists when the name is taken
    append,    // a file to add to at its end, made (private to the user) when missing
};

// Another handle to the same item.
Handle duplicate(const Handle& item, std::error_code& error);

// The folder at the first count components below base in one call, where the system can refuse
// every link and every way out on the way itself (Linux's openat2); function_not_supported
// where it cannot, and the caller goes one component at a time. A link on the way:
// too_many_symbolic_link_levels.
Handle open_folder_path_beneath(const Handle& base, const std::vector<std::string>& components,
                                size_t count, std::error_code& error);

// Opens the item of that name in folder. A link there is never followed: the open fails with
// too_many_symbolic_link_levels.
Handle open_beneath(const Handle& folder, std::string_view name, Access access,
                    std::error_code& error);

// What the item of that name in folder is, a link itself rather than what it leads to;
// no_such_file_or_directory when there is none.
ItemInfo info_beneath(const Handle& folder, std::string_view name, std::error_code& error);

// What an open item is.
ItemInfo info_of(const Handle& item, std::error_code& error);

// Makes a folder of that name in folder; file_exists when the name is taken.
void make_folder_beneath(const Handle& folder, std::string_view name, std::error_code& error);

// Moves an item from one held folder to another (or the same) under a new name, never
// replacing anything: file_exists when the new name is taken. A link is moved as itself.
void rename_beneath(const Handle& from_folder, std::string_view from_name, const Handle& to_folder,
                    std::string_view to_name, std::error_code& error);

// Deletes a file, a link (never what it leads to) or an empty folder.
void remove_beneath(const Handle& folder, std::string_view name, std::error_code& error);

// The names in a folder, "." and ".." left out, in no particular order.
std::vector<std::string> list_folder(const Handle& folder, std::error_code& error);

// Writes all of data, or fails.
void write_all(const Handle& file, std::string_view data, std::error_code& error);

// Reads the rest of a file.
std::string read_all(const Handle& file, std::error_code& error);

// Waits until the file's data, or a folder's list of names, is on the disk.
void flush(const Handle& item, std::error_code& error);

}  // namespace platform
