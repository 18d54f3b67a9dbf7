#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "app/shared/language.h"
#include "engine/basics/data_folder.h"
#include "engine/config/server_settings.h"
#include "engine/config/settings.h"
#include "locations/locations.h"
#include "platform/system.h"

namespace bridge {

// The settings and locations formed at start-up from the environment; read-only afterwards.
struct AppContext {
    locations::Locations where;
    engine::ServerSettings server;
    // Where temporary folders are made; empty means the system's temporary-files location.
    std::filesystem::path temp_root;
    // The user's languages, most wanted first (the system's preferred UI languages, else what the
    // environment says).
    std::vector<std::string> languages;
    // Told of every change a batch makes to the disk, before it is made; empty but in tests.
    engine::StepHook step_hook;

    engine::Settings engine_settings() const {
        return {.where = where,
                .tools_base_url = server.tools_base_url,
                .download_http = server.download_http,
                .temp_root = temp_root,
                .log_folder = engine::DataFolder(where.appdata_kelvora_dir).logs(),
                .step_hook = step_hook};
    }
};

// Throws engine::SettingsError or locations::Error with a message for the user.
inline AppContext context_from_environment(const locations::Environment& env) {
    AppContext context;
    context.server = engine::server_settings_from_environment(env);
    context.server.trusted_root = engine::trusted_root_in(platform::program_folder());
    context.where = locations::from_environment(env);
    context.languages = user_languages(env);
    return context;
}

}  // namespace bridge
