/*
 * Builds the text of script calls from a function name and arguments dumped as JSON, which quotes
 * and escapes them. The name goes in as it stands, unescaped.
 */
#include "app/shared/script_text.h"

#include <nlohmann/json.hpp>

namespace bridge {

std::string script_call(std::string_view function, std::span<const std::string> arguments) {
    std::string script(function);
    script += '(';
    for (size_t i = 0; i < arguments.size(); ++i) {
        if (i > 0) {
            script += ", ";
        }
        // ensure_ascii: lower-case \u escapes, U+007F escaped, surrogate pairs above U+FFFF.
        script += nlohmann::json(arguments[i]).dump(-1, ' ', true);
    }
    script += ')';
    return script;
}

std::string script_call(std::string_view function, std::span<const std::string> arguments,
                        const nlohmann::json& last) {
    std::string script = script_call(function, arguments);
    // Reopens the list by dropping its closing parenthesis: f("a") becomes f("a", 1), and f()
    // becomes f(1) without a comma.
    script.pop_back();
    script += arguments.empty() ? "" : ", ";
    script += last.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
    script += ')';
    return script;
}

// The default error handler is strict: invalid UTF-8 throws type_error here.
std::string script_call_value(std::string_view function, const nlohmann::json& argument) {
    return std::string(function) + '(' + argument.dump(-1, ' ', true) + ')';
}

}  // namespace bridge
