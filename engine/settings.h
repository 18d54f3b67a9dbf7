#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include "engine/log.h"
#include "engine/zip_extract.h"
#include "http/http_client.h"
#include "locations/locations.h"

namespace engine {

// Called with the step's name before each step that changes what a folder holds ("journal",
// "rename", "done", "trash"). It may throw FileError to make that step fail, as the tests do to
// try every failure in turn, or end the process there, as the crash tests do. Empty in the
// program.
using StepHook = std::function<void(const char* step)>;

// What the engine needs from start-up: the folders, the download base and how to download.
struct Settings {
    locations::Locations where;
    std::string tools_base_url;  // ends in "/"
    http::Options download_http;
    // Where temporary folders are made; empty means the system's temporary-files location.
    std::filesystem::path temp_root;
    // What an archive may unpack to.
    ArchiveLimits archive_limits{};
    // How long a batch waits for another batch of the same user to end before it gives up.
    std::chrono::milliseconds lock_wait{std::chrono::minutes(10)};
    StepHook step_hook{};
};

}  // namespace engine
