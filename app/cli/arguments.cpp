#include "app/cli/arguments.h"

#include <algorithm>

#include "app/cli/usage.h"
#include "app/shared/batch_call.h"
#include "locations/locations.h"

namespace cli {

std::optional<int> read_options(const std::vector<std::string>& args,
                                const std::vector<std::string_view>& options, bool json_is_summary,
                                Invocation& invocation) {
    for (size_t i = 1; i < args.size(); ++i) {
        // "--years 2024" and "--years=2024" alike.
        std::string option = args[i];
        std::optional<std::string> value;
        if (const size_t equals = option.find('=');
            option.starts_with("--") && equals != 2 && equals != std::string::npos) {
            value = option.substr(equals + 1);
            option.erase(equals);
        }
        if (!option.starts_with("-")) {
            return usage_error("'" + invocation.command + "' takes no argument '" + option +
                               "'; its options are " + joined_words(options));
        }
        if (std::ranges::find(options, option) == options.end()) {
            return usage_error(unknown_option(option, options, invocation.command));
        }
        if (option == "--years" || option == "--tools") {
            if (!value && i + 1 < args.size()) {
                value = args[++i];
            }
            if (!value) {
                return usage_error(option + " needs a value");
            }
            if (option == "--years" && *value == "installed") {
                invocation.years_installed = true;
                invocation.years = catalog::Json::array();
                continue;
            }
            auto list = list_argument(*value);
            if (!list) {
                return usage_error(option + " takes a JSON array or a comma-separated list");
            }
            (option == "--years" ? invocation.years : invocation.ids) = std::move(list);
            continue;
        }
        if (value) {
            return usage_error(option + " takes no value");
        }
        if (option == "--json") {
            invocation.json = true;
            invocation.output.summary = json_is_summary;
        } else if (option == "--jsonl") {
            invocation.output.jsonl = true;
        } else if (option == "--quiet") {
            invocation.output.quiet = true;
        } else if (option == "--check") {
            invocation.output.check = true;
            invocation.output.dry_run = true;
        } else {
            invocation.output.dry_run = true;
        }
    }
    if (invocation.output.summary && invocation.output.jsonl) {
        return usage_error("--json and --jsonl cannot be used together");
    }
    return std::nullopt;
}

std::optional<catalog::Json> list_argument(const std::string& text) {
    if (text.starts_with("[")) {
        // With exceptions turned off, malformed JSON comes back as a discarded value.
        auto list = catalog::Json::parse(text, nullptr, false);
        if (list.is_discarded() || !list.is_array()) {
            return std::nullopt;
        }
        return list;
    }
    auto list = catalog::Json::array();
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(',', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        std::string item = text.substr(start, end - start);
        // For an item of blanks alone both searches find nothing: the first erase clears it, and
        // in the second npos + 1 wraps to 0. " 2024, ,2025" thus gives "2024" and "2025", and an
        // empty text gives an empty list.
        item.erase(0, item.find_first_not_of(" \t"));
        item.erase(item.find_last_not_of(" \t") + 1);
        if (!item.empty()) {
            list.push_back(item);
        }
        start = end + 1;
    }
    return list;
}

std::optional<std::string> unsupported_year(const catalog::Json& years) {
    const auto& supported = locations::supported_versions();
    for (const catalog::Json& item : years) {
        // filter_years drops what is no year without saying which, so each item is passed alone:
        // an empty result points to that item.
        const std::vector<int> year = bridge::filter_years(catalog::Json::array({item}));
        if (year.empty() ||
            std::find(supported.begin(), supported.end(), year.front()) == supported.end()) {
            // dump would put quotes around a text, so a text is returned directly; a number such
            // as 1999 is dumped as 1999.
            return item.is_string() ? item.get<std::string>() : item.dump();
        }
    }
    return std::nullopt;
}

}  // namespace cli
