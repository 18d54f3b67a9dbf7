#pragma once

#include <string>
#include <string_view>

// UTF-8, the program's text, and UTF-16, the text of the Windows API. Any thread.
namespace platform {

std::wstring wide_from_utf8(std::string_view utf8);
std::string utf8_from_wide(std::wstring_view wide);

}  // namespace platform
