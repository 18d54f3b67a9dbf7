// Reads a top-level window of another program under the same Wine server, as a person reads a
// box: waits for the window titled ARGV[1] (up to 60 s), prints {"title", "texts"} as JSON (the
// texts of its child windows, in order), then presses its default button (Return). Exit status 0
// when the window was found, 1 otherwise.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace {

std::string narrow(const wchar_t* wide) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<size_t>(size > 0 ? size - 1 : 0), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, -1, text.data(), size, nullptr, nullptr);
    return text;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) {
        return 2;
    }
    HWND box = nullptr;
    for (int i = 0; i < 600 && !box; ++i) {
        box = FindWindowW(nullptr, argv[1]);
        if (!box) {
            Sleep(100);
        }
    }
    if (!box) {
        return 1;
    }
    Sleep(300);  // its controls are made with it; let it finish painting
    std::vector<std::string> texts;
    EnumChildWindows(
        box,
        [](HWND child, LPARAM data) -> BOOL {
            wchar_t text[4096];
            GetWindowTextW(child, text, 4096);
            if (text[0]) {
                reinterpret_cast<std::vector<std::string>*>(data)->push_back(narrow(text));
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&texts));
    const nlohmann::json seen = {{"title", narrow(argv[1])}, {"texts", texts}};
    std::printf("%s\n", seen.dump().c_str());
    std::fflush(stdout);
    // Return, as a person dismisses the box.
    PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    return 0;
}
