/*
 * Chooses the page language from the user's wanted tags. These come from the system or, when it
 * names none, from the locale variables; the first tag that maps to a page language wins, with
 * English as the last resort. A kept choice goes before them all if it is a page language.
 */
#include "app/shared/language.h"

#include <algorithm>
#include <cctype>
#include <optional>

#include "platform/system.h"

namespace bridge {

namespace {

// "de_DE.UTF-8@euro" → "de-DE": the locale's language and country, as a tag.
std::string tag_of_locale(std::string locale) {
    // With neither mark present, find_first_of gives npos and the whole text stays.
    locale = locale.substr(0, locale.find_first_of(".@"));
    std::ranges::replace(locale, '_', '-');
    return locale;
}

std::string lower(std::string_view text) {
    std::string lowered(text);
    for (char& c : lowered) {
        // The cast matters: std::tolower is undefined for negative char values, which bytes above
        // 127 can be.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return lowered;
}

}  // namespace

const std::vector<std::string>& page_languages() {
    static const std::vector<std::string> languages = {"en",    "de", "fr", "es",     "it",
                                                       "pt-BR", "ja", "ko", "zh-Hans"};
    return languages;
}

// LANGUAGE entries come before the locale: LANGUAGE=fr:de_AT with LANG=it_IT.UTF-8 gives fr,
// de-AT, it-IT.
std::vector<std::string> languages_from_environment(const locations::Environment& env) {
    std::vector<std::string> wanted;
    auto add = [&](const std::string& locale) {
        const std::string tag = tag_of_locale(locale);
        if (!tag.empty() && tag != "C" && tag != "POSIX") {
            wanted.push_back(tag);
        }
    };
    try {
        // The locale in force, as gettext finds it; under "C" it ignores LANGUAGE too.
        std::optional<std::string> locale;
        for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
            if (auto value = env(name); value && !value->empty()) {
                locale = value;
                break;
            }
        }
        // Compared after trimming, so C.UTF-8 counts as C.
        if (locale && (tag_of_locale(*locale) == "C" || tag_of_locale(*locale) == "POSIX")) {
            return {};
        }
        if (const auto list = env("LANGUAGE"); list && !list->empty()) {
            size_t from = 0;
            while (from <= list->size()) {
                // The last entry has no colon, so npos is clipped to the size and from ends one
                // past it. Unclipped, npos + 1 would wrap to 0 and the loop would never end.
                const size_t colon = std::min(list->find(':', from), list->size());
                add(list->substr(from, colon - from));
                from = colon + 1;
            }
        }
        if (locale) {
            add(*locale);
        }
    } catch (...) {
        // Entries gathered before the exception are still used.
        return wanted;
    }
    return wanted;
}

std::string page_language_of(std::string_view tag) {
    const std::string lowered = lower(tag);
    const std::string language = lowered.substr(0, lowered.find('-'));
    if (language == "pt") {
        return "pt-BR";
    }
    if (language == "zh") {
        // zh_CN.UTF-8 arrives as zh-CN and matches; zh-TW gives an empty result, so
        // choose_language tries the next tag.
        const bool simplified = lowered == "zh" || lowered.starts_with("zh-hans") ||
                                lowered == "zh-cn" || lowered == "zh-sg";
        return simplified ? "zh-Hans" : "";
    }
    // Only the part before the hyphen is compared, so de-AT finds de. The entries with capitals
    // cannot match lowered text, hence the branches above.
    for (const std::string& known : page_languages()) {
        if (known == language) {
            return known;
        }
    }
    return "";
}

std::vector<std::string> user_languages(const locations::Environment& env) {
    std::vector<std::string> wanted = platform::preferred_ui_languages();
    return wanted.empty() ? languages_from_environment(env) : wanted;
}

bool is_page_language(std::string_view language) {
    return std::ranges::find(page_languages(), language) != page_languages().end();
}

std::string choose_language(const std::vector<std::string>& wanted) {
    for (const std::string& tag : wanted) {
        if (std::string language = page_language_of(tag); !language.empty()) {
            return language;
        }
    }
    return "en";
}

std::string window_language(const std::vector<std::string>& wanted, const std::string& kept) {
    // The kept value must match exactly, case included: de is accepted, de-DE is not.
    return is_page_language(kept) ? kept : choose_language(wanted);
}

}  // namespace bridge
