/*
 * Recognises a SketchUp program path by its ending alone, and gathers the supported years found
 * among many paths. A result of 0 means no match and is dropped before the supported list is
 * searched.
 */
#include "platform/sketchup_year.h"

#include <algorithm>
#include <cctype>
#include <set>

#include "platform/sketchup_processes.h"

namespace platform {

int sketchup_year_of(const std::string& argument) {
    std::string lower = argument;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const std::string exe = "sketchup.exe";
    // The 15 is one separator, the folder's 13 characters and at least one before them, so the
    // subtractions below cannot wrap round.
    if (!lower.ends_with(exe) || lower.size() < exe.size() + 15) {
        return 0;
    }
    // "sketchup 2024" and one separator before the file name.
    const size_t separator = lower.size() - exe.size() - 1;
    if (lower[separator] != '\\' && lower[separator] != '/') {
        return 0;
    }
    // For "c:\sketchup 2024\sketchup.exe", 29 characters long, separator is 16 and this takes 13
    // characters from 3: "sketchup 2024".
    const std::string folder = lower.substr(separator - 13, 13);
    if (!folder.starts_with("sketchup ") ||
        !std::all_of(folder.begin() + 9, folder.end(),
                     [](unsigned char c) { return std::isdigit(c); })) {
        return 0;
    }
    return std::stoi(folder.substr(9));
}

std::vector<int> sketchup_versions_of(const std::vector<std::string>& programs,
                                      const std::vector<int>& supported) {
    // The set gives both the ascending order and the single mention of a year that several
    // processes share.
    std::set<int> years;
    for (const std::string& program : programs) {
        const int year = sketchup_year_of(program);
        if (year && std::find(supported.begin(), supported.end(), year) != supported.end()) {
            years.insert(year);
        }
    }
    return {years.begin(), years.end()};
}

}  // namespace platform
