// The archive entry-name rule: whatever the stored name, the target is inside the extraction
// folder, or the entry is refused (no component left).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string_view>

#include "engine/unpack/zip_extract.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view name(reinterpret_cast<const char*>(data), size);
    const std::filesystem::path folder = "/extract/here";
    std::filesystem::path target = folder;
    for (const std::string& component : engine::safe_entry_components(name)) {
        // Each component is one plain name: never empty, never a dot name, no separator, no NUL,
        // nothing Windows refuses, no trailing dot or space.
        if (component.empty() || component == "." || component == ".." ||
            component.find_first_of(std::string_view("/\\:<>|\"?*\0", 11)) != std::string::npos ||
            component.back() == '.' || component.back() == ' ') {
            std::abort();
        }
        target /= component;
    }
    const auto relative = target.lexically_normal().lexically_relative(folder);
    if (!relative.empty() && *relative.begin() == "..") {
        std::abort();
    }
    return 0;
}
