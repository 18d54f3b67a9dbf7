// The cleanup-name rule and the look-up of names below a folder: a name that is accepted, joined
// to a folder, never leaves it nor names the folder itself; and looked up in a real folder that
// holds links out of it, it is found only inside the folder, never through a link.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "catalog/cleanup_names.h"
#include "engine/files/beneath.h"
#include "engine/files/file_ops.h"

namespace fs = std::filesystem;

namespace {

// One folder per process: the base with plain items and links that lead out of it.
struct Fixture {
    fs::path base;
    platform::Handle folder;

    Fixture() {
        const fs::path box = engine::make_temp_dir("", "kelvora-fuzz-names");
        base = box / "Plugins";
        fs::create_directories(base / "tool/lib");
        fs::create_directories(box / "outside/victim");
        fs::create_directory_symlink(box / "outside", base / "link");
        fs::create_directory_symlink(box / "outside", base / "tool/inner");
        fs::create_directory_symlink("..", base / "tool/up");
        folder = engine::open_folder(base);
        base = fs::canonical(base);
    }
};

const Fixture& fixture() {
    static const Fixture made;
    return made;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string name(reinterpret_cast<const char*>(data), size);
    if (!catalog::is_valid_cleanup_name(catalog::Json(name))) {
        return 0;
    }
    const fs::path folder = "/profile/Plugins";
    const auto joined = catalog::join_cleanup_name(folder, name).lexically_normal();
    const auto relative = joined.lexically_relative(folder);
    if (relative.empty() || relative == "." || *relative.begin() == ".." ||
        joined.native().find('\0') != std::string::npos) {
        std::abort();
    }
    for (auto how :
         {engine::Resolution::openat2_where_available, engine::Resolution::per_component}) {
        const auto found =
            engine::look_up_beneath(fixture().folder, engine::name_components(name), how);
        if (found.state != engine::Found::present) {
            continue;
        }
        // The folder that holds what was found lies inside the base, whatever the name.
        const fs::path parent =
            fs::read_symlink("/proc/self/fd/" + std::to_string(found.parent.raw()));
        const auto inside = parent.lexically_relative(fixture().base);
        if (inside.empty() || *inside.begin() == "..") {
            std::abort();
        }
    }
    return 0;
}
