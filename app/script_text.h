#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace bridge {

// The script text of a call into the page: name("arg", "arg"), every argument a JSON string
// literal in pure ASCII. Throws nlohmann::json::type_error when an argument is not valid UTF-8.
// Any thread.
std::string script_call(std::string_view function, std::span<const std::string> arguments);

struct ScriptCall {
    std::string function;
    std::vector<std::string> arguments;
};

// Reads a script text formed by script_call back into its parts; nothing for any other text.
std::optional<ScriptCall> parse_script_call(std::string_view script);

}  // namespace bridge
