#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>

#include <cerrno>
#include <memory>
#include <string>

#include "platform/files.h"

namespace platform {

namespace {

int fd_of(const Handle& handle) {
    return static_cast<int>(handle.raw());
}

// The generic category lets callers compare the result with std::errc values. It must run before
// anything that can overwrite errno.
void set_errno(std::error_code& error) {
    error = std::error_code(errno, std::generic_category());
}

// Whether a name is one component that cannot lead anywhere else.
bool plain_name(std::string_view name, std::error_code& error) {
    // The length 2 is spelled out because the literal would otherwise end at the NUL. A NUL inside
    // a name would cut it short at c_str(), and a slash would make it a path of several
    // components.
    if (name.empty() || name == "." || name == ".." ||
        name.find_first_of(std::string_view("/\0", 2)) != std::string_view::npos) {
        error = std::make_error_code(std::errc::invalid_argument);
        return false;
    }
    return true;
}

// What statx says of an item; the link itself when name is one.
ItemInfo item_info(const struct statx& status) {
    ItemInfo info;
    info.kind = S_ISREG(status.stx_mode)   ? ItemKind::file
                : S_ISDIR(status.stx_mode) ? ItemKind::folder
                : S_ISLNK(status.stx_mode) ? ItemKind::link
                                           : ItemKind::other;
    info.size = status.stx_size;
    info.device = ::makedev(status.stx_dev_major, status.stx_dev_minor);
    info.id = status.stx_ino;
    // An attribute bit counts only where the mask says that the file system supports it; elsewhere
    // the item reads as not pinned.
    info.pinned = (status.stx_attributes & status.stx_attributes_mask &
                   (STATX_ATTR_IMMUTABLE | STATX_ATTR_APPEND)) != 0;
    return info;
}

constexpr unsigned info_mask = STATX_TYPE | STATX_MODE | STATX_INO | STATX_SIZE;

}  // namespace

// A failure of this close is dropped; a caller that must know of it uses close() first. The old
// descriptor goes before the new one is stored, so raw must not be the one already held.
void Handle::reset(intptr_t raw) {
    if (raw_ != none) {
        ::close(static_cast<int>(raw_));
    }
    raw_ = raw;
}

std::error_code Handle::close() {
    if (raw_ == none) {
        return {};
    }
    // release() empties the handle first, because Linux frees the descriptor even when close
    // fails: closing again could hit an unrelated file that was given the same number.
    if (::close(static_cast<int>(release())) != 0) {
        return std::error_code(errno, std::generic_category());
    }
    return {};
}

Handle open_folder(const std::filesystem::path& path, std::error_code& error) {
    error.clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        set_errno(error);
        return {};
    }
    return Handle(fd);
}

Handle open_own_folder(const std::filesystem::path& path, std::error_code& error) {
    error.clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        set_errno(error);
        struct stat info {};
        // With O_DIRECTORY a link can read as ENOTDIR, just as a plain file does; lstat tells them
        // apart. The error is stored beforehand since lstat may change errno.
        if ((errno == ELOOP || errno == ENOTDIR) && ::lstat(path.c_str(), &info) == 0 &&
            S_ISLNK(info.st_mode)) {
            error = std::make_error_code(std::errc::too_many_symbolic_link_levels);
        }
        return {};
    }
    return Handle(fd);
}

Handle create_file(const std::filesystem::path& path, std::error_code& error) {
    error.clear();
    const int fd =
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        set_errno(error);
        if (errno == ELOOP) {
            error = std::make_error_code(std::errc::too_many_symbolic_link_levels);
        }
        return {};
    }
    return Handle(fd);
}

void make_private_folder(const std::filesystem::path& path, std::error_code& error) {
    error.clear();
    // The mode goes into mkdir itself, so there is no moment at which others could enter.
    // is_private_folder looks for exactly these bits.
    if (::mkdir(path.c_str(), 0700) != 0) {
        set_errno(error);
    }
}

