/*
 * Builds the download URLs and HTTP options from a server origin, which is the built-in one unless
 * the environment names another. The signing root is read separately by trusted_root_in();
 * server_settings() leaves trusted_root empty.
 */
#include "engine/config/server_settings.h"

#include "engine/files/file_ops.h"

namespace engine {

std::string built_in_origin() {
    return KELVORA_SERVER_ORIGIN;
}

ServerSettings server_settings(std::string_view origin, const std::string& ca_file) {
    std::string base(origin);
    if (base.ends_with('/')) {
        base.pop_back();
    }
    ServerSettings settings;
    settings.tools_base_url = base + std::string(TOOLS_PATH);
    settings.tools_list_url = settings.tools_base_url + std::string(TOOLS_LIST_FILE);
    settings.metadata_url = settings.tools_base_url + std::string(METADATA_FOLDER);
    settings.catalog_http.ca_file = ca_file;
    settings.download_http.ca_file = ca_file;
    return settings;
}

std::optional<std::string> trusted_root_in(const std::filesystem::path& folder) {
    const std::filesystem::path path = folder / std::string(TRUSTED_ROOT_FILE);
    try {
        return read_own_file(path, size_t{512} << 10);
    } catch (const std::exception& error) {
        // Thrown on rather than returned as nothing, since nothing means a build that verifies no
        // files.
        throw SettingsError("The program's signing key file " + std::string(TRUSTED_ROOT_FILE) +
                            " cannot be read: " + error.what());
    }
}

ServerSettings server_settings_from_environment(const locations::Environment& env) {
    std::string origin = built_in_origin();
    if (auto value = env("KELVORA_TOOLS_SERVER")) {
        if (!value->starts_with("https://")) {
            throw SettingsError("KELVORA_TOOLS_SERVER must begin with \"https://\", but it is \"" +
                                *value + "\".");
        }
        origin = *value;
    }
    return server_settings(origin, env("SSL_CERT_FILE").value_or(""));
}

}  // namespace engine
