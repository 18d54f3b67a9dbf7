#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "locations/locations.h"

// The language the window speaks: one of those the page has message files for, chosen from the
// user's own list of languages, English when none of them is there.
namespace bridge {

// The languages the page speaks, as their tags: "en", "de", "fr", "es", "it", "pt-BR", "ja",
// "ko", "zh-Hans".
const std::vector<std::string>& page_languages();

// The user's languages, most wanted first, as tags ("de-DE"), from what Linux gives: LANGUAGE (a
// list, colon-separated), then the first of LC_ALL, LC_MESSAGES and LANG that is set, as gettext
// reads them; a locale of "C" or "POSIX" names no language, and then LANGUAGE counts for
// nothing either. Never throws. Any thread.
std::vector<std::string> languages_from_environment(const locations::Environment& env);

// The user's languages as the system gives them: its preferred UI languages (Windows), else the
// environment's (languages_from_environment). Never throws. Any thread.
std::vector<std::string> user_languages(const locations::Environment& env);

// The first of the wanted languages that the page speaks, else "en": by the language alone
// ("de-AT" is "de"), "pt" of any country being Brazilian Portuguese, and "zh" Simplified
// Chinese only where it is written so ("zh", "zh-Hans", "zh-CN", "zh-SG"; not "zh-TW",
// "zh-HK" or "zh-Hant"). Never throws. Any thread.
std::string choose_language(const std::vector<std::string>& wanted);

// The language the window speaks: the one the user chose in the page (kept), when the page has
// it, else the first of the wanted ones it has. Never throws. Any thread.
std::string window_language(const std::vector<std::string>& wanted, const std::string& kept);

// Whether the page speaks the language of that exact tag ("de", not "de-DE").
bool is_page_language(std::string_view language);

// The language a tag names, when the page speaks it ("de-DE" → "de"); "" otherwise.
std::string page_language_of(std::string_view tag);

}  // namespace bridge
