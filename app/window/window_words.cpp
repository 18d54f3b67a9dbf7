#include "app/window/window_words.h"

#include <array>
#include <map>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/window/message_files.h"

namespace bridge {

namespace {

// The key of each text in the page's message files, in the order of WindowText.
constexpr std::array<std::string_view, 12> keys = {
    "window.startupTitle",          "window.webKitMissing",
    "window.webView2Missing",       "window.pageMissing",
    "window.stillRunning",          "window.cancelAndClose",
    "window.keepWorking",           "window.close",
    "window.finished.installation", "window.finished.removal",
    "window.finished.rollback",     "window.finished.repair"};

// The window's texts of one message file: its table is the JSON between the call's parentheses.
std::map<std::string, std::string> window_texts(std::string_view file) {
    std::map<std::string, std::string> texts;
    const size_t call = file.find("kelvoraMessages(");
    const size_t open = call == std::string_view::npos ? call : file.find('{', call);
    const size_t close = file.rfind('}');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open) {
        return texts;
    }
    const auto table =
        nlohmann::json::parse(file.substr(open, close - open + 1), nullptr, false, true);
    if (!table.is_object()) {
        return texts;
    }
    for (std::string_view key : keys) {
        const auto found = table.find(key);
        if (found != table.end() && found->is_string()) {
            texts.emplace(key, found->get<std::string>());
        }
    }
    return texts;
}

// The texts of each language, read once.
const std::map<std::string, std::map<std::string, std::string>>& languages() {
    static const auto read = [] {
        std::map<std::string, std::map<std::string, std::string>> all;
        for (const MessageFile& file : message_files()) {
            all.emplace(file.language, window_texts(file.text));
        }
        return all;
    }();
    return read;
}

}  // namespace

std::string window_text(const std::string& language, WindowText text,
                        const std::vector<std::pair<std::string, std::string>>& values) {
    const std::string key(keys.at(static_cast<size_t>(text)));
    std::string said;
    for (const std::string& tag : {language, std::string("en")}) {
        const auto found = languages().find(tag);
        if (found != languages().end()) {
            if (const auto entry = found->second.find(key); entry != found->second.end()) {
                said = entry->second;
                break;
            }
        }
    }
    for (const auto& [name, value] : values) {
        const std::string placeholder = "{" + name + "}";
        if (const size_t at = said.find(placeholder); at != std::string::npos) {
            said.replace(at, placeholder.size(), value);
        }
    }
    return said;
}

}  // namespace bridge
