#pragma once

#include <string>
#include <vector>

namespace platform {

// What names each running process's program: on Windows its program's path; on Linux every
// argument of its command line, since Wine names the Windows program in it. Any thread.
std::vector<std::string> running_programs();

// The SketchUp versions (by year) among those programs: each that is a SketchUp.exe in a
// "SketchUp YEAR" folder. Only the years of `supported` count; each is given once, ascending.
// Any thread.
std::vector<int> sketchup_versions_of(const std::vector<std::string>& programs,
                                      const std::vector<int>& supported);

// The SketchUp versions that are running now. Any thread.
inline std::vector<int> running_sketchup_versions(const std::vector<int>& supported) {
    return sketchup_versions_of(running_programs(), supported);
}

}  // namespace platform
