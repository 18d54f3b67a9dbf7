/*
 * Finds the user's folders and environment variables through Win32 and turns them into the
 * program's own types. A folder the shell cannot name comes back empty. For a variable, unset
 * gives nullopt, while set but empty gives an empty string. The account lookups answer nothing
 * here.
 */
#include <windows.h>
// After windows.h, which they need.
#include <knownfolders.h>
#include <shlobj.h>

#include "platform/user_folders.h"
#include "platform/windows/wide.h"

namespace platform {

namespace {

std::optional<std::filesystem::path> known_folder(const KNOWNFOLDERID& id) {
    PWSTR text = nullptr;
    std::optional<std::filesystem::path> folder;
    if (SHGetKnownFolderPath(id, KF_FLAG_DONT_VERIFY, nullptr, &text) == S_OK && text && *text) {
        folder = std::filesystem::path(std::wstring(text));
    }
    CoTaskMemFree(text);
    return folder;
}

}  // namespace

KnownFolders known_folders() {
    return {known_folder(FOLDERID_Profile), known_folder(FOLDERID_RoamingAppData),
            known_folder(FOLDERID_ProgramFiles)};
}

std::optional<std::string> environment_variable(const std::string& name) {
    const std::wstring wide_name = wide_from_utf8(name);
    const DWORD needed = GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0);
    if (needed == 0) {
        if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) {
            return std::nullopt;
        }
        return std::string();
    }
    // needed counts the closing NUL and length does not: for the value abc they are 4 and 3, so
    // the resize drops the NUL.
    std::wstring value(needed, L'\0');
    const DWORD length = GetEnvironmentVariableW(wide_name.c_str(), value.data(), needed);
    value.resize(length);
    return utf8_from_wide(value);
}

std::optional<std::string> account_home() {
    return std::nullopt;
}

std::optional<std::string> account_name() {
    return std::nullopt;
}

}  // namespace platform
