/*
 * Gathers the command-line arguments of the running processes from /proc into one flat list, with
 * no mark of where one process ends and the next begins. An error while listing ends the walk and
 * keeps what was found.
 */
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/sketchup_processes.h"

namespace platform {

std::vector<std::string> running_programs() {
    std::vector<std::string> arguments;
    std::error_code error;
    for (std::filesystem::directory_iterator it("/proc", error), end; !error && it != end;
         it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.empty() || !std::all_of(name.begin(), name.end(),
                                         [](unsigned char c) { return std::isdigit(c); })) {
            continue;
        }
        // A process may be gone by now; its text is then empty and adds nothing.
        std::ifstream cmdline(it->path() / "cmdline", std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(cmdline)), {});
        size_t start = 0;
        while (start < text.size()) {
            // A zero byte ends each argument: "a\0b\0" gives "a" and "b".
            size_t stop = text.find('\0', start);
            if (stop == std::string::npos) {
                stop = text.size();
            }
            arguments.push_back(text.substr(start, stop - start));
            start = stop + 1;
        }
    }
    return arguments;
}

}  // namespace platform
