#pragma once

#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace bridge {

// The page's own functions that the program calls: every line, the closing dialog, and what the
// batch is working on.
inline constexpr const char* ADD_LOG_ENTRY = "add_log_entry";
inline constexpr const char* RESET_GUI = "reset_gui_after_complete";
inline constexpr const char* UPDATE_PROGRESS = "update_progress";

// The script text of a call into the page: name("arg", "arg"), every argument a JSON string
// literal in pure ASCII. Throws nlohmann::json::type_error when an argument is not valid UTF-8.
// Any thread.
std::string script_call(std::string_view function, std::span<const std::string> arguments);

// The same with one more argument after them, any JSON value, written the same way but for text
// that is not valid UTF-8, which becomes U+FFFD.
std::string script_call(std::string_view function, std::span<const std::string> arguments,
                        const nlohmann::json& last);

// The same with one argument that is any JSON value, written the same way.
std::string script_call_value(std::string_view function, const nlohmann::json& argument);

}  // namespace bridge
