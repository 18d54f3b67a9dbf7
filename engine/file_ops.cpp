#include "engine/file_ops.h"

#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace engine {

namespace {

[[noreturn]] void fail(const std::string& what, int error) {
    throw FileError(what + ": " + std::strerror(error));
}

struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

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
            break;  // the source shrank while it was copied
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
                    std::vector<std::string>& failures) {
    struct stat info {};
    if (::lstat(source.c_str(), &info) != 0) {
        fail("cannot read " + source.string(), errno);
    }
    if (::mkdir(destination.c_str(), 0700) != 0) {
        fail("cannot create the folder " + destination.string(), errno);
    }
    std::error_code error;
    for (fs::directory_iterator it(source, error), end; !error && it != end; it.increment(error)) {
        const fs::path name = it->path().filename();
        const fs::path inner = relative / name;
        try {
            if (it->is_symlink()) {
                throw FileError("is a symbolic link and is not copied");
            }
            if (it->is_directory()) {
                copy_tree_into(it->path(), destination / name, inner, failures);
            } else {
                copy_file_with_times(it->path(), destination / name);
            }
        } catch (const std::exception& failure) {
            failures.push_back(inner.string() + ": " + failure.what());
        }
    }
    if (error) {
        failures.push_back(relative.string() + ": cannot list the folder: " + error.message());
    }
    // The folder's own times last, after its contents stopped changing them.
    Fd folder{::open(destination.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
    if (folder.fd < 0) {
        fail("cannot open the folder " + destination.string(), errno);
    }
    set_times_and_mode(folder.fd, info, destination.string());
}

}  // namespace

void delete_tree(const fs::path& folder) {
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
    // remove_all deletes links inside the tree as links and never follows them.
    fs::remove_all(folder, error);
    if (error) {
        throw FileError(error.message());
    }
}

void copy_file_with_times(const fs::path& source, const fs::path& destination) {
    // O_NONBLOCK: opening a FIFO must not wait for a writer; it is refused below.
    Fd from{::open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)};
    if (from.fd < 0) {
        fail("cannot open " + source.filename().string(), errno);
    }
    // The times are taken before the source is read, so reading cannot change them.
    struct stat info {};
    if (::fstat(from.fd, &info) != 0) {
        fail("cannot read " + source.filename().string(), errno);
    }
    if (!S_ISREG(info.st_mode)) {
        throw FileError(source.filename().string() + " is not a regular file");
    }
    Fd to{::open(destination.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600)};
    if (to.fd < 0) {
        fail("cannot write " + destination.string(), errno);
    }
    copy_contents(from.fd, to.fd, info.st_size);
    set_times_and_mode(to.fd, info, destination.string());
}

void copy_tree(const fs::path& source, const fs::path& destination) {
    std::vector<std::string> failures;
    copy_tree_into(source, destination, fs::path(), failures);
    if (!failures.empty()) {
        std::string text = std::to_string(failures.size()) + " item(s) could not be copied: ";
        for (size_t i = 0; i < failures.size(); ++i) {
            text += (i ? "; " : "") + failures[i];
        }
        throw FileError(text);
    }
}

fs::path make_temp_dir(const fs::path& root, const std::string& prefix) {
    const fs::path parent = root.empty() ? fs::temp_directory_path() : root;
    std::string pattern = (parent / (prefix + "-XXXXXX")).string();
    if (!::mkdtemp(pattern.data())) {
        fail("cannot create a temporary folder in " + parent.string(), errno);
    }
    return pattern;
}

}  // namespace engine
