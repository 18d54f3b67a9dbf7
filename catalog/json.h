#pragma once

#include <nlohmann/json.hpp>

namespace catalog {

// Objects keep their members in document order, so the records given to the page keep theirs.
using Json = nlohmann::ordered_json;

}  // namespace catalog
