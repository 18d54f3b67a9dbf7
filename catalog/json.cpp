/*
 * Parses JSON under a callback that checks each value's nesting depth while the document is being
 * built.
 */
#include "catalog/json.h"

#include <stdexcept>
#include <string>

namespace catalog {

Json parse_bounded(std::string_view text, int max_depth, Deeper deeper) {
    return Json::parse(text, [max_depth, deeper](int depth, Json::parse_event_t, Json&) {
        if (depth <= max_depth) {
            return true;
        }
        if (deeper == Deeper::leave_out) {
            // False makes the parser discard this value and carry on.
            return false;
        }
        throw std::runtime_error("the document is nested deeper than " + std::to_string(max_depth) +
                                 " levels");
    });
}

}  // namespace catalog
