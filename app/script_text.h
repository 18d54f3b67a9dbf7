#pragma once

#include <span>
#include <string>
#include <string_view>

namespace bridge {

// The script text of a call into the page: name("arg", "arg"), every argument a JSON string
// literal in pure ASCII. Throws nlohmann::json::type_error when an argument is not valid UTF-8.
// Any thread.
std::string script_call(std::string_view function, std::span<const std::string> arguments);

}  // namespace bridge
