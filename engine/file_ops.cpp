#include "engine/file_ops.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sys/sysmacros.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/cancel.h"
#include "engine/descriptor.h"
#include "engine/parallel.h"
#include "platform/system.h"

namespace engine {

namespace {

[[noreturn]] void fail(const std::string& what, int error) {
    throw FileError(what + ": " + std::strerror(error));
}

// Copies the rest of a file by plain reads and writes, from the current offsets.
void copy_by_reading(int from, int to, off_t size, off_t done) {
    static thread_local std::vector<char> buffer(1 << 17);
    while (done < size) {
        const ssize_t n = ::read(from, buffer.data(),
                                 static_cast<size_t>(std::min<off_t>(size - done, buffer.size())));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            fail("cannot read the source", errno);
        }
        if (n == 0) {
            throw FileError("the source ended early: " + std::to_string(done) + " of " +
                            std::to_string(size) + " bytes");
        }
        for (ssize_t written = 0; written < n;) {
            const ssize_t count = ::write(to, buffer.data() + written, n - written);
            if (count < 0) {
                if (errno == EINTR) {
                    continue;
                }
                fail("cannot write the copy", errno);
            }
            written += count;
        }
        done += n;
    }
}

void copy_contents(int from, int to, off_t size) {
    off_t done = 0;
    while (done < size) {
        ssize_t n =
            ::copy_file_range(from, nullptr, to, nullptr, static_cast<size_t>(size - done), 0);
        if (n < 0 &&
            (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
            n = ::sendfile(to, from, nullptr, static_cast<size_t>(size - done));
        }
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            fail("cannot write the copy", errno);
        }
        if (n == 0) {
            // Some file systems stop these calls short; a copy is never left short quietly.
            copy_by_reading(from, to, size, done);
            return;
        }
        done += n;
    }
}

void set_times_and_mode(int fd, const struct stat& info, const std::string& what) {
    if (::fchmod(fd, info.st_mode & 07777) != 0) {
        fail("cannot set the permissions of " + what, errno);
    }
    const timespec times[2] = {info.st_atim, info.st_mtim};
    if (::futimens(fd, times) != 0) {
        fail("cannot set the times of " + what, errno);
    }
}

void copy_tree_into(const fs::path& source, const fs::path& destination, const fs::path& relative,
                    std::vector<std::string>& failures, const std::atomic<bool>* cancel,
                    const StepHook& hook) {
    struct stat info {};
    if (::lstat(source.c_str(), &info) != 0) {
        fail("cannot read " + source.string(), errno);
    }
    if (hook) {
        hook("mkdir");
    }
    if (::mkdir(destination.c_str(), 0700) != 0) {
        fail("cannot create the folder " + destination.string(), errno);
    }
    std::error_code error;
    for (fs::directory_iterator it(source, error), end; !error && it != end; it.increment(error)) {
        const fs::path name = it->path().filename();
        const fs::path inner = relative / name;
        stop_if_cancelled(cancel);
        try {
            if (it->is_symlink()) {
                throw FileError("is a symbolic link and is not copied");
            }
            if (it->is_directory()) {
                copy_tree_into(it->path(), destination / name, inner, failures, cancel, hook);
            } else {
                copy_file_with_times(it->path(), destination / name, hook);
            }
        } catch (const std::exception& failure) {
            failures.push_back(inner.string() + ": " + failure.what());
        }
    }
    if (error) {
        failures.push_back(relative.string() + ": cannot list the folder: " + error.message());
    }
    // The folder's own times last, after its contents stopped changing them.
    const Descriptor folder(
        ::open(destination.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder) {
        fail("cannot open the folder " + destination.string(), errno);
    }
    set_times_and_mode(fd_of(folder), info, destination.string());
}

struct DirCloser {
    void operator()(DIR* stream) const { ::closedir(stream); }
};

// The names in a folder, files and folders apart; links and other items count as files.
struct Listing {
    std::vector<std::string> files, folders;
};

Listing list_folder(DIR* stream, const fs::path& where) {
    Listing listing;
    errno = 0;
    while (const dirent* entry = ::readdir(stream)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        bool is_folder = entry->d_type == DT_DIR;
        if (entry->d_type == DT_UNKNOWN) {
            struct stat info {};
            is_folder =
                ::fstatat(::dirfd(stream), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISDIR(info.st_mode);
        }
        (is_folder ? listing.folders : listing.files).emplace_back(name);
        errno = 0;
    }
    if (errno != 0) {
        fail("cannot list " + where.string(), errno);
    }
    return listing;
}

// The stream owns the descriptor from here on; the Descriptor is left empty.
std::unique_ptr<DIR, DirCloser> open_listing(Descriptor dir, const fs::path& where) {
    std::unique_ptr<DIR, DirCloser> stream(::fdopendir(fd_of(dir)));
    if (!stream) {
        fail("cannot list " + where.string(), errno);  // dir closes the descriptor
    }
    dir.release();
    return stream;
}

// A failure inside a tree that is being deleted, naming the item from the tree's own name on.
[[noreturn]] void fail_inside(const fs::path& shown, int error) {
    throw FileError(shown.generic_string() + ": " + std::strerror(error));
}

// What every folder of one deletion shares: the file system it began on, where it stops, and the
// hook told of every item deleted.
struct Deletion {
    dev_t device;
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
    throw FileError(shown.generic_string() +
                    ": is a mount point; the file system mounted there is not emptied");
}

// Deletes everything in the folder open as `root`, holding only the folder at hand open: for
// trees nested deeper than descriptors can be held open along the way. Each step down opens a
// subfolder by its name without following a link; each step up opens ".." and checks that it is
// the very folder it came from, so that a tree moved meanwhile stops the deletion rather than
// leading it elsewhere. No whole path is ever looked up, so no depth is too deep.
void empty_folder_deep(const Deletion& deletion, Descriptor root, const fs::path& shown) {
    struct Level {
        dev_t device;
        ino_t inode;
        std::string name;  // in the level above
    };
    struct stat info {};
    if (::fstat(fd_of(root), &info) != 0) {
        fail_inside(shown, errno);
    }
    std::vector<Level> levels{{info.st_dev, info.st_ino, std::string()}};
    fs::path where = shown;
    Descriptor current = std::move(root);
    while (true) {
        const auto stream =
            open_listing(Descriptor(::fcntl(fd_of(current), F_DUPFD_CLOEXEC, 0)), where);
        const Listing listing = list_folder(stream.get(), where);
        for (const std::string& name : listing.files) {
            deletion.step();
            if (::unlinkat(fd_of(current), name.c_str(), 0) != 0) {
                fail_inside(where / name, errno);
            }
        }
        if (!listing.folders.empty()) {
            const std::string& name = listing.folders.front();
            Descriptor child(::openat(fd_of(current), name.c_str(),
                                      O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!child || ::fstat(fd_of(child), &info) != 0) {
                fail_inside(where / name, errno);
            }
            if (info.st_dev != deletion.device) {
                fail_mount_point(where / name);
            }
            levels.push_back({info.st_dev, info.st_ino, name});
            where /= name;
            current = std::move(child);
            continue;
        }
        if (levels.size() == 1) {
            return;  // the root is empty
        }
        const Level done = levels.back();
        levels.pop_back();
        Descriptor parent(::openat(fd_of(current), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!parent || ::fstat(fd_of(parent), &info) != 0) {
            fail_inside(where, errno);
        }
        if (info.st_dev != levels.back().device || info.st_ino != levels.back().inode) {
            throw FileError(where.generic_string() + ": was moved while it was being deleted");
        }
        current = std::move(parent);
        deletion.step();
        if (::unlinkat(fd_of(current), done.name.c_str(), AT_REMOVEDIR) != 0) {
            fail_inside(where, errno);
        }
        where = where.parent_path();
    }
}

// Below this depth a deletion holds each folder on its way open.
constexpr int held_depth = 48;

// Deletes everything in the folder open as `dir`, by names relative to it: no path is looked up
// again from the root and no link is followed. Stops at the first failure, as a whole-path
// removal would, and at a folder of another file system (a mount point). With helpers > 0, that
// many more threads share the subfolders of this level. `shown` is how the folder is named in a
// failure.
void empty_folder(const Deletion& deletion, Descriptor dir, const fs::path& where,
                  const fs::path& shown, int depth, unsigned helpers = 0);

void delete_subfolder(const Deletion& deletion, int dir, const fs::path& where,
                      const fs::path& shown, const std::string& name, int depth) {
    Descriptor child(::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!child) {
        fail_inside(shown / name, errno);
    }
    struct stat info {};
    if (::fstat(fd_of(child), &info) != 0) {
        fail_inside(shown / name, errno);
    }
    if (info.st_dev != deletion.device) {
        fail_mount_point(shown / name);
    }
    if (depth + 1 >= held_depth) {
        empty_folder_deep(deletion, std::move(child), shown / name);
    } else {
        empty_folder(deletion, std::move(child), where / name, shown / name, depth + 1);
    }
    deletion.step();
    if (::unlinkat(dir, name.c_str(), AT_REMOVEDIR) != 0) {
        fail_inside(shown / name, errno);
    }
}

void empty_folder(const Deletion& deletion, Descriptor dir, const fs::path& where,
                  const fs::path& shown, int depth, unsigned helpers) {
    const int fd = fd_of(dir);
    const auto stream = open_listing(std::move(dir), where);
    // All names first: the folder is not changed while it is being read.
    const Listing listing = list_folder(stream.get(), where);
    for (const std::string& name : listing.files) {
        deletion.step();
        if (::unlinkat(fd, name.c_str(), 0) != 0) {
            fail_inside(shown / name, errno);
        }
    }
    for_each_index(listing.folders.size(), helpers, [&](size_t index, unsigned) {
        delete_subfolder(deletion, fd, where, shown, listing.folders[index], depth);
    });
}

// Why an item cannot be deleted, or nothing: an immutable or append-only mark (on the item, or
// on its folder), or a folder of another file system.
std::optional<std::string> undeletable(int dir, const char* name, dev_t device) {
    struct statx info {};
    if (::statx(dir, name, AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_MODE, &info) != 0) {
        return std::string(std::strerror(errno));
    }
    const auto marks =
        info.stx_attributes & info.stx_attributes_mask & (STATX_ATTR_IMMUTABLE | STATX_ATTR_APPEND);
    if (marks) {
        return std::string(std::strerror(EPERM));
    }
    if (S_ISDIR(info.stx_mode) && ::makedev(info.stx_dev_major, info.stx_dev_minor) != device) {
        return std::string("is a mount point; the file system mounted there is not emptied");
    }
    return std::nullopt;
}

void check_folder_deletable(int dir, const fs::path& shown, dev_t device) {
    if (::faccessat(dir, ".", W_OK | X_OK, AT_EACCESS) != 0) {
        fail_inside(shown, errno);
    }
    const auto stream = open_listing(Descriptor(::fcntl(dir, F_DUPFD_CLOEXEC, 0)), shown);
    const Listing listing = list_folder(stream.get(), shown);
    for (const auto* names : {&listing.files, &listing.folders}) {
        for (const std::string& name : *names) {
            if (auto why = undeletable(dir, name.c_str(), device)) {
                throw FileError((shown / name).generic_string() + ": " + *why);
            }
        }
    }
    for (const std::string& name : listing.folders) {
        Descriptor child(
            ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!child) {
            if (errno == EMFILE || errno == ENFILE) {
                continue;  // too deep to hold open: the deletion will tell
            }
            fail_inside(shown / name, errno);
        }
        check_folder_deletable(fd_of(child), shown / name, device);
    }
}

}  // namespace

void delete_tree(const fs::path& folder) {
    delete_tree(folder, folder.filename());
}

void delete_tree(const fs::path& folder, const fs::path& shown, const StepHook& hook) {
    std::error_code error;
    const fs::file_status status = fs::symlink_status(folder, error);
    if (error) {
        throw FileError(error.message());
    }
    if (fs::is_symlink(status)) {
        throw FileError("is a symbolic link; it is neither followed nor deleted");
    }
    if (!fs::is_directory(status)) {
        throw FileError(std::strerror(fs::exists(status) ? ENOTDIR : ENOENT));
    }
    // Opened without following a link, so a link put in its place since the test is refused.
    Descriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat info {};
    if (!dir || ::fstat(fd_of(dir), &info) != 0) {
        throw FileError(std::strerror(errno));
    }
    // Deleting is bound by the file system, which takes some of it in parallel.
    const Deletion deletion{.device = info.st_dev, .hook = &hook};
    empty_folder(deletion, std::move(dir), folder, shown, 0, spare_threads(4));
    deletion.step();
    if (::rmdir(folder.c_str()) != 0) {
        throw FileError(std::strerror(errno));
    }
}

void check_deletable(int parent, const std::string& name, const fs::path& shown) {
    struct stat parent_info {};
    if (::fstat(parent, &parent_info) != 0) {
        throw FileError(std::strerror(errno));
    }
    if (auto why = undeletable(parent, name.c_str(), parent_info.st_dev)) {
        throw FileError(*why);
    }
    Descriptor folder(
        ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder) {
        throw FileError(std::strerror(errno));
    }
    check_folder_deletable(fd_of(folder), shown, parent_info.st_dev);
}

void copy_file_with_times(const fs::path& source, const fs::path& destination,
                          const StepHook& hook) {
    // O_NONBLOCK: opening a FIFO must not wait for a writer; it is refused below.
    const Descriptor from(::open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!from) {
        fail("cannot open " + source.filename().string(), errno);
    }
    // The times are taken before the source is read, so reading cannot change them.
    struct stat info {};
    if (::fstat(fd_of(from), &info) != 0) {
        fail("cannot read " + source.filename().string(), errno);
    }
    if (!S_ISREG(info.st_mode)) {
        throw FileError(source.filename().string() + " is not a regular file");
    }
    if (hook) {
        hook("write");
    }
    Descriptor to(
        ::open(destination.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!to) {
        fail("cannot write " + destination.string(), errno);
    }
    copy_contents(fd_of(from), fd_of(to), info.st_size);
    // The disk starts writing now, so that a flush before the copy is used waits for little.
    ::sync_file_range(fd_of(to), 0, 0, SYNC_FILE_RANGE_WRITE);
    set_times_and_mode(fd_of(to), info, destination.string());
    if (const auto error = to.close()) {
        fail("cannot write " + destination.string(), error.value());
    }
}

void copy_tree(const fs::path& source, const fs::path& destination, const std::atomic<bool>* cancel,
               const StepHook& hook) {
    std::vector<std::string> failures;
    copy_tree_into(source, destination, fs::path(), failures, cancel, hook);
    if (!failures.empty()) {
        std::string text = std::to_string(failures.size()) + " item(s) could not be copied: ";
        for (size_t i = 0; i < failures.size(); ++i) {
            text += (i ? "; " : "") + failures[i];
        }
        throw FileError(text);
    }
}

int write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return n < 0 ? errno : ENOSPC;
        }
        data.remove_prefix(static_cast<size_t>(n));
    }
    return 0;
}

void write_own_file(const fs::path& path, std::string_view text) {
    std::error_code error;
    fs::create_directories(path.parent_path(), error);
    fs::path temporary = path;
    temporary += "." + std::to_string(platform::current_process_id()) + ".new";
    {
        const Descriptor file(
            ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644));
        if (!file) {
            fail("cannot write " + temporary.string(), errno);
        }
        if (const int failure = write_all(fd_of(file), text); failure != 0) {
            ::unlinkat(AT_FDCWD, temporary.c_str(), 0);
            fail("cannot write " + temporary.string(), failure);
        }
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        const int failure = errno;
        ::unlinkat(AT_FDCWD, temporary.c_str(), 0);
        fail("cannot write " + path.string(), failure);
    }
}

std::optional<std::string> read_own_file(int folder, const std::string& name, size_t max_bytes) {
    const Descriptor file(
        ::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!file) {
        if (errno == ENOENT) {
            return std::nullopt;
        }
        fail("cannot be read", errno);
    }
    struct stat info {};
    if (::fstat(fd_of(file), &info) != 0) {
        fail("cannot be read", errno);
    }
    if (!S_ISREG(info.st_mode)) {
        throw FileError("is not a regular file");
    }
    if (static_cast<uint64_t>(info.st_size) > max_bytes) {
        throw FileError("is larger than " + std::to_string(max_bytes) + " bytes");
    }
    std::string text(static_cast<size_t>(info.st_size), '\0');
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::read(fd_of(file), text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            fail("cannot be read", errno);
        }
        if (n == 0) {
            break;  // it shrank meanwhile: what is there
        }
        done += static_cast<size_t>(n);
    }
    text.resize(done);
    return text;
}

