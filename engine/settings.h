#pragma once

#include <filesystem>
#include <string>

#include "engine/log.h"
#include "http/http_client.h"
#include "locations/locations.h"

namespace engine {

// What the engine needs from start-up: the folders, the download base and how to download.
struct Settings {
    locations::Locations where;
    std::string tools_base_url;  // ends in "/"
    http::Options download_http;
    // Where temporary folders are made; empty means the system's temporary-files location.
    std::filesystem::path temp_root;
};

}  // namespace engine
