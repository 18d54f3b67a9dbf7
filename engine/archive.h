#pragma once

#include <filesystem>
#include <string>

#include "engine/settings.h"
#include "http/http_client.h"

// Fetching an archive from the download base and unpacking it. Any thread.
namespace engine {

// Sends the GET for TOOLS_BASE_URL + file_name and returns once the final status and headers
// have passed the status test. Throws http::StatusError or http::Error; the body is not read.
http::Response _request_archive(const std::string& file_name, const Settings& settings);

// Reads the whole body into memory and unpacks it into folder, within the settings' limits,
// telling the batch of the download's progress. Throws http::Error for a transfer failure
// (Cancelled when the batch is cancelled), ExtractError or FileError otherwise.
void _extract_archive(http::Response& response, const std::filesystem::path& folder,
                      const Settings& settings);

// Both steps for the shared data package, with its own lines; true on success. Never throws.
bool _download_and_extract_data_zip(const std::string& zip_file_name,
                                    const std::filesystem::path& extraction_root,
                                    const LogFunc& log_func, const Settings& settings);

}  // namespace engine
