/*
 * Turns the two JSON values of a page's batch call into an engine request and runs it. Unfit years
 * are dropped silently and ids pass on unchecked, so only a value that is not a list refuses the
 * call. That refusal travels as text in the variant and ends as a batch that failed at once.
 */
#include "app/shared/batch_call.h"

#include <climits>
#include <cstdint>
#include <stdexcept>

#include "locations/digits.h"

namespace bridge {

namespace {

using catalog::Json;

std::string not_a_list(const char* what, const Json& value) {
    // The replace handler substitutes invalid UTF-8; the default strict one would throw while the
    // message is being built.
    return std::string("the ") + what +
           " sent are not a list: " + value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

std::vector<int> filter_years(const Json& years) {
    if (!years.is_array()) {
        throw std::runtime_error(not_a_list("SketchUp versions", years));
    }
    std::vector<int> kept;
    for (const Json& element : years) {
        // Floats fail this test even when whole, so 2024 is kept and 2024.0 is dropped.
        if (element.is_number_integer()) {
            // A whole number stays a number; a negative one, or one that does not fit an int,
            // is no year.
            const bool fits = element.is_number_unsigned() ? element.get<uint64_t>() <= INT_MAX
                                                           : element.get<int64_t>() >= 0 &&
                                                                 element.get<int64_t>() <= INT_MAX;
            if (fits) {
                kept.push_back(element.get<int>());
            }
        } else if (element.is_string()) {
            if (auto year =
                    locations::decimal_digits_value(element.get_ref<const std::string&>())) {
                kept.push_back(*year);
            }
        }
    }
    return kept;
}

std::variant<engine::BatchRequest, std::string> batch_request(const Json& years, const Json& ids) {
    // Tested before filter_years, which would throw on the same value. When both arguments are
    // wrong, only the years are named.
    if (!years.is_array()) {
        return not_a_list("SketchUp versions", years);
    }
    if (!ids.is_array()) {
        return not_a_list("tool ids", ids);
    }
    engine::BatchRequest request{.years = filter_years(years), .tools = {}};
    for (const Json& id : ids) {
        // No type check or removal of repeats: ids go on in the order sent.
        request.tools.emplace_back(id);
    }
    return request;
}

engine::BatchOutcome run_batch_call(engine::BatchKind kind, const Json& years, const Json& ids,
                                    const catalog::Catalog& catalog,
                                    const engine::Settings& settings,
                                    const engine::BatchHost& host) {
    const auto request = batch_request(years, ids);
    // A null pointer here means the variant holds a request, so std::get below cannot throw.
    if (const auto* why = std::get_if<std::string>(&request)) {
        return engine::fail_batch_at_once(kind, *why, settings, host);
    }
    return engine::run_batch_of(kind, std::get<engine::BatchRequest>(request), catalog, settings,
                                host);
}

}  // namespace bridge
