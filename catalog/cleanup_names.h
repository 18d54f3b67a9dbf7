#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "catalog/json.h"

namespace catalog {

// The rule every "plugins" and "data_docs" name must meet before it is used as a path: a non-empty
// relative text with no drive, no root and no component made only of dots and spaces.
bool is_valid_cleanup_name(const Json& name);

// The components of a cleanup name; empty pieces (doubled or trailing separators) are dropped.
// Names are written for Windows, so a backslash separates components too.
std::vector<std::string> cleanup_name_components(const std::string& name);

// A valid cleanup name taken inside folder, component by component.
std::filesystem::path join_cleanup_name(const std::filesystem::path& folder,
                                        const std::string& name);

// How a name is shown in a log line: a text as it stands, anything else as its JSON text.
std::string display_text(const Json& value);

}  // namespace catalog
