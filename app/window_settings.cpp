#include "app/window_settings.h"

#include <string>

#include "catalog/json.h"
#include "engine/basics/data_folder.h"
#include "engine/files/file_ops.h"

namespace bridge {

namespace {

// A few members of a few bytes each; anything larger is not the program's.
constexpr size_t max_settings_bytes = 4096;

}  // namespace

double read_zoom(const std::filesystem::path& data_folder) {
    // What a window killed while it kept its zoom left behind goes at the next start.
    engine::remove_stale_own_files(data_folder, {engine::DataFolder::window_name});
    try {
        const auto text = engine::read_own_file(engine::DataFolder(data_folder).window_settings(),
                                                max_settings_bytes);
        if (!text) {
            return 1.0;
        }
        const catalog::Json zoom = catalog::Json::parse(*text).value("zoom", catalog::Json());
        return zoom.is_number() ? zoom.get<double>() : 1.0;
    } catch (const std::exception&) {
        return 1.0;
    }
}

void keep_zoom(const std::filesystem::path& data_folder, double zoom) {
    try {
        engine::write_own_file(engine::DataFolder(data_folder).window_settings(),
                               catalog::Json{{"zoom", zoom}}.dump() + "\n");
    } catch (const std::exception&) {
        // Kept for this run only.
    }
}

}  // namespace bridge
