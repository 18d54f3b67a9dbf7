#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

// The three kinds of log line the page knows. A line's kind is one of these, never free text, so
// a misspelt kind cannot reach the page as a silent "info".
enum class LogType { info, success, error };

// "info", "success" or "error": the text the page receives.
std::string_view log_type_text(LogType type);

// Years as the lines name them: "2024, 2025".
std::string years_text(const std::vector<int>& years);

}  // namespace engine
