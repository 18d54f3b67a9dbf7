#include "app/window_settings.h"

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "catalog/json.h"
#include "engine/cleanup_pass.h"
#include "engine/file_ops.h"

namespace bridge {

namespace {

// A few members of a few bytes each; anything larger is not the program's.
constexpr size_t max_settings_bytes = 4096;

}  // namespace

double read_zoom(const std::filesystem::path& data_folder) {
    try {
        const auto text = engine::read_own_file(
            AT_FDCWD, (data_folder / engine::WINDOW_SETTINGS_NAME).string(), max_settings_bytes);
        if (!text) {
            return 1.0;
        }
        const catalog::Json settings = catalog::Json::parse(*text);
        const catalog::Json zoom = settings.value("zoom", catalog::Json());
        return zoom.is_number() ? zoom.get<double>() : 1.0;
    } catch (const std::exception&) {
        return 1.0;
    }
}

void keep_zoom(const std::filesystem::path& data_folder, double zoom) {
    try {
        std::filesystem::create_directories(data_folder);
        const auto path = data_folder / engine::WINDOW_SETTINGS_NAME;
        auto temporary = path;
        temporary += "." + std::to_string(::getpid()) + ".new";
        const int fd =
            ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0) {
            return;
        }
        const int error = engine::write_all(fd, catalog::Json{{"zoom", zoom}}.dump() + "\n");
        ::close(fd);
        if (error != 0 || ::rename(temporary.c_str(), path.c_str()) != 0) {
            ::unlink(temporary.c_str());
        }
    } catch (const std::exception&) {
        // Kept for this run only.
    }
}

}  // namespace bridge
