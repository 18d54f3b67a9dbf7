/*
 * Splits a script call into its function name and arguments by reading the text between the outer
 * parentheses as a JSON array.
 */
#include "tests/support/script_decoder.h"

#include <nlohmann/json.hpp>

namespace testing_support {

std::optional<ScriptCall> parse_script_call(std::string_view script) {
    const size_t open = script.find('(');
    if (open == std::string_view::npos || !script.ends_with(')')) {
        return std::nullopt;
    }
    // For f("a",1) this parses ["a",1], and f() gives an empty array. The final false makes bad
    // JSON a discarded value instead of an exception.
    auto arguments = nlohmann::json::parse(
        "[" + std::string(script.substr(open + 1, script.size() - open - 2)) + "]", nullptr, false);
    if (arguments.is_discarded()) {
        return std::nullopt;
    }
    ScriptCall call{std::string(script.substr(0, open)), {}};
    for (const auto& argument : arguments) {
        // A text as it stands; anything else (the progress object) as its JSON text.
        call.arguments.push_back(argument.is_string() ? argument.get<std::string>()
                                                      : argument.dump());
    }
    return call;
}

}  // namespace testing_support
