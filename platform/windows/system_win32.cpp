/*
 * Asks Windows about the program's folder, process, arguments, disk space, console and interface
 * languages, and provides a lock on a file. Text is converted between the system's UTF-16 and the
 * program's UTF-8. The disk and lock calls report a failure by an empty or false result with the
 * system's words in an error string. A FileLock is opened first and locked by try_lock afterwards;
 * the object that holds the handle closes it.
 */
#include <windows.h>
// After windows.h, which they need.
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <cstdio>

#include <utility>

#include "platform/system.h"
#include "platform/windows/wide.h"

namespace platform {

namespace {

// The system's words for an error code, as UTF-8.
std::string system_words(DWORD code) {
    wchar_t* text = nullptr;
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the text and writes its address
    // into the pointer, hence the cast; LocalFree gives it back. Inserts are ignored because no
    // arguments are passed for them.
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring words = length ? std::wstring(text, length) : L"";
    LocalFree(text);
    // System messages end in a full stop and a line break, which would cut up a sentence that
    // quotes them: "Access is denied.\r\n" becomes "Access is denied".
    while (!words.empty() && (words.back() == L'\n' || words.back() == L'\r' ||
                              words.back() == L'.' || words.back() == L' ')) {
        words.pop_back();
    }
    return words.empty() ? "error " + std::to_string(code) : utf8_from_wide(words);
}

}  // namespace

std::filesystem::path program_folder() {
    std::wstring executable(32768, L'\0');
    // The call returns the length without the closing null, so the resize cuts the buffer to the
    // path itself.
    executable.resize(
        GetModuleFileNameW(nullptr, executable.data(), static_cast<DWORD>(executable.size())));
    return std::filesystem::path(executable).parent_path();
}

int64_t current_process_id() {
    return GetCurrentProcessId();
}

bool process_alive(int64_t id) {
    if (id <= 0) {
        return false;
    }
    HANDLE process =
        OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, static_cast<DWORD>(id));
    if (!process) {
        // A process of another user that this one may not look at is still running.
        return GetLastError() == ERROR_ACCESS_DENIED;
    }
    // A process handle is signalled once the process has ended, so a wait of zero milliseconds
    // times out only while it runs. Opening it proves nothing: an ended process can be opened as
    // long as somebody holds a handle to it.
    const bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    CloseHandle(process);
    return running;
}

std::tm local_time(std::time_t moment) {
    std::tm local{};
    localtime_s(&local, &moment);
    return local;
}

std::optional<FreeSpace> free_space(const std::filesystem::path& path, std::string& error) {
    ULARGE_INTEGER available{};
    // The first count is what this user may still write, which can be less than the disk's free
    // space where quotas apply.
    if (!GetDiskFreeSpaceExW(path.c_str(), &available, nullptr, nullptr)) {
        error = system_words(GetLastError());
        return std::nullopt;
    }
    FreeSpace space;
    space.bytes = available.QuadPart;
    return space;
}

namespace {

void (*interrupt_handler)() = nullptr;

// Windows calls this on a thread of its own, so the handler runs beside the program's other
// threads. TRUE stops the default handling, which would end the process; other events, such as
// closing the console, are passed on.
BOOL WINAPI on_console_event(DWORD event) {
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) {
        interrupt_handler();
        return TRUE;
    }
    return FALSE;
}

}  // namespace

void on_interrupt(void (*handler)()) {
    // Stored before the registration, so that an event arriving at once finds a handler to call.
    interrupt_handler = handler;
    SetConsoleCtrlHandler(on_console_event, TRUE);
}

// Creates the file when it is missing. The sharing flags let other processes open it at the same
// time: exclusion comes from try_lock, not from the opening.
std::optional<FileLock> FileLock::open(const std::filesystem::path& path, std::string& error) {
    // FILE_FLAG_OPEN_REPARSE_POINT: a link where the file goes is opened itself, then refused.
    HANDLE file =
        CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        error = system_words(GetLastError());
        return std::nullopt;
    }
    FILE_BASIC_INFO info{};
    // The attributes are read from the open handle, not from the path, so what is checked is the
    // very thing that was opened.
    if (!GetFileInformationByHandleEx(file, FileBasicInfo, &info, sizeof info) ||
        (info.FileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY))) {
        error = "it is a link or a folder, not a file";
        CloseHandle(file);
        return std::nullopt;
    }
    return FileLock(reinterpret_cast<intptr_t>(file));
}

