#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/files.h"

// File-system operations of the engine. None of them follows a symbolic link out of the folder it
// works in. Any thread.
namespace engine {

namespace fs = std::filesystem;

// Called with the operation's name just before each change that a folder operation makes to the
// disk ("mkdir", "write", "rename", "delete", "journal", "done" and the like). It may throw
// FileError to make that operation fail, as the tests do to try every failure in turn, or end the
// process there, as the crash tests do. Empty in the program. It may be called from several
// threads at once (a deletion shares its subfolders between threads).
using StepHook = std::function<void(const char* step)>;

// A failed file-system operation; the text keeps the system's own words.
class FileError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Deletes a folder and everything in it. Refuses a symbolic link (the link is neither followed
// nor deleted) and anything that is not a folder. A failure inside the tree names the item that
// failed from the folder's own name on ("tool_t/lib/core.rb: Permission denied").
void delete_tree(const fs::path& folder);
// The same, naming what fails from `shown` on instead of the folder's own name.
void delete_tree(const fs::path& folder, const fs::path& shown, const StepHook& hook = {});

// Throws FileError naming the first item of the folder `name` in parent (from `shown` on) that
// a deletion would stop at: an item marked immutable or append-only, a folder this process may
// not change, a file system mounted inside. Looks, changes nothing. The folder is opened without
// following a link.
void check_deletable(const platform::Handle& parent, const std::string& name,
                     const fs::path& shown);

// Copies one file with its permission bits and its access and modification times, replacing a
// file already at the destination. Never writes through a symbolic link at the destination. The
// copy's write-back to the disk is started, not waited for: flush_tree before the copy is relied
// on then has little left to wait for.
void copy_file_with_times(const fs::path& source, const fs::path& destination,
                          const StepHook& hook = {});

// Waits until every file below the held folder, and every folder's list of names, folder's own
// included, is on the disk: the files' data first, several at once, then the folders' names.
// Only what this process wrote is waited for, never what other programs have written on the
// same file system. `shown` names the folder in the failure's text. Throws FlushError for a file
// or a folder below it that could not be written, FileError for the folder itself.
void flush_tree(const platform::Handle& folder, const std::string& shown);

// A flush that failed below the flushed folder: item() is the item directly in that folder that
// holds what failed, as a failure of that item is reported; the text names the file itself
// ("cannot write tool_t/main.rb to the disk: ...").
class FlushError : public FileError {
  public:
    FlushError(const std::string& what, std::string item)
        : FileError(what), item_(std::move(item)) {}
    const std::string& item() const { return item_; }

  private:
    std::string item_;
};

// Copies a folder tree onto a path where nothing exists yet, every file and folder with its times
// and permission bits. Goes on past files that fail and reports them together at the end. Stops
// with Cancelled before the next file once *cancel is set.
void copy_tree(const fs::path& source, const fs::path& destination,
               const std::atomic<bool>* cancel = nullptr, const StepHook& hook = {});

// A new private folder in parent, named start and six random letters or digits. Throws
// FileError: "FAILURE: " and the system's words.
fs::path make_unique_folder(const fs::path& parent, const std::string& start,
                            const std::string& failure);

// A new private folder with a unique name in root, or, when root is empty, in the system's
// temporary-files location (TMPDIR honoured): PREFIX-PID-XXXXXX, so that a later run can tell
// the folders of a process that has ended.
fs::path make_temp_dir(const fs::path& root, const std::string& prefix);

// The program's own temporary folders, one kind for a tool's archive and one for the data
// package. Made here and told apart here, so that a kind added is also swept after a killed run.
enum class TempKind { plugin, data };
fs::path make_temp_dir(const fs::path& root, TempKind kind);

// The process that made a folder of one of those kinds, when the name is one; nothing otherwise.
std::optional<int64_t> temp_dir_maker(std::string_view name);

// The system's temporary-files location, or root when it is set.
fs::path temp_location(const fs::path& root);

// Throws FileError when the file system that holds `path` has less room than `bytes` in `files`
// files (each rounded up to its blocks) needs: "not enough free space in WHERE: 3.4 MB needed,
// 1.2 MB free". `where` names the folder in the text (path itself when empty).
void require_space(const fs::path& path, uint64_t bytes, uint64_t files,
                   const fs::path& where = {});

// The bytes and the items of a file or folder tree, links not followed.
struct TreeSize {
    uint64_t bytes = 0;
    uint64_t items = 0;
};
TreeSize tree_size(const fs::path& path);

// The text of one of the program's own small files (a journal, the record): `name` in the held
// folder, opened without following a link or waiting on a FIFO, and read only when it is a
// regular file of at most max_bytes. Nothing when there is none. Throws FileError saying what is
// wrong: "cannot be read: …", "is not a regular file", "is larger than … bytes".
std::optional<std::string> read_own_file(const platform::Handle& folder, const std::string& name,
                                         size_t max_bytes);
// The same for the file at a path (the folders on the way as the user's setup leads).
std::optional<std::string> read_own_file(const fs::path& path, size_t max_bytes);

// Writes one of the program's own small files whole: the text goes to NAME.PID.new beside it
// (never through a link), which is then renamed over it, so that a reader finds the old text or
// the new one. Makes the folder when it is missing. Throws FileError.
void write_own_file(const fs::path& path, std::string_view text);

// Deletes what write_own_file left in folder when its process ended between writing and renaming
// (NAME.PID.new of a process that is no longer running, as `alive` tells), for the given names.
// Never throws.
void remove_stale_own_files(const fs::path& folder, const std::vector<std::string_view>& names,
                            const std::function<bool(int64_t process)>& alive);

// Whether a folder exists at path, a link to one included; a path that cannot be tested counts
// as none.
bool folder_exists(const fs::path& path);

// Whether anything at all, a broken link included, exists at path.
bool anything_at(const fs::path& path);

}  // namespace engine