void write_secret_file(const std::filesystem::path& path, std::string_view bytes,
                       std::error_code& error) {
    error.clear();
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        set_errno(error);
        return;
    }
    // The mode asked for is narrowed by the umask, never widened: 0600 or less.
    size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t step = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (step < 0 && errno == EINTR) {
            continue;
        }
        if (step <= 0) {
            set_errno(error);
            break;
        }
        written += static_cast<size_t>(step);
    }
    if (!error && ::fsync(fd) != 0) {
        set_errno(error);
    }
    ::close(fd);
}

bool is_secret_file(const std::filesystem::path& path, std::error_code& error) {
    error.clear();
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) {
        set_errno(error);
        return false;
    }
    return S_ISREG(status.st_mode) && status.st_uid == ::geteuid() && (status.st_mode & 0077) == 0;
}

ItemInfo info_of(const Handle& item, std::error_code& error) {
    error.clear();
    struct statx status {};
    // With an empty name and AT_EMPTY_PATH, statx describes the descriptor itself, whatever has
    // happened to its name since.
    if (::statx(fd_of(item), "", AT_EMPTY_PATH, info_mask, &status) != 0) {
        set_errno(error);
        return {};
    }
    return item_info(status);
}

Handle duplicate(const Handle& item, std::error_code& error) {
    error.clear();
    // The copy shares the file offset with the original: reading through one moves the other.
    const int fd = ::fcntl(fd_of(item), F_DUPFD_CLOEXEC, 0);
    if (fd < 0) {
        set_errno(error);
        return {};
    }
    return Handle(fd);
}

Handle open_folder_path_beneath(const Handle& base, const std::vector<std::string>& components,
                                size_t count, std::error_code& error) {
    error.clear();
    std::string path;
    // Three names "a", "b", "c" with count 2 give "a/b"; count must not exceed the number of
    // components.
    for (size_t i = 0; i < count; ++i) {
        if (!plain_name(components[i], error)) {
            return {};
        }
        path += (i ? "/" : "") + components[i];
    }
    open_how request{};
    request.flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    // The kernel applies these rules to the whole walk. A link on the way fails with ELOOP, which
    // is passed on below as it is.
    request.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    const long fd = ::syscall(SYS_openat2, fd_of(base), path.c_str(), &request, sizeof request);
    if (fd >= 0) {
        return Handle(static_cast<int>(fd));
    }
    // No openat2 here (or a sandbox refuses it): the caller goes one component at a time.
    if (errno == ENOSYS || errno == EPERM || errno == EINVAL) {
        error = std::make_error_code(std::errc::function_not_supported);
    } else {
        set_errno(error);
    }
    return {};
}

