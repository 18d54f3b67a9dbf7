// The program's own small files: written whole, read within bounds, and what a killed write left
// swept.
#include "engine/files/file_ops.h"

#include <optional>
#include <string>
#include <vector>

#include "engine/basics/cancel.h"
#include "engine/basics/parallel.h"
#include "engine/files/file_ops_common.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/system.h"
#include "platform/utf8_path.h"

namespace engine {

using namespace file_ops_detail;
using platform::Access;
using platform::ItemKind;

// The temporary name carries this process's number, so two processes writing the same file do not
// share a temporary, and remove_stale_own_files can later tell whose it was. Each failure after
// the temporary is opened removes it before throwing; the file at path is touched by the final
// rename alone.
void write_own_file(const fs::path& path, std::string_view text) {
    std::error_code error;
    // The result is not tested here: if the folder is still missing, opening it below fails and
    // supplies the reason.
    platform::make_folders(path.parent_path(), error);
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
        // Closing counts as part of the write, since some file systems report a failed write only
        // then. The rename must not happen before this has succeeded.
        if (!error) {
            error = file.close();
        }
        if (error) {
            file.reset();
            // A separate error code, so that the cleanup cannot overwrite the reason reported
            // below.
            std::error_code ignored;
            platform::remove_beneath(folder, temporary, ignored);
            fail("cannot write " + shown_temporary, error);
        }
    }
    // Both names are resolved in the one held folder, so the rename stays within it even if its
    // path changes meanwhile.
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
        // A folder or special item may already fail to open; it gets the same text as one that
        // opens and is refused by kind below.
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
    // Tested before reading, so that an oversized file is not loaded; exactly max_bytes is still
    // accepted.
    if (info.size > max_bytes) {
        throw FileError("is larger than " + std::to_string(max_bytes) + " bytes");
    }
    std::string text = platform::read_all(file, error);
    if (error) {
        fail("cannot be read", error);
    }
    // The file may have grown since its size was taken, so what was really read is measured again.
    if (text.size() > max_bytes) {
        throw FileError("is larger than " + std::to_string(max_bytes) + " bytes");
    }
    return text;
}

// A missing parent folder counts as a missing file: nothing is returned.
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

void remove_stale_own_files(const fs::path& folder, const std::vector<std::string_view>& names,
                            const std::function<bool(int64_t process)>& alive) {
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
            // For the name "log" and the item "log.4711.new", this takes 12 - 3 - 1 - 4 = 4
            // characters from position 4: "4711".
            const std::string digits =
                item.substr(name.size() + 1, item.size() - name.size() - 1 - 4);
            // The order matters: stoll throws on text without digits or on overflow, so only one
            // to nine digits reach it. "log.old.12.new" tested against "log" gives "old.12" and is
            // passed over.
            if (digits.empty() || digits.size() > 9 ||
                digits.find_first_not_of("0123456789") != std::string::npos ||
                alive(std::stoll(digits))) {
                continue;
            }
            const platform::ItemInfo info = platform::info_beneath(held, item, error);
            // Only a regular file is deleted; a folder with such a name stays.
            if (!error && info.kind == platform::ItemKind::file) {
                platform::remove_beneath(held, item, error);
            }
        }
    }
}

}  // namespace engine
