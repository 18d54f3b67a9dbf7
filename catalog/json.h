#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

namespace catalog {

// Objects keep their members in document order, so the records given to the page keep theirs.
using Json = nlohmann::ordered_json;

// What a bounded parse does with a value nested deeper than it allows.
enum class Deeper {
    refuse,    // the whole text fails
    leave_out  // the value is dropped unbuilt, with its member or element
};

// Parses a document that this program or its server wrote. Copying, comparing and printing a
// value recurse once per level, so nothing deeper than max_depth levels is ever built. Throws
// Json::exception for text that is no JSON (numbers too large for any type, 1e400, among it) and,
// with Deeper::refuse, std::runtime_error ("the document is nested deeper than 64 levels").
Json parse_bounded(std::string_view text, int max_depth, Deeper deeper);

}  // namespace catalog
