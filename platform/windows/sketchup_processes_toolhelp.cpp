/*
 * Walks a snapshot of the running processes for SketchUp.exe, takes the year from the full path of
 * each one's executable and returns the supported years found, passing over a process that cannot
 * be opened or queried.
 */
#include <windows.h>
// After windows.h, which it needs.
#include <tlhelp32.h>

#include <algorithm>
#include <set>

#include "platform/sketchup_processes.h"
#include "platform/sketchup_year.h"
#include "platform/windows/wide.h"

namespace platform {

std::vector<int> running_sketchup_versions(const std::vector<int>& supported) {
    std::set<int> years;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) {
        return {};
    }
    PROCESSENTRY32W entry{};
    // Process32FirstW fails unless the structure's size is set beforehand.
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more;
         more = Process32NextW(snapshot, &entry)) {
        if (_wcsicmp(entry.szExeFile, L"SketchUp.exe") != 0) {
            continue;
        }
        // The snapshot gives the file name only; the folder, with the year, comes from the
        // process itself.
        HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID);
        if (!process) {
            continue;
        }
        wchar_t image[32768];
        DWORD length = static_cast<DWORD>(std::size(image));
        // On entry length is the buffer's room in characters; on success it is the path's length
        // without the NUL.
        if (QueryFullProcessImageNameW(process, 0, image, &length)) {
            const int year = sketchup_year_of(utf8_from_wide(std::wstring_view(image, length)));
            if (year && std::find(supported.begin(), supported.end(), year) != supported.end()) {
                // Two running copies of one year give one entry, and the set keeps the years
                // ascending.
                years.insert(year);
            }
        }
        CloseHandle(process);
    }
    CloseHandle(snapshot);
    return {years.begin(), years.end()};
}

}  // namespace platform
