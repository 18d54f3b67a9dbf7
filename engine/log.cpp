/*
 * Turns a log type into the word written in log lines, with "info" as the fallback.
 */
#include "engine/log.h"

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
    return "info";
}

}  // namespace engine
