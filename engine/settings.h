#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "http/http_client.h"
#include "locations/locations.h"

namespace engine {

// The log sink: a message text and a log type ("info", "success" or "error"). Engine operations
// report every step through it; in the program it is the bridge's send_log.
using LogFunc = std::function<void(const std::string& message, const std::string& type)>;

// What the engine needs from start-up: the folders, the download base and how to download.
struct Settings {
    locations::Locations where;
    std::string tools_base_url;  // ends in "/"
    http::Options download_http;
    // Where temporary folders are made; empty means the system's temporary-files location.
    std::filesystem::path temp_root;
};

}  // namespace engine
