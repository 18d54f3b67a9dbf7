// The cleanup-name rule: a name that is accepted, joined to a folder, never leaves it nor names
// the folder itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "catalog/cleanup_names.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string name(reinterpret_cast<const char*>(data), size);
    if (!catalog::is_valid_cleanup_name(catalog::Json(name))) {
        return 0;
    }
    const std::filesystem::path folder = "/profile/Plugins";
    const auto joined = catalog::join_cleanup_name(folder, name).lexically_normal();
    const auto relative = joined.lexically_relative(folder);
    if (relative.empty() || relative == "." || *relative.begin() == ".." ||
        joined.native().find('\0') != std::string::npos) {
        std::abort();
    }
    return 0;
}
