#include "catalog/cleanup_names.h"

#include <stdexcept>

namespace catalog {

bool is_valid_cleanup_name(const Json& name) {
    if (!name.is_string()) {
        return false;
    }
    // The length 2 given below keeps the NUL in the set of refused characters; without it the set
    // would end after the colon.
    const auto& text = name.get_ref<const std::string&>();
    // A NUL would end the path early and name some other item than the text does.
    if (text.empty() || text.find_first_of(std::string(":\0", 2)) != std::string::npos ||
        text.front() == '/' || text.front() == '\\') {
        return false;
    }
    size_t start = 0;
    // start equals the size when the text ends in a separator; that last empty piece passes, since
    // splitting drops it. "a/../b" fails at its second piece, while "a/.b" passes.
    while (start <= text.size()) {
        size_t end = text.find_first_of("/\\", start);
        if (end == std::string::npos) {
            end = text.size();
        }
        std::string_view piece(text.data() + start, end - start);
        if (!piece.empty() && piece.find_first_not_of(". ") == std::string_view::npos) {
            return false;
        }
        start = end + 1;
    }
    return true;
}

std::vector<std::string> cleanup_name_components(const std::string& name) {
    std::vector<std::string> components;
    size_t start = 0;
    while (start < name.size()) {
        size_t end = name.find_first_of("/\\", start);
        if (end == std::string::npos) {
            end = name.size();
        }
        if (end > start) {
            components.push_back(name.substr(start, end - start));
        }
        start = end + 1;
    }
    return components;
}

std::filesystem::path join_cleanup_name(const std::filesystem::path& folder,
                                        const std::string& name) {
    std::filesystem::path result = folder;
    for (const std::string& component : cleanup_name_components(name)) {
        result /= component;
    }
    return result;
}

std::string display_text(const Json& value) {
    if (value.is_string()) {
        return value.get<std::string>();
    }
    // With replace, bytes that are not UTF-8 become a substitute character; the default handler
    // would throw.
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace catalog
