#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// Small facilities of the operating system that the engine and the programs use. Any thread,
// but for on_interrupt.
namespace platform {

// The folder that holds the running program's file, links resolved: the program's own files
// (the page, the web-view module) are shipped beside it. Empty when the system does not say.
std::filesystem::path program_folder();

// This process's number, as the system shows it to other processes.
int64_t current_process_id();

// Whether a process of that number is running (of any user).
bool process_alive(int64_t id);

// The local calendar time of a moment.
std::tm local_time(std::time_t moment);

// What is free for this user on the file system that holds a path.
struct FreeSpace {
    uint64_t bytes = 0;
    uint64_t block = 4096;          // each file takes whole blocks of this size
    std::optional<uint64_t> files;  // files that can still be made, where that is limited
};
// Nothing when it cannot be told (error then has the system's words).
std::optional<FreeSpace> free_space(const std::filesystem::path& path, std::string& error);

// Calls handler, on a thread of the system's choosing, when the user presses Ctrl-C in the
// console (SIGINT on Linux, the console control handler on Windows). The handler may only set
// an atomic flag. Call once, from the main thread, before starting other threads.
void on_interrupt(void (*handler)());

// The program's arguments as UTF-8 (on Windows read from the wide command line: the narrow argv
// there is in the ANSI code page).
std::vector<std::string> program_arguments(int argc, char** argv);

// Sets standard output and standard error to carry UTF-8 text with plain "\n" line ends, as on
// Linux (on Windows a console then shows UTF-8 and reads the terminal's escapes, and no "\r" is
// added). Call once, first.
void prepare_standard_streams();

// Whether standard output, or standard error, is a terminal (a console on Windows) rather than a
// file or a pipe.
bool standard_output_is_terminal();
bool standard_error_is_terminal();

// The width in columns of the terminal that standard error shows on; nothing when it is none.
std::optional<int> terminal_columns();

// The user's preferred languages for programs, most wanted first, as tags ("de-DE"): on Windows
// the user's preferred UI languages; none on Linux, whose environment says them instead (see
// bridge::languages_from_environment).
std::vector<std::string> preferred_ui_languages();

// Ends this process at once, as a kill or a power cut would: nothing is flushed, no destructor
// runs.
[[noreturn]] void end_process_now();

// An exclusive lock on a file, held while this object lives; the system lets it go when the
// process ends, however it ends. Never through a link: a link where the file goes is refused.
class FileLock {
  public:
    // Opens the file, making it (private to the user) when missing. Nothing when it cannot be
    // opened; error then has the system's words.
    static std::optional<FileLock> open(const std::filesystem::path& path, std::string& error);

    // Takes the lock if no one holds it: true once held. False when another holds it; when the
    // system fails, also false, with the system's words in error.
    bool try_lock(std::string& error);

    FileLock(FileLock&& other) noexcept;
    FileLock& operator=(FileLock&& other) noexcept;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    ~FileLock();

  private:
    explicit FileLock(intptr_t handle) : handle_(handle) {}
    intptr_t handle_ = -1;  // a descriptor on Linux, a HANDLE on Windows
};

}  // namespace platform
