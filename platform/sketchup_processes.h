#pragma once

#include <vector>

namespace platform {

// The SketchUp versions (by year) that are running now: the processes whose program is a
// SketchUp.exe in a "SketchUp YEAR" folder (on Linux, as Wine starts it, named in the command
// line). Only the years of `supported` count; each is given once, ascending. Any thread.
std::vector<int> running_sketchup_versions(const std::vector<int>& supported);

}  // namespace platform
