/*
 * Downloads an archive in two steps, request then body, and unpacks it from memory. Both steps
 * turn the HTTP layer's cancel into the engine's own, so callers deal with one cancel type. The
 * data package function runs the two in order and turns an HTTP status or standard exception into
 * a log line and false.
 */
#include "engine/archive.h"

#include "engine/zip_extract.h"

namespace engine {

// The download edge: a cancelled transfer becomes the engine's cancel here.
http::Response _request_archive(const std::string& file_name, const Settings& settings) {
    try {
        // The name is appended as it stands with no separator added, so the base URL has to end
        // with its own.
        return http::request(settings.tools_base_url + file_name, settings.download_http);
    } catch (const http::Cancelled&) {
        throw Cancelled{};
    }
}

void _extract_archive(http::Response& response, const std::filesystem::path& folder,
                      const Settings& settings) {
    // Declared outside the try because the view given to extract_zip needs the body alive until
    // unpacking ends.
    http::Body body;
    try {
        body = response.read_body(settings.download_progress);
    } catch (const http::Cancelled&) {
        throw Cancelled{};
    }
    extract_zip(body.view(), folder, settings.archive_limits, 0, settings.cancel.get());
}

bool _download_and_extract_data_zip(const std::string& zip_file_name,
                                    const std::filesystem::path& extraction_root,
                                    const LogFunc& log_func, const Settings& settings) {
    log_func("\n\u27a1\ufe0f Downloading Data File: " + zip_file_name + "...", LogType::info);
    // The status handler comes first so that a refused request is logged with its number, such as
    // 404, before the general handler can take it.
    try {
        http::Response response = _request_archive(zip_file_name, settings);
        _extract_archive(response, extraction_root, settings);
    } catch (const http::StatusError& error) {
        log_func("\u274c DATA FILE DOWNLOAD ERROR " + zip_file_name + ": HTTP Error " +
                     std::to_string(error.status()),
                 LogType::error);
        return false;
    } catch (const std::exception& error) {
        // EXTRACTION stands for every failure that is not an HTTP status, network ones too.
        log_func("\u274c DATA FILE EXTRACTION ERROR " + zip_file_name + ": " + error.what(),
                 LogType::error);
        return false;
    }
    log_func("\u2705 Data File downloaded and extracted successfully.", LogType::success);
    return true;
}

}  // namespace engine
