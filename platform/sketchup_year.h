#pragma once

#include <string>

namespace platform {

// The year of a program path ".../SketchUp 2024/SketchUp.exe" (either separator, any letter
// case of the file name), or 0 for any other path. Any thread.
int sketchup_year_of(const std::string& path);

}  // namespace platform
