#include <winsock2.h>

#include <windows.h>

#include <cstdio>
#include <cwctype>
#include <fstream>
#include <map>
#include <random>
#include <stdexcept>

#include "platform/utf8_path.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_server.h"

// The parts of the test support that differ on Windows. The test server is not started here: a
// Windows program under Wine cannot start the Linux server, so tests/server/for_wine.sh starts it
// before the tests and names its folder in KELVORA_TEST_SERVER.
namespace testing_support {

namespace fs = std::filesystem;

TempDir::TempDir(const std::string& prefix) {
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const fs::path candidate =
            fs::temp_directory_path() / (prefix + "-" + std::to_string(random()));
        if (fs::create_directory(candidate)) {
            path_ = candidate;
            return;
        }
    }
    throw std::runtime_error("cannot make a temporary folder");
}

TempDir::~TempDir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

bool set_immutable(const fs::path&, bool) {
    return false;
}

const char* no_immutable_attribute() {
    return "Windows has no immutable attribute, and a file held open by another program, which "
           "stands for it there, is not made under Wine";
}

namespace {

std::wstring wide(const std::string& text) {
    return platform::path_of(text).wstring();
}

// One argument as the C runtime splits a command line again: quoted, its backslashes doubled
// before a quote.
std::wstring quoted(const std::wstring& argument) {
    std::wstring text = L"\"";
    size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        text.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        text += c;
    }
    text.append(backslashes * 2, L'\\');
    return text + L"\"";
}

// The environment block of this process with the changes made; names compare without case, as
// Windows compares them.
std::wstring environment_block(const std::map<std::string, std::optional<std::string>>& changes) {
    auto key = [](std::wstring name) {
        for (wchar_t& c : name) {
            c = static_cast<wchar_t>(std::towupper(c));
        }
        return name;
    };
    std::map<std::wstring, std::pair<std::wstring, std::wstring>> vars;  // key → name, value
    wchar_t* block = GetEnvironmentStringsW();
    for (const wchar_t* entry = block; *entry; entry += wcslen(entry) + 1) {
        const std::wstring text(entry);
        const size_t equals = text.find(L'=', 1);  // "=C:=C:\\" names start with "="
        const std::wstring name = text.substr(0, equals);
        vars[key(name)] = {name, equals == std::wstring::npos ? L"" : text.substr(equals + 1)};
    }
    FreeEnvironmentStringsW(block);
    auto changed = changes;
    if (const auto program_files = changes.find("PROGRAMFILES"); program_files != changes.end()) {
        // Wine sets a 64-bit program's ProgramFiles from ProgramW6432 as it starts it.
        changed["ProgramW6432"] = program_files->second;
    }
    for (const auto& [name, value] : changed) {
        if (value) {
            vars[key(wide(name))] = {wide(name), wide(*value)};
        } else {
            vars.erase(key(wide(name)));
        }
    }
    std::wstring result;
    for (const auto& [unused, entry] : vars) {
        result += entry.first + L"=" + entry.second + L'\0';
    }
    return result + L'\0';
}

HANDLE inheritable_file(const std::filesystem::path& path) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    return CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                       FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, CREATE_ALWAYS,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

bool terminals_can_be_made() {
    return false;
}

ProcessResult run_in_terminal(const std::vector<std::string>&,
                              const std::map<std::string, std::optional<std::string>>&, int) {
    throw std::runtime_error("no pseudo-terminal on Windows");
}

