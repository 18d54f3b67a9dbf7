#pragma once

#include <ostream>
#include <string>

#include "catalog/catalog.h"
#include "http/http_client.h"

namespace engine {

// Fetches the catalog at tools_list_url and hands it to held, which tests and holds it; writes
// exactly one diagnostic line to diagnostics. Returns true when a document was accepted. When the
// server refused it, held keeps the HTTP status. Any thread; held is not yet read by another.
bool load_tools_list(catalog::Catalog& held, const std::string& tools_list_url,
                     const http::Options& options, std::ostream& diagnostics);

}  // namespace engine
