#include <windows.h>
// After windows.h, which it needs.
#include <tlhelp32.h>

#include <iterator>
#include <string>

#include "platform/sketchup_processes.h"
#include "platform/windows/wide.h"

namespace platform {

std::vector<std::string> running_programs() {
    std::vector<std::string> programs;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) {
        return {};
    }
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more;
         more = Process32NextW(snapshot, &entry)) {
        // The snapshot gives the file name only; the folder, with the year, comes from the
        // process itself.
        HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID);
        if (!process) {
            continue;
        }
        wchar_t image[32768];
        DWORD length = static_cast<DWORD>(std::size(image));
        if (QueryFullProcessImageNameW(process, 0, image, &length)) {
            programs.push_back(utf8_from_wide(std::wstring_view(image, length)));
        }
        CloseHandle(process);
    }
    CloseHandle(snapshot);
    return programs;
}

}  // namespace platform