// Returns at once. False with error untouched means that another handle holds the lock; false with
// words in error means the call itself failed. The error string is not cleared here.
bool FileLock::try_lock(std::string& error) {
    OVERLAPPED whole{};
    // The range starts at offset 0 and has the greatest length the call can take. It may reach
    // past the end of the file, so an empty file can be locked too.
    if (LockFileEx(reinterpret_cast<HANDLE>(handle_),
                   LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD,
                   &whole)) {
        return true;
    }
    const DWORD code = GetLastError();
    if (code != ERROR_LOCK_VIOLATION && code != ERROR_IO_PENDING) {
        error = system_words(code);
    }
    return false;
}

// The value -1 marks an object without a handle. Leaving it in the source keeps two objects from
// closing the same handle.
FileLock::FileLock(FileLock&& other) noexcept : handle_(std::exchange(other.handle_, -1)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
    if (this != &other) {
        if (handle_ != -1) {
            CloseHandle(reinterpret_cast<HANDLE>(handle_));
        }
        handle_ = std::exchange(other.handle_, -1);
    }
    return *this;
}

FileLock::~FileLock() {
    if (handle_ != -1) {
        CloseHandle(reinterpret_cast<HANDLE>(handle_));
    }
}

// The narrow arguments are ignored, since their code page may not hold every character; the
// command line is read again as UTF-16.
std::vector<std::string> program_arguments(int, char**) {
    std::vector<std::string> arguments;
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!wide) {
        return arguments;
    }
    for (int i = 0; i < count; ++i) {
        arguments.push_back(utf8_from_wide(wide[i]));
    }
    LocalFree(wide);
    return arguments;
}

void prepare_standard_streams() {
    SetConsoleOutputCP(CP_UTF8);
    // The progress line is drawn over itself with the terminal's escapes, which a console reads
    // only in this mode (Windows 10 and later).
    const HANDLE error_stream = GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0;
    // This fails when the error stream is a file or a pipe, which is then left as it is.
    if (GetConsoleMode(error_stream, &mode)) {
        SetConsoleMode(error_stream, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
    }
    // Binary mode keeps "\n" from being written as "\r\n".
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
}

bool standard_output_is_terminal() {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

std::optional<int> terminal_columns() {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info)) {
        return std::nullopt;
    }
    // Both edges are inclusive: Left 0 and Right 119 make 120 columns.
    return info.srWindow.Right - info.srWindow.Left + 1;
}

bool standard_error_is_terminal() {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

std::vector<std::string> preferred_ui_languages() {
    ULONG count = 0;
    ULONG size = 0;
    // Called without a buffer, this only tells the size needed, in characters; the second call
    // fills it.
    if (!GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, nullptr, &size) || size == 0) {
        return {};
    }
    std::wstring names(size, L'\0');
    if (!GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, names.data(), &size)) {
        return {};
    }
    // A list of names, each ended by a null, the whole by another.
    std::vector<std::string> languages;
    // For "de-DE\0en-US\0\0" the names start at 0 and 6 and end at 5 and 11; at 12 stands the
    // closing null, which ends the loop.
    for (size_t from = 0; from < names.size() && names[from] != L'\0';) {
        const size_t end = names.find(L'\0', from);
        languages.push_back(utf8_from_wide(names.substr(from, end - from)));
        from = end + 1;
    }
    return languages;
}

void end_process_now() {
    // Ends the process at once, without destructors or exit handlers, so output still held in
    // buffers is lost.
    TerminateProcess(GetCurrentProcess(), 137);
    ExitProcess(137);  // never reached
}

}  // namespace platform
