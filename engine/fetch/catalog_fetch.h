#pragma once

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "catalog/catalog.h"
#include "engine/config/server_settings.h"
#include "http/http_client.h"

namespace engine {

// Fetches the catalog of the server and hands it to held, which tests and holds it; writes
// exactly one diagnostic line to diagnostics. With the maker's root in the settings, the
// repository's signed metadata is brought up to date first (kept in data_dir's signed metadata
// between runs) and the catalog is handed on only when it is the file the maker signed; held
// then keeps what was signed for the other files, or why the repository was refused. Returns
// true when a document was accepted. When the server refused it, held keeps the HTTP status.
// With data_dir, the ids of an accepted catalog are kept there (known_tool_ids) for the shell's
// completion. Any thread; held is not yet read by another.
bool load_tools_list(catalog::Catalog& held, const ServerSettings& server,
                     std::ostream& diagnostics, const std::filesystem::path& data_dir = {});

// The text ids of the last catalog accepted with a data folder; none when there was none. Never
// throws. Any thread.
std::vector<std::string> known_tool_ids(const std::filesystem::path& data_dir);

}  // namespace engine