Handle open_beneath(const Handle& folder, std::string_view name, Access access,
                    std::error_code& error) {
    error.clear();
    if (!plain_name(name, error)) {
        return {};
    }
    int flags = O_CLOEXEC | O_NOFOLLOW;
    switch (access) {
        case Access::folder:
            flags |= O_RDONLY | O_DIRECTORY;
            break;
        case Access::read:
            flags |= O_RDONLY | O_NONBLOCK;
            break;
        case Access::new_file:
            flags |= O_WRONLY | O_CREAT | O_EXCL;
            break;
        case Access::replace:
            flags |= O_WRONLY | O_CREAT | O_TRUNC;
            break;
        case Access::stamp:
            // Non-blocking: a FIFO there does not hold the open.
            flags |= O_RDONLY | O_NONBLOCK;
            break;
        case Access::flush:
            // fsync needs no more than a descriptor to read.
            flags |= O_RDONLY | O_NONBLOCK;
            break;
        case Access::append:
            // Non-blocking: something other than a file there (a FIFO) does not hold the open.
            flags |= O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK;
            break;
    }
    // A string_view need not end in a NUL, so the system calls get a copy. The mode matters only
    // where O_CREAT is set, and the umask can narrow it.
    const std::string text(name);
    const int fd = ::openat(fd_of(folder), text.c_str(), flags,
                            access == Access::append || access == Access::replace ? 0600 : 0644);
    if (fd < 0) {
        set_errno(error);
        // A link met with O_NOFOLLOW reads as ELOOP, or as ENOTDIR with O_DIRECTORY: said as the
        // one. (O_EXCL on a link: EEXIST, which is right as it stands.)
        struct stat info {};
        // ENOTDIR also comes for Access::folder on a plain file, so a second look at the name
        // decides; the first error stands unless a link is found.
        if ((errno == ELOOP || errno == ENOTDIR) &&
            ::fstatat(fd_of(folder), text.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISLNK(info.st_mode)) {
            error = std::make_error_code(std::errc::too_many_symbolic_link_levels);
        }
        return {};
    }
    Handle opened(fd);
    // Tested on the open descriptor, so the name cannot change in between. O_NONBLOCK got the open
    // past a FIFO and is cleared once the file is known to be regular; on refusal, the Handle
    // closes the descriptor.
    if (access == Access::read) {
        struct stat info {};
        if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
            error = std::make_error_code(S_ISDIR(info.st_mode) ? std::errc::is_a_directory
                                                               : std::errc::invalid_argument);
            return {};
        }
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    }
    return opened;
}

ItemInfo info_beneath(const Handle& folder, std::string_view name, std::error_code& error) {
    error.clear();
    if (!plain_name(name, error)) {
        return {};
    }
    const std::string text(name);
    struct statx status {};
    if (::statx(fd_of(folder), text.c_str(), AT_SYMLINK_NOFOLLOW, info_mask, &status) != 0) {
        set_errno(error);
        return {};
    }
    ItemInfo item = item_info(status);
    // Follows the link only to learn what its target is; a dangling link leaves leads_to_folder
    // false and error clear.
    struct stat target {};
    item.leads_to_folder = item.kind == ItemKind::link &&
                           ::fstatat(fd_of(folder), text.c_str(), &target, 0) == 0 &&
                           S_ISDIR(target.st_mode);
    return item;
}

void make_folder_beneath(const Handle& folder, std::string_view name, std::error_code& error) {
    error.clear();
    if (plain_name(name, error) && ::mkdirat(fd_of(folder), std::string(name).c_str(), 0755) != 0) {
        set_errno(error);
    }
}

void rename_beneath(const Handle& from_folder, std::string_view from_name, const Handle& to_folder,
                    std::string_view to_name, std::error_code& error) {
    error.clear();
    if (!plain_name(from_name, error) || !plain_name(to_name, error)) {
        return;
    }
    // RENAME_NOREPLACE makes the test for a taken name and the move one step in the kernel;
    // testing first would leave a gap in which another process could take the name.
    if (::renameat2(fd_of(from_folder), std::string(from_name).c_str(), fd_of(to_folder),
                    std::string(to_name).c_str(), RENAME_NOREPLACE) != 0) {
        set_errno(error);
    }
}

void replace_beneath(const Handle& from_folder, std::string_view from_name, const Handle& to_folder,
                     std::string_view to_name, std::error_code& error) {
    error.clear();
    if (!plain_name(from_name, error) || !plain_name(to_name, error)) {
        return;
    }
    // Both folders must lie on one file system, or the call fails with EXDEV.
    if (::renameat(fd_of(from_folder), std::string(from_name).c_str(), fd_of(to_folder),
                   std::string(to_name).c_str()) != 0) {
        set_errno(error);
    }
}

// The extern declaration in the header gives this constant external linkage; without it, a const
// at namespace scope would be private to its source file.
const bool can_open_parent = true;

