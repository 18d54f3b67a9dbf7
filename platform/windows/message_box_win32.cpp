#include <windows.h>

#include <cstdio>

#include "platform/message_box.h"
#include "platform/windows/wide.h"

namespace platform {

bool open_display() {
    // Started from a console, the program's diagnostic lines go there; a program started from
    // the Start menu has none, and its lines go only to its log file.
    if (AttachConsole(ATTACH_PARENT_PROCESS)) {
        FILE* ignored = nullptr;
        freopen_s(&ignored, "CONOUT$", "w", stdout);
        freopen_s(&ignored, "CONOUT$", "w", stderr);
    }
    return true;  // a Windows desktop always has its display
}

void show_error_box(const std::string& title, const std::string& message) {
    // Owned by the program's window when it has one in front.
    HWND owner = GetActiveWindow();
    if (MessageBoxW(owner, wide_from_utf8(message).c_str(), wide_from_utf8(title).c_str(),
                    MB_OK | MB_ICONERROR | MB_SETFOREGROUND) == 0) {
        // No box could be made (no desktop to show it on): the words still reach a console or
        // the parent's error stream, as the only place left.
        const DWORD error = GetLastError();
        std::fprintf(stderr, "The error box could not be shown (system error %lu). %s: %s\n",
                     static_cast<unsigned long>(error), title.c_str(), message.c_str());
        std::fflush(stderr);
    }
}

}  // namespace platform
