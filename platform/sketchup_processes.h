#pragma once

#include <filesystem>
#include <vector>

namespace platform {

// The SketchUp versions (by year) that are running now: on Linux, the processes whose command
// line names a SketchUp.exe in a "SketchUp YEAR" folder, as Wine starts it. Looks at proc_root
// (the system's /proc unless a test gives another). Only the years of `supported` count; each is
// given once, ascending. Any thread.
std::vector<int> running_sketchup_versions(const std::vector<int>& supported,
                                           const std::filesystem::path& proc_root = "/proc");

}  // namespace platform