bool under_wine() {
    return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

namespace {

// STATUS_DLL_INIT_FAILED: the system's libraries could not set the process up, before any of the
// program's code ran. Wine did this once to one of the crash test's many hundred starts of the
// command line, for no reason of the program's own.
constexpr DWORD dll_init_failed = 0xC0000142;
// What run_once gives for a program that Wine could not start at all (CreateProcess failed with
// ERROR_INTERNAL_ERROR, seen once on a machine loaded far beyond CI's).
constexpr int not_started = -1359;

ProcessResult run_once(const std::vector<std::string>& argv,
                       const std::map<std::string, std::optional<std::string>>& env) {
    TempDir io("kelvora-proc");
    ProcessResult result;
    {
        HANDLE out = inheritable_file(io / "out");
        HANDLE err = inheritable_file(io / "err");
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        HANDLE in = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                OPEN_EXISTING, 0, nullptr);
        // A program of the build tree is named by its Linux path; Wine shows that on drive Z:.
        std::string program = argv.at(0);
        if (program.starts_with("/")) {
            program = "Z:" + program;
        }
        std::wstring command = quoted(wide(program));
        for (size_t i = 1; i < argv.size(); ++i) {
            command += L" " + quoted(wide(argv[i]));
        }
        std::wstring environment = environment_block(env);
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = in;
        startup.hStdOutput = out;
        startup.hStdError = err;
        PROCESS_INFORMATION process{};
        const bool started = CreateProcessW(wide(program).c_str(), command.data(), nullptr, nullptr,
                                            TRUE, CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW,
                                            environment.data(), nullptr, &startup, &process);
        const DWORD failure = GetLastError();
        CloseHandle(in);
        CloseHandle(out);
        CloseHandle(err);
        if (!started && failure == ERROR_INTERNAL_ERROR) {
            result.status = not_started;
            return result;
        }
        if (!started) {
            throw std::runtime_error("cannot start " + argv[0] + ": error " +
                                     std::to_string(failure));
        }
        // A run told to end itself at a step (the crash test's) ends at once under its own
        // TerminateProcess. Under Wine that call can hang in the process's last thread (a signal
        // of the wine server's taken inside its own server call): the run then does nothing
        // more, and is ended from here as it would have ended itself.
        const auto crash_at = env.find("KELVORA_TEST_CRASH_AT");
        const bool ends_itself = crash_at != env.end() && crash_at->second.has_value();
        if (WaitForSingleObject(process.hProcess, ends_itself ? 60'000 : INFINITE) ==
            WAIT_TIMEOUT) {
            std::fprintf(stderr,
                         "%s did not end within 60 s of being told to end itself; ended from "
                         "outside\n",
                         argv.at(0).c_str());
            TerminateProcess(process.hProcess, 137);
            WaitForSingleObject(process.hProcess, INFINITE);
        }
        DWORD code = 0;
        GetExitCodeProcess(process.hProcess, &code);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        result.status = static_cast<int>(code);
    }
    result.out = read_text(io / "out");
    result.err = read_text(io / "err");
    return result;
}

}  // namespace

ProcessResult run_process(const std::vector<std::string>& argv,
                          const std::map<std::string, std::optional<std::string>>& env,
                          const std::function<void()>&) {
    // Ctrl-C cannot be sent to a program under Wine: the tests that need it skip there.
    ProcessResult result = run_once(argv, env);
    // A program that never started is started again; one that cannot start three times running
    // has a real fault.
    for (int retry = 0; retry < 2 && (static_cast<DWORD>(result.status) == dll_init_failed ||
                                      result.status == not_started);
         ++retry) {
        std::fprintf(stderr, "%s could not start (%s); starting it again\n", argv.at(0).c_str(),
                     result.status == not_started ? "error 1359" : "status 0xC0000142");
        result = run_once(argv, env);
    }
    if (result.status == not_started) {
        throw std::runtime_error("cannot start " + argv[0] + ": error 1359, three times");
    }
    return result;
}

TestServer& TestServer::instance() {
    static TestServer server;
    return server;
}

TestServer::TestServer() {
    const char* folder = std::getenv("KELVORA_TEST_SERVER");
    if (!folder || !*folder) {
        throw std::runtime_error("KELVORA_TEST_SERVER is not set: the server is started by ctest");
    }
    base_ = platform::path_of(folder);
    root_ = base_ / "root";
    certs_ = base_ / "certs";
    std::ifstream port(base_ / "port");
    if (!(port >> port_)) {
        throw std::runtime_error("the test server's port cannot be read");
    }
}

int TestServer::start(const std::string&, int*) {
    throw std::runtime_error("more test servers are started on Linux only");
}

// The servers with other certificates were started with this one (tests/server/for_wine.sh).
int TestServer::start_extra(const std::string& cert_name) {
    std::ifstream port(base_ / ("port-" + cert_name));
    int number = 0;
    if (!(port >> number)) {
        throw std::runtime_error("no test server with the certificate " + cert_name);
    }
    return number;
}

TestServer::~TestServer() = default;

std::string server_host() {
    return "localhost";
}

int closed_port() {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
    int length = sizeof address;
    getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    closesocket(s);
    return ntohs(address.sin_port);
}

}  // namespace testing_support
