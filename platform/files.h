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
    uint64_t device = 0;           // the file system that holds it
    uint64_t id = 0;               // the item within that file system
    bool pinned = false;           // marked so that it cannot be deleted (immutable, append-only)
};

// An item's access and modification times and its permission bits, in the system's own units
// (Windows keeps no permission bits that a copy should carry: mode stays 0 there).
struct ItemStamp {
    int64_t accessed = 0;
    int64_t modified = 0;
    uint32_t mode = 0;
};

// A folder by its whole path, which may lead through links (it is the user's own setup).
Handle open_folder(const std::filesystem::path& path, std::error_code& error);

// A folder of the program's own by its whole path: the folders on the way may be links (the
// user's setup), the last is never one (too_many_symbolic_link_levels).
Handle open_own_folder(const std::filesystem::path& path, std::error_code& error);

// A file by its whole path, made (with the permissions the system gives new files) or emptied,
// to write. A link at its end is refused (too_many_symbolic_link_levels); the folders on the way
// are the caller's own.
Handle create_file(const std::filesystem::path& path, std::error_code& error);

// Makes a folder that only this user can enter (on Windows the per-user folders that hold it
// already are); file_exists when the name is taken.
void make_private_folder(const std::filesystem::path& path, std::error_code& error);

// Makes a new file at path that only this user can read or write (mode 0600; on Windows a
// protected access list with this user alone), and writes bytes into it: a secret is never in a
// file that others could read, not even for a moment. file_exists when the name is taken; a link
// at its end is refused.
void write_secret_file(const std::filesystem::path& path, std::string_view bytes,
                       std::error_code& error);

// Whether the file at path can be read or written by this user alone (on Windows, and by the
// system's own account), as write_secret_file makes it.
bool is_secret_file(const std::filesystem::path& path, std::error_code& error);

enum class Access {
    folder,    // a folder, to look below it
    read,      // a file, to read
    new_file,  // a file made here, to write; fails with file_exists when the name is taken
    replace,   // a file to write, made when missing and emptied when it is there
    append,    // a file to add to at its end, made (private to the user) when missing
    stamp,     // an item of any kind, to set its times and permission bits
    flush,     // a file written earlier, to wait until its data is on the disk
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

// The same, but a file or an empty folder at the new name is replaced, in one step: a reader
// finds the old item or the new one.
void replace_beneath(const Handle& from_folder, std::string_view from_name, const Handle& to_folder,
                     std::string_view to_name, std::error_code& error);

// Whether open_parent can reach the folder above (Linux); where it cannot (Windows), a caller that
// walks down a tree keeps the folders on its way open instead.
extern const bool can_open_parent;

// The folder that holds a folder, reached from the folder itself (Linux's ".."); where the system
// has no such way (Windows) function_not_supported.
Handle open_parent(const Handle& folder, std::error_code& error);

// Deletes a file, a link (never what it leads to) or an empty folder.
void remove_beneath(const Handle& folder, std::string_view name, std::error_code& error);

// The names in a folder, "." and ".." left out, in no particular order.
std::vector<std::string> list_folder(const Handle& folder, std::error_code& error);

// Writes all of data, or fails.
void write_all(const Handle& file, std::string_view data, std::error_code& error);

// Reads the rest of a file.
std::string read_all(const Handle& file, std::error_code& error);

// Reads up to size bytes of a file into buffer; 0 at its end.
size_t read_some(const Handle& file, char* buffer, size_t size, std::error_code& error);

// Waits until the file's data, or a folder's list of names, is on the disk.
void flush(const Handle& item, std::error_code& error);

// Copies size bytes from one open file to another, each from its current offset. Returns the
// bytes copied: fewer only when the source ended early.
uint64_t copy_data(const Handle& from, const Handle& to, uint64_t size, std::error_code& error);

// Starts writing a file's data to the disk, so that a flush later has little left to wait for.
void start_write_back(const Handle& file);

// The times and permission bits of an open item, and setting them (an item opened with
// Access::stamp, or a file opened to write).
ItemStamp stamp_of(const Handle& item, std::error_code& error);
void apply_stamp(const Handle& item, const ItemStamp& stamp, std::error_code& error);

// Says, through error, why this process may not add or delete names in the folder; empty when
// it may. On Windows the deletion itself is what tells: always empty there.
void check_may_change(const Handle& folder, std::error_code& error);

// Whether a failure to rename or delete an item says that another program holds it open (on
// Windows a sharing violation: a running SketchUp keeps a tool's native extension open).
bool is_held_open(const std::error_code& error);

// Whether an open folder is one that this user made with make_private_folder: on Linux this
// user's and entered by no one else. Windows keeps no such mark: any folder that is not a
// reparse point counts.
bool is_private_folder(const Handle& folder, std::error_code& error);

}  // namespace platform
