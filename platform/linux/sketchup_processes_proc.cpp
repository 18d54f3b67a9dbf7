#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "platform/sketchup_processes.h"

namespace platform {

namespace {

// The year of ".../SketchUp 2024/SketchUp.exe" (either separator, any letter case of the file
// name), or 0.
int year_of(std::string argument) {
    std::string lower = argument;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const std::string exe = "sketchup.exe";
    if (!lower.ends_with(exe) || lower.size() < exe.size() + 15) {
        return 0;
    }
    // "sketchup 2024" and one separator before the file name.
    const size_t separator = lower.size() - exe.size() - 1;
    if (lower[separator] != '\\' && lower[separator] != '/') {
        return 0;
    }
    const std::string folder = lower.substr(separator - 13, 13);
    if (!folder.starts_with("sketchup ") ||
        !std::all_of(folder.begin() + 9, folder.end(),
                     [](unsigned char c) { return std::isdigit(c); })) {
        return 0;
    }
    return std::stoi(folder.substr(9));
}

}  // namespace

std::vector<int> running_sketchup_versions(const std::vector<int>& supported,
                                           const std::filesystem::path& proc_root) {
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
        while (start < text.size()) {
            size_t end = text.find('\0', start);
            if (end == std::string::npos) {
                end = text.size();
            }
            const int year = year_of(text.substr(start, end - start));
            if (year && std::find(supported.begin(), supported.end(), year) != supported.end()) {
                years.insert(year);
            }
            start = end + 1;
        }
    }
    return {years.begin(), years.end()};
}

}  // namespace platform
