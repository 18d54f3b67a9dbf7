#include "app/window/window_words.h"

#include <algorithm>
#include <array>
#include <map>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/window/message_files.h"

namespace bridge {

namespace {

// The key of each text in the page's message files, in the order of WindowText.
constexpr std::array<std::string_view, 8> keys = {
    "window.startupTitle", "window.webKitMissing",  "window.webView2Missing", "window.pageMissing",
    "window.stillRunning", "window.cancelAndClose", "window.keepWorking",     "window.close"};
// The question after a batch, by its kind's name.
constexpr std::string_view finished_prefix = "window.finished.";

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
    for (const auto& [key, value] : table.items()) {
        const bool window_key =
            key.starts_with(finished_prefix) || std::ranges::find(keys, key) != keys.end();
        if (window_key && value.is_string()) {
            texts.emplace(key, value.get<std::string>());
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

// The text of a key in that language, else in English, its placeholders filled.
std::string text_of(const std::string& language, const std::string& key,
                    const std::vector<std::pair<std::string, std::string>>& values) {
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

}  // namespace

std::string window_text(const std::string& language, WindowText text,
                        const std::vector<std::pair<std::string, std::string>>& values) {
    return text_of(language, std::string(keys.at(static_cast<size_t>(text))), values);
}

std::string finished_text(const std::string& language, engine::BatchKind kind) {
    return text_of(language,
                   std::string(finished_prefix) + std::string(engine::kind_row(kind).name), {});
}

}  // namespace bridge
