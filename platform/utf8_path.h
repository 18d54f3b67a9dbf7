#pragma once

#include <filesystem>
#include <string>
#include <string_view>

// Paths are UTF-8 text inside the program. A path is never made from a narrow string directly:
// on Windows that reads the text in the ANSI code page, and a name with an accent, a CJK
// character or an emoji comes out garbled. Any thread.
namespace platform {

// The path that the UTF-8 text names.
inline std::filesystem::path path_of(std::string_view utf8) {
    return std::filesystem::path(
        std::u8string(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

// The UTF-8 text of a path (the last component alone: utf8_of(path.filename())).
inline std::string utf8_of(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(reinterpret_cast<const char*>(text.data()), text.size());
}

}  // namespace platform
