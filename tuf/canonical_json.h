#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace tuf {

// Metadata as parsed: objects keep their members sorted by name, as canonical JSON writes them.
using Json = nlohmann::json;

// The canonical form that signatures are made over (OLPC's canonical JSON, as TUF's reference
// implementations write it): members sorted by name, no white space, only '"' and '\' escaped in
// strings, integers only. Throws std::invalid_argument for a number with a fraction. Any thread.
std::string canonical_json(const Json& value);

}  // namespace tuf