bool folder_exists(const fs::path& path) {
    std::error_code ignored;
    return fs::is_directory(path, ignored);
}

bool anything_at(const fs::path& path) {
    std::error_code ignored;
    return fs::exists(fs::symlink_status(path, ignored));
}

std::string size_text(uint64_t bytes) {
    char text[32];
    if (bytes < 1000 * 1000) {
        std::snprintf(text, sizeof text, "%llu KB",
                      static_cast<unsigned long long>((bytes + 999) / 1000));
    } else if (bytes < uint64_t{1000} * 1000 * 1000) {
        std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1e6);
    } else {
        std::snprintf(text, sizeof text, "%.1f GB", static_cast<double>(bytes) / 1e9);
    }
    return text;
}

void require_space(const fs::path& path, uint64_t bytes, uint64_t files, const fs::path& where) {
    std::string unknown;
    const auto space = platform::free_space(path, unknown);
    if (!space) {
        return;  // nothing known: the writing itself will tell
    }
    const uint64_t needed = bytes + files * space->block;  // every file's last block counted whole
    const std::string shown = (where.empty() ? path : where).string();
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

fs::path make_temp_dir(const fs::path& root, const std::string& prefix) {
    const fs::path parent = temp_location(root);
    std::string pattern =
        (parent / (prefix + "-" + std::to_string(platform::current_process_id()) + "-XXXXXX"))
            .string();
    if (!::mkdtemp(pattern.data())) {
        fail("cannot create a temporary folder in " + parent.string(), errno);
    }
    return pattern;
}

}  // namespace engine
