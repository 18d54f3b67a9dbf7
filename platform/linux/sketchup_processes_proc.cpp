/*
 * Finds the supported versions that are running by scanning the command line of the processes
 * under /proc, and returns their years in ascending order without duplicates. A process that ends
 * meanwhile or cannot be read adds nothing, and a failure to list the folder ends the scan with
 * the years found so far.
 */
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "platform/sketchup_processes.h"
#include "platform/sketchup_year.h"

namespace platform {

std::vector<int> running_sketchup_versions(const std::vector<int>& supported) {
    const std::filesystem::path proc_root = "/proc";
    std::set<int> years;
    std::error_code error;
    for (std::filesystem::directory_iterator it(proc_root, error), end; !error && it != end;
         it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.empty() || !std::all_of(name.begin(), name.end(),
                                         [](unsigned char c) { return std::isdigit(c); })) {
            continue;
        }
        std::ifstream cmdline(it->path() / "cmdline", std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(cmdline)), {});
        size_t start = 0;
        // NUL bytes separate the arguments, and each is tested by itself: "a\0b\0" gives "a", then
        // "b", and start stops at 4, the size.
        while (start < text.size()) {
            size_t end = text.find('\0', start);
            if (end == std::string::npos) {
                end = text.size();
            }
            const int year = sketchup_year_of(text.substr(start, end - start));
            if (year && std::find(supported.begin(), supported.end(), year) != supported.end()) {
                years.insert(year);
            }
            start = end + 1;
        }
    }
    return {years.begin(), years.end()};
}

}  // namespace platform
