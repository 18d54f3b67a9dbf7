/*
 * Opens folders and looks up items relative to an already open folder, refusing symbolic links on
 * the way. Both lookups share one walker, which tries a single openat2 call and otherwise opens
 * one component at a time. An item's parent folder is opened first and its last name is then
 * examined without following it, so a link there is found as a link. Absent items and links on the
 * way come back as states, while other errors are thrown as FileError.
 */
#include "engine/beneath.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "catalog/cleanup_names.h"
#include "engine/file_ops.h"

namespace engine {

namespace {

[[noreturn]] void fail(const std::string& what, int error) {
    throw FileError(what + ": " + std::strerror(error));
}

// The folder below base at the given components, opened without following a link anywhere on
// the way. Sets state to through_link or missing and returns an empty descriptor when it cannot.
Descriptor open_path_beneath(int base, const std::vector<std::string>& components, size_t count,
                             Resolution how, Found::State& state) {
    // Nothing to resolve: the caller gets a duplicate to own, so closing it leaves base open.
    if (count == 0) {
        return Descriptor(::fcntl(base, F_DUPFD_CLOEXEC, 0));
    }
    if (how == Resolution::openat2_where_available) {
        std::string path;
        for (size_t i = 0; i < count; ++i) {
            path += (i ? "/" : "") + components[i];
        }
        open_how request{};
        request.flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
        // The kernel applies these rules to the whole path at once; a symbolic link anywhere in it
        // gives ELOOP.
        request.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
        const long fd = ::syscall(SYS_openat2, base, path.c_str(), &request, sizeof request);
        if (fd >= 0) {
            return Descriptor(static_cast<int>(fd));
        }
        if (errno == ELOOP) {
            state = Found::through_link;
            return {};
        }
        if (errno == ENOENT || errno == ENOTDIR || errno == ENAMETOOLONG) {
            state = Found::missing;
            return {};
        }
        if (errno != ENOSYS && errno != EPERM && errno != EINVAL) {
            fail(path, errno);
        }
        // No openat2 here (or a sandbox refuses it): one component at a time.
    }
    Descriptor folder(::fcntl(base, F_DUPFD_CLOEXEC, 0));
    for (size_t i = 0; i < count; ++i) {
        Descriptor next(::openat(fd_of(folder), components[i].c_str(),
                                 O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next) {
            // Saved because the fstatat below may overwrite errno.
            const int error = errno;
            struct stat info {};
            // With O_DIRECTORY and O_NOFOLLOW together, Linux can report a link as ENOTDIR, so the
            // item itself is examined before that error is taken to mean missing.
            if (error == ELOOP ||
                (::fstatat(fd_of(folder), components[i].c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
                 S_ISLNK(info.st_mode))) {
                state = Found::through_link;
                return {};
            }
            if (error == ENOENT || error == ENOTDIR || error == ENAMETOOLONG) {
                state = Found::missing;
                return {};
            }
            fail(components[i], error);
        }
        folder = std::move(next);
    }
    return folder;
}

}  // namespace

std::vector<std::string> name_components(const std::string& name) {
    return catalog::cleanup_name_components(name);
}

// Compares whole components, so {"a", "bc"} is not within {"a", "b"}; equal paths and an empty
// folder count as within. The size test must come first, or std::equal could read past the end of
// path.
bool lies_within(const std::vector<std::string>& path, const std::vector<std::string>& folder) {
    return folder.size() <= path.size() && std::equal(folder.begin(), folder.end(), path.begin());
}

Descriptor open_folder(const std::filesystem::path& folder) {
    // Without O_NOFOLLOW: links in the starting folder's own path are followed.
    Descriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd) {
        fail(folder.string(), errno);
    }
    return fd;
}

Descriptor open_folder_beneath(int base, const std::vector<std::string>& components) {
    Found::State state = Found::present;
    // The state is dropped, so an empty descriptor means either missing or through a link.
    return open_path_beneath(base, components, components.size(),
                             Resolution::openat2_where_available, state);
}

bool Found::is_link_to_folder() const {
    // Flags of 0 make fstatat follow the link; a dangling one yields false.
    struct stat target {};
    return is_link() && ::fstatat(fd_of(parent), name.c_str(), &target, 0) == 0 &&
           S_ISDIR(target.st_mode);
}

Found look_up_beneath(int base, const std::vector<std::string>& components, Resolution how) {
    Found found;
    if (components.empty()) {
        return found;
    }
    Found::State state = Found::present;
    // For {"a", "b", "c"} this opens a/b, leaving c to the fstatat below.
    Descriptor parent = open_path_beneath(base, components, components.size() - 1, how, state);
    if (!parent) {
        found.state = state;
        return found;
    }
    found.name = components.back();
    if (::fstatat(fd_of(parent), found.name.c_str(), &found.info, AT_SYMLINK_NOFOLLOW) != 0) {
        // A name too long for the file system names nothing there.
        if (errno == ENOENT || errno == ENOTDIR || errno == ENAMETOOLONG) {
            return found;
        }
        fail(found.name, errno);
    }
    found.state = Found::present;
    found.parent = std::move(parent);
    return found;
}

}  // namespace engine
