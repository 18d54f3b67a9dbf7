#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "http/http_client.h"
#include "kelvora/build_info.h"
#include "locations/locations.h"

namespace engine {

inline constexpr std::string_view TOOLS_PATH = KELVORA_TOOLS_PATH;
inline constexpr std::string_view TOOLS_LIST_FILE = "kelvora-tools-list.json";

class SettingsError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Where the catalog and the archives come from, and how they are fetched.
struct ServerSettings {
    std::string tools_list_url;  // TOOLS_LIST_URL
    std::string tools_base_url;  // TOOLS_BASE_URL, ending in "/"
    // The maker's signed metadata, below the download base.
    std::string metadata_url;  // ending in "/"
    // The program's own root of the maker's keys (trusted-root.json beside the program): the
    // anchor of every verification. None in a build without it, which verifies nothing.
    std::optional<std::string> trusted_root;
    // No catalog comes near 16 MiB, no tool near 2 GiB: a larger body is refused, not held.
    http::Options catalog_http{
        .ca_file = {}, .timeout = std::chrono::seconds(15), .max_body_bytes = uint64_t{16} << 20};
    http::Options download_http{
        .ca_file = {}, .timeout = std::chrono::seconds(60), .max_body_bytes = uint64_t{2} << 30};
};

// The origin the program was built with.
std::string built_in_origin();

// The metadata folder's name below the download base.
inline constexpr std::string_view METADATA_FOLDER = "metadata/";

// The URLs for a server origin such as "https://download.example".
ServerSettings server_settings(std::string_view origin, const std::string& ca_file = {});

// The maker's root shipped with the program: trusted-root.json in the folder of its shipped
// files. Nothing when there is none (a build that verifies nothing); throws SettingsError when
// there is one that cannot be read, which must never pass for none.
inline constexpr std::string_view TRUSTED_ROOT_FILE = "trusted-root.json";
std::optional<std::string> trusted_root_in(const std::filesystem::path& folder);

// KELVORA_TOOLS_SERVER (or the built-in origin) and SSL_CERT_FILE. Throws SettingsError when
// KELVORA_TOOLS_SERVER does not begin with "https://".
ServerSettings server_settings_from_environment(const locations::Environment& env);

}  // namespace engine
