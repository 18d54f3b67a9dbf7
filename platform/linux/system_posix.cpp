/*
 * Answers the program's questions to the system with POSIX and Linux calls: processes, time, disk
 * space, Ctrl+C, file locks and terminals. The functions stand alone, save that on_interrupt()
 * shares a global handler with on_sigint(). A FileLock owns one descriptor from open() to
 * destruction, and try_lock() puts an exclusive lock on it without waiting.
 */
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/system.h"

namespace platform {

std::filesystem::path program_folder() {
    std::error_code error;
    // If the link cannot be read, the result is an empty path, not an exception.
    return std::filesystem::read_symlink("/proc/self/exe", error).parent_path();
}

int64_t current_process_id() {
    return ::getpid();
}

// Signal 0 only tests for existence. Ids of 0 and below are refused first, since kill() takes them
// for process groups.
bool process_alive(int64_t id) {
    // EPERM: a process of another user runs under that number.
    return id > 0 && (::kill(static_cast<pid_t>(id), 0) == 0 || errno == EPERM);
}

std::tm local_time(std::time_t moment) {
    std::tm local{};
    localtime_r(&moment, &local);
    return local;
}

std::optional<FreeSpace> free_space(const std::filesystem::path& path, std::string& error) {
    struct statvfs info {};
    if (::statvfs(path.c_str(), &info) != 0) {
        error = std::strerror(errno);
        return std::nullopt;
    }
    FreeSpace space;
    space.block = info.f_frsize ? info.f_frsize : 4096;
    // Counts the blocks open to unprivileged users, widened before the product: 1000 blocks of
    // 4096 give 4096000 bytes.
    space.bytes = static_cast<uint64_t>(info.f_bavail) * space.block;
    // File systems with a fixed number of files (tmpfs, ext4) can run out of those first.
    if (info.f_files > 0) {
        space.files = info.f_favail;
    }
    return space;
}

namespace {

void (*interrupt_handler)() = nullptr;

void on_sigint(int) {
    interrupt_handler();
}

}  // namespace

void on_interrupt(void (*handler)()) {
    // Stored before the signal is hooked up, because on_sigint() calls it without a null check.
    interrupt_handler = handler;
    struct sigaction action {};
    action.sa_handler = on_sigint;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
}

std::optional<FileLock> FileLock::open(const std::filesystem::path& path, std::string& error) {
    // O_CLOEXEC matters to the lock: a program started from here would otherwise inherit the
    // descriptor and could keep the lock held.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = std::strerror(errno);
        return std::nullopt;
    }
    return FileLock(fd);
}

bool FileLock::try_lock(std::string& error) {
    if (::flock(static_cast<int>(handle_), LOCK_EX | LOCK_NB) == 0) {
        return true;
    }
    // False with the error text untouched means held elsewhere or interrupted; other failures fill
    // it in.
    if (errno != EWOULDBLOCK && errno != EINTR) {
        error = std::strerror(errno);
    }
    return false;
}

// The source is left with -1, so just one object closes the descriptor.
FileLock::FileLock(FileLock&& other) noexcept : handle_(std::exchange(other.handle_, -1)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
    if (this != &other) {
        if (handle_ >= 0) {
            ::close(static_cast<int>(handle_));
        }
        handle_ = std::exchange(other.handle_, -1);
    }
    return *this;
}

FileLock::~FileLock() {
    if (handle_ >= 0) {
        ::close(static_cast<int>(handle_));
    }
}

std::vector<std::string> program_arguments(int argc, char** argv) {
    return std::vector<std::string>(argv, argv + argc);
}

void prepare_standard_streams() {}

bool standard_output_is_terminal() {
    return ::isatty(STDOUT_FILENO) == 1;
}

std::optional<int> terminal_columns() {
    winsize size{};
    // Asks standard error, so the width is known even when standard output is redirected.
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) {
        return std::nullopt;
    }
    return size.ws_col;
}

bool standard_error_is_terminal() {
    return ::isatty(STDERR_FILENO) == 1;
}

std::vector<std::string> preferred_ui_languages() {
    return {};
}

// SIGKILL cannot be caught: no destructors or exit handlers run, and buffered output is lost.
void end_process_now() {
    ::raise(SIGKILL);
    ::_exit(137);  // never reached
}

}  // namespace platform
