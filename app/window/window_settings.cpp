#include "app/window/window_settings.h"

#include <mutex>
#include <string>

#include "catalog/json.h"
#include "engine/basics/data_folder.h"
#include "engine/files/file_ops.h"
#include "platform/system.h"

namespace bridge {

namespace {

// A few members of a few bytes each; anything larger is not the program's.
constexpr size_t max_settings_bytes = 4096;

// The file is read, changed and written by one thread at a time: the zoom comes from the UI
// thread, the language from a page call's.
std::mutex settings_mutex;

// The members kept; an empty object when there is no file to read.
catalog::Json read_settings(const std::filesystem::path& data_folder) {
    try {
        const auto text = engine::read_own_file(engine::DataFolder(data_folder).window_settings(),
                                                max_settings_bytes);
        if (text) {
            catalog::Json settings = catalog::Json::parse(*text);
            if (settings.is_object()) {
                return settings;
            }
        }
    } catch (const std::exception&) {
    }
    return catalog::Json::object();
}

void keep_member(const std::filesystem::path& data_folder, const char* name,
                 const catalog::Json& value) {
    const std::lock_guard lock(settings_mutex);
    try {
        catalog::Json settings = read_settings(data_folder);
        settings[name] = value;
        engine::write_own_file(engine::DataFolder(data_folder).window_settings(),
                               settings.dump() + "\n");
    } catch (const std::exception&) {
        // Kept for this run only.
    }
}

}  // namespace

double read_zoom(const std::filesystem::path& data_folder) {
    // What a window killed while it kept its zoom left behind goes at the next start.
    engine::remove_stale_own_files(data_folder, {engine::DataFolder::window_name},
                                   platform::process_alive);
    const catalog::Json zoom = read_settings(data_folder).value("zoom", catalog::Json());
    return zoom.is_number() ? zoom.get<double>() : 1.0;
}

void keep_zoom(const std::filesystem::path& data_folder, double zoom) {
    keep_member(data_folder, "zoom", zoom);
}

std::string read_language(const std::filesystem::path& data_folder) {
    const catalog::Json language = read_settings(data_folder).value("language", catalog::Json());
    return language.is_string() && language.get_ref<const std::string&>().size() <= 16
               ? language.get<std::string>()
               : std::string();
}

void keep_language(const std::filesystem::path& data_folder, const std::string& language) {
    keep_member(data_folder, "language", language);
}

}  // namespace bridge
