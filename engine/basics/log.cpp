/*
 * Turns kinds of log line and lists of years into the text that they are shown with.
 */
#include "engine/basics/log.h"

namespace engine {

std::string_view log_type_text(LogType type) {
    switch (type) {
        case LogType::success:
            return "success";
        case LogType::error:
            return "error";
        case LogType::info:
            break;
    }
    // Info comes here through its break.
    return "info";
}

std::string years_text(const std::vector<int>& years) {
    std::string text;
    for (size_t i = 0; i < years.size(); ++i) {
        text += (i ? ", " : "") + std::to_string(years[i]);
    }
    return text;
}

}  // namespace engine