Handle open_parent(const Handle& folder, std::error_code& error) {
    error.clear();
    // plain_name would refuse "..", so it is not asked. The parent is the one at this moment:
    // after a move, the new one; at the root, the root itself.
    const int fd = ::openat(fd_of(folder), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        set_errno(error);
        return {};
    }
    return Handle(fd);
}

void remove_beneath(const Handle& folder, std::string_view name, std::error_code& error) {
    error.clear();
    if (!plain_name(name, error)) {
        return;
    }
    const std::string text(name);
    if (::unlinkat(fd_of(folder), text.c_str(), 0) == 0) {
        return;
    }
    // Without AT_REMOVEDIR unlinkat refuses a folder, so these codes lead to a second try as a
    // folder. One that still holds items fails there, and that second errno is reported.
    if (errno == EISDIR || errno == EPERM) {
        if (::unlinkat(fd_of(folder), text.c_str(), AT_REMOVEDIR) == 0) {
            return;
        }
    }
    set_errno(error);
}

std::vector<std::string> list_folder(const Handle& folder, std::error_code& error) {
    error.clear();
    std::vector<std::string> names;
    // The listing reads through a descriptor of its own, from the start.
    const int fd = ::openat(fd_of(folder), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // On success the stream owns the descriptor and closedir closes it; after a failure it still
    // has to be closed here, once errno is stored.
    DIR* stream = fd < 0 ? nullptr : ::fdopendir(fd);
    if (!stream) {
        set_errno(error);
        if (fd >= 0) {
            ::close(fd);
        }
        return names;
    }
    const std::unique_ptr<DIR, int (*)(DIR*)> closer(stream, ::closedir);
    // readdir returns null both at the end and on failure, and only errno tells them apart. After
    // a failure the names read so far are returned with the error.
    errno = 0;
    while (const dirent* entry = ::readdir(stream)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") {
            names.emplace_back(name);
        }
    }
    if (errno != 0) {
        set_errno(error);
    }
    return names;
}

void write_all(const Handle& file, std::string_view data, std::error_code& error) {
    error.clear();
    // write may take less than offered: 10 bytes with 4 taken leave 6 for the next round.
    while (!data.empty()) {
        const ssize_t written = ::write(fd_of(file), data.data(), data.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            set_errno(error);
            return;
        }
        data.remove_prefix(static_cast<size_t>(written));
    }
}

std::string read_all(const Handle& file, std::error_code& error) {
    error.clear();
    std::string data;
    char buffer[65536];
    // A failure returns what was read before it along with the error, so error must be checked
    // before the data is used.
    for (;;) {
        const ssize_t got = ::read(fd_of(file), buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            set_errno(error);
            return data;
        }
        if (got == 0) {
            return data;
        }
        data.append(buffer, static_cast<size_t>(got));
    }
}

size_t read_some(const Handle& file, char* buffer, size_t size, std::error_code& error) {
    error.clear();
    for (;;) {
        const ssize_t got = ::read(fd_of(file), buffer, size);
        if (got >= 0) {
            return static_cast<size_t>(got);
        }
        if (errno != EINTR) {
            set_errno(error);
            return 0;
        }
    }
}

void flush(const Handle& item, std::error_code& error) {
    error.clear();
    if (::fsync(fd_of(item)) != 0) {
        set_errno(error);
    }
}

namespace {

// Copies by plain reads and writes, from the current offsets; the bytes copied.
uint64_t copy_by_reading(int from, int to, uint64_t size, std::error_code& error) {
    // One 128 KiB buffer for each thread, kept between calls, so concurrent copies do not share
    // it.
    static thread_local std::vector<char> buffer(1 << 17);
    uint64_t done = 0;
    while (done < size) {
        const ssize_t n =
            ::read(from, buffer.data(),
                   static_cast<size_t>(std::min<uint64_t>(size - done, buffer.size())));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            set_errno(error);
            return done;
        }
        if (n == 0) {
            return done;
        }
        for (ssize_t written = 0; written < n;) {
            const ssize_t count = ::write(to, buffer.data() + written, n - written);
            if (count < 0 && errno == EINTR) {
                continue;
            }
            if (count < 0) {
                set_errno(error);
                return done;
            }
            written += count;
        }
        done += static_cast<uint64_t>(n);
    }
    return done;
}

}  // namespace

