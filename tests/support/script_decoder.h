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

// The call as "function | arg | arg": the words the page shows, without the event that rides
// after them as an object (see events()).
inline std::string call_words(const ScriptCall& call) {
    std::string text = call.function;
    for (const std::string& argument : call.arguments) {
        if (argument.starts_with("{\"")) {
            continue;
        }
        text += " | " + argument;
    }
    return text;
}

}  // namespace testing_support
