/*
 * Turns a server origin into the catalog and archive URLs and the HTTP options that go with them.
 * The origin is the one built in unless the environment names another, and both take the same
 * route through server_settings.
 */
#include "engine/config/server_settings.h"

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
    settings.catalog_http.ca_file = ca_file;
    settings.download_http.ca_file = ca_file;
    return settings;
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
