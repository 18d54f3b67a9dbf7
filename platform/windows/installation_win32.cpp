#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/installation.h"
#include "platform/system.h"
#include "platform/windows/wide.h"

namespace platform {

namespace {

// Windows's limit for an environment variable, its terminating NUL included.
constexpr size_t max_variable_chars = 32767;

// A folder as the mark and the PATH compare it: its full path, without trailing separators, in
// capitals (the file system ignores letter case, and so do these comparisons).
std::wstring folder_key(std::wstring folder) {
    std::vector<wchar_t> full(max_variable_chars);
    const DWORD length =
        GetFullPathNameW(folder.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (length > 0 && length < full.size()) {
        folder.assign(full.data(), length);
    }
    while (folder.size() > 3 && (folder.back() == L'\\' || folder.back() == L'/')) {
        folder.pop_back();
    }
    if (!folder.empty()) {
        CharUpperBuffW(folder.data(), static_cast<DWORD>(folder.size()));
    }
    return folder;
}

// The name of the mark of a folder: a name of the user's session, from a hash of the folder
// (a mark's name may hold no backslash).
std::wstring mark_name(const std::filesystem::path& folder) {
    uint64_t hash = 14695981039346656037ull;  // FNV-1a
    for (const wchar_t c : folder_key(folder.wstring())) {
        hash = (hash ^ static_cast<uint16_t>(c)) * 1099511628211ull;
    }
    // By hand: msvcrt's formatting of 64-bit numbers is not to be relied on.
    std::wstring name = L"Local\\KelvoraToolsManager-";
    for (int shift = 60; shift >= 0; shift -= 4) {
        name += L"0123456789abcdef"[(hash >> shift) & 0xf];
    }
    return name;
}

bool names_folder(const std::wstring& entry, const std::wstring& key) {
    if (entry.empty()) {
        return false;
    }
    if (folder_key(entry) == key) {
        return true;
    }
    // "%LOCALAPPDATA%\Programs\..." names the folder as much as its expansion does.
    std::vector<wchar_t> expanded(max_variable_chars);
    const DWORD length = ExpandEnvironmentStringsW(entry.c_str(), expanded.data(),
                                                   static_cast<DWORD>(expanded.size()));
    return length > 0 && length <= expanded.size() &&
           folder_key(std::wstring(expanded.data())) == key;
}

// The user's PATH value, open for changing.
class UserPath {
  public:
    UserPath() {
        const LONG opened =
            RegCreateKeyExW(HKEY_CURRENT_USER, L"Environment", 0, nullptr, 0,
                            KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, &key_, nullptr);
        if (opened != ERROR_SUCCESS) {
            fail("cannot open HKEY_CURRENT_USER\\Environment", opened);
        }
        // Read until the value stays the same size between the two calls.
        for (;;) {
            DWORD bytes = 0;
            LONG read = RegQueryValueExW(key_, L"Path", nullptr, &type_, nullptr, &bytes);
            if (read == ERROR_FILE_NOT_FOUND) {
                return;
            }
            if (read != ERROR_SUCCESS) {
                fail("cannot read the user's PATH", read);
            }
            if (type_ != REG_SZ && type_ != REG_EXPAND_SZ) {
                throw PathError("the user's PATH is not text; it is left as it is");
            }
            std::vector<wchar_t> data(bytes / sizeof(wchar_t) + 1, L'\0');
            DWORD got = bytes;
            read = RegQueryValueExW(key_, L"Path", nullptr, &type_,
                                    reinterpret_cast<BYTE*>(data.data()), &got);
            if (read == ERROR_MORE_DATA) {
                continue;
            }
            if (read != ERROR_SUCCESS) {
                fail("cannot read the user's PATH", read);
            }
            value_.emplace(data.data(), got / sizeof(wchar_t));
            // The terminating NUL is the registry's, not the value's.
            while (!value_->empty() && value_->back() == L'\0') {
                value_->pop_back();
            }
            return;
        }
    }
    ~UserPath() { RegCloseKey(key_); }
    UserPath(const UserPath&) = delete;
    UserPath& operator=(const UserPath&) = delete;

    const std::optional<std::wstring>& value() const { return value_; }

    void write(const std::wstring& value) {
        if (value.size() + 1 > max_variable_chars) {
            throw PathError("the user's PATH would be longer than Windows allows");
        }
        const DWORD type = value_ ? type_ : REG_EXPAND_SZ;
        const LONG written =
            RegSetValueExW(key_, L"Path", 0, type, reinterpret_cast<const BYTE*>(value.c_str()),
                           static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
        if (written != ERROR_SUCCESS) {
            fail("cannot write the user's PATH", written);
        }
        told();
    }

    void erase() {
        const LONG deleted = RegDeleteValueW(key_, L"Path");
        if (deleted != ERROR_SUCCESS) {
            fail("cannot delete the user's PATH", deleted);
        }
        told();
    }

  private:
    [[noreturn]] static void fail(const char* what, LONG code) {
        throw PathError(std::string(what) + " (error " + std::to_string(code) + ")");
    }
    // Running programs (Explorer, and through it new consoles) read the environment again.
    static void told() {
        SendMessageTimeoutW(HWND_BROADCAST, WM_SETTINGCHANGE, 0,
                            reinterpret_cast<LPARAM>(L"Environment"), SMTO_ABORTIFHUNG, 2000,
                            nullptr);
    }

    HKEY key_ = nullptr;
    DWORD type_ = REG_EXPAND_SZ;
    std::optional<std::wstring> value_;
};

// The entries of a PATH value: where each begins and how long it is.
std::vector<std::pair<size_t, size_t>> entries_of(const std::wstring& value) {
    std::vector<std::pair<size_t, size_t>> entries;
    size_t start = 0;
    for (;;) {
        const size_t end = value.find(L';', start);
        entries.emplace_back(start, (end == std::wstring::npos ? value.size() : end) - start);
        if (end == std::wstring::npos) {
            return entries;
        }
        start = end + 1;
    }
}

}  // namespace

void mark_running_from_program_folder() {
    try {
        // Held until the process ends: the system closes it then.
        CreateMutexW(nullptr, FALSE, mark_name(program_folder()).c_str());
    } catch (...) {
        // Without a mark a setup replaces the files as before; nothing else depends on it.
    }
}

bool runs_from_folder(const std::filesystem::path& folder) {
    try {
        const HANDLE mark = OpenMutexW(SYNCHRONIZE, FALSE, mark_name(folder).c_str());
        if (mark) {
            CloseHandle(mark);
            return true;
        }
        // A mark that exists but that this user may not open is still a running copy.
        return GetLastError() == ERROR_ACCESS_DENIED;
    } catch (...) {
        return false;
    }
}

PathChange add_to_user_path(const std::filesystem::path& folder) {
    const std::wstring added = folder.wstring();
    UserPath path;
    if (!path.value()) {
        path.write(added);
        return PathChange::created;
    }
    const std::wstring& value = *path.value();
    const std::wstring key = folder_key(added);
    for (const auto& [start, length] : entries_of(value)) {
        if (names_folder(value.substr(start, length), key)) {
            return PathChange::already;
        }
    }
    // Always behind a separator of its own, so that taking it out again gives back exactly
    // what was there.
    path.write(value + L";" + added);
    return PathChange::appended;
}

PathChange remove_from_user_path(const std::filesystem::path& folder, bool created) {
    UserPath path;
    if (!path.value()) {
        return PathChange::not_there;
    }
    const std::wstring& value = *path.value();
    const std::wstring key = folder_key(folder.wstring());
    const auto entries = entries_of(value);
    for (size_t index = entries.size(); index-- > 0;) {
        const auto [start, length] = entries[index];
        if (folder_key(value.substr(start, length)) != key) {
            continue;
        }
        std::wstring left = value;
        if (index > 0) {
            left.erase(start - 1, length + 1);
        } else {
            left.erase(start, std::min(length + 1, value.size() - start));
        }
        if (created && left.empty()) {
            path.erase();
        } else {
            path.write(left);
        }
        return PathChange::removed;
    }
    return PathChange::not_there;
}

}  // namespace platform
