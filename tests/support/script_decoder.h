#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace testing_support {

struct ScriptCall {
    std::string function;
    std::vector<std::string> arguments;
};

// Reads a script text formed by bridge::script_call back into its parts; nothing for any other
// text. An argument that is not a text is given as its JSON text. The fake page and the fuzz
// target use it to check what the bridge sent.
std::optional<ScriptCall> parse_script_call(std::string_view script);

}  // namespace testing_support