uint64_t copy_data(const Handle& from, const Handle& to, uint64_t size, std::error_code& error) {
    error.clear();
    uint64_t done = 0;
    while (done < size) {
        // Null offsets make these calls use and advance the descriptors' own positions, so a
        // switch of method continues where the last one stopped. With 10 bytes wanted and 4
        // copied, the next round asks for 6.
        ssize_t n = ::copy_file_range(fd_of(from), nullptr, fd_of(to), nullptr,
                                      static_cast<size_t>(size - done), 0);
        if (n < 0 &&
            (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
            n = ::sendfile(fd_of(to), fd_of(from), nullptr, static_cast<size_t>(size - done));
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            set_errno(error);
            return done;
        }
        if (n == 0) {
            // Some file systems stop these calls short; what is left goes by reading.
            return done + copy_by_reading(fd_of(from), fd_of(to), size - done, error);
        }
        done += static_cast<uint64_t>(n);
    }
    return done;
}

// Offset 0 with length 0 covers the file to its end. The result is ignored and no metadata is
// written, so this does not replace flush.
void start_write_back(const Handle& file) {
    ::sync_file_range(fd_of(file), 0, 0, SYNC_FILE_RANGE_WRITE);
}

ItemStamp stamp_of(const Handle& item, std::error_code& error) {
    error.clear();
    struct stat info {};
    if (::fstat(fd_of(item), &info) != 0) {
        set_errno(error);
        return {};
    }
    // Nanoseconds since 1970: 2 s and 5 ns give 2000000005, which apply_stamp splits into 2 and 5
    // again. The mask 07777 drops the file type and keeps the permission, setuid, setgid and
    // sticky bits.
    return {info.st_atim.tv_sec * 1'000'000'000 + info.st_atim.tv_nsec,
            info.st_mtim.tv_sec * 1'000'000'000 + info.st_mtim.tv_nsec,
            static_cast<uint32_t>(info.st_mode & 07777)};
}

void apply_stamp(const Handle& item, const ItemStamp& stamp, std::error_code& error) {
    error.clear();
    // A failure here leaves the times untouched; a later failure of the times leaves the new mode
    // in place.
    if (::fchmod(fd_of(item), static_cast<mode_t>(stamp.mode)) != 0) {
        set_errno(error);
        return;
    }
    const timespec times[2] = {{stamp.accessed / 1'000'000'000, stamp.accessed % 1'000'000'000},
                               {stamp.modified / 1'000'000'000, stamp.modified % 1'000'000'000}};
    if (::futimens(fd_of(item), times) != 0) {
        set_errno(error);
    }
}

void check_may_change(const Handle& folder, std::error_code& error) {
    error.clear();
    // Adding or deleting a name needs write and search permission on the folder. AT_EACCESS asks
    // for the effective user, as the real operation will; without it the real user would be
    // tested.
    if (::faccessat(fd_of(folder), ".", W_OK | X_OK, AT_EACCESS) != 0) {
        set_errno(error);
    }
}

bool is_held_open(const std::error_code& error) {
    // Linux lets a file that is merely open be renamed or deleted, so these codes cover only the
    // cases that the system itself reports as busy.
    return error == std::errc::text_file_busy || error == std::errc::device_or_resource_busy;
}

bool is_private_folder(const Handle& folder, std::error_code& error) {
    error.clear();
    struct stat info {};
    if (::fstat(fd_of(folder), &info) != 0) {
        set_errno(error);
        return false;
    }
    // The comparison is exact: 0750 fails for its group bits, and another user's folder fails
    // whatever its mode.
    return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 07777) == 0700;
}

}  // namespace platform
