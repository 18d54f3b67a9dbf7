// The whole extraction of arbitrary bytes into a fresh folder: no crash, no hang, a handled
// failure or a tree, never anything written outside the folder, never a link, and never more
// bytes or files than the limits allow.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string_view>

#include "engine/files/file_ops.h"
#include "engine/unpack/zip_extract.h"

namespace fs = std::filesystem;

namespace {

// One box per process: the extraction folder and a neighbour that must stay untouched.
const fs::path& box() {
    static const fs::path path = [] {
        auto made = engine::make_temp_dir("", "kelvora-fuzz");
        fs::create_directory(made / "neighbour");
        return made;
    }();
    return path;
}

// Small limits, so that the fuzzer reaches them.
constexpr engine::ArchiveLimits limits{.max_unpacked_bytes = 1 << 20, .max_entries = 64};

void check_tree(const fs::path& folder) {
    uint64_t bytes = 0, files = 0;
    for (auto it = fs::recursive_directory_iterator(folder);
         it != fs::recursive_directory_iterator(); ++it) {
        const auto status = it->symlink_status();
        if (!fs::is_regular_file(status) && !fs::is_directory(status)) {
            std::abort();  // a link, a device, a FIFO
        }
        if (fs::is_regular_file(status)) {
            bytes += it->file_size();
            ++files;
        }
    }
    if (bytes > limits.max_unpacked_bytes || files > limits.max_entries) {
        std::abort();  // more written than the limits allow
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fs::path out = box() / "out";
    fs::create_directory(out);
    try {
        engine::extract_zip(std::string_view(reinterpret_cast<const char*>(data), size), out,
                            limits, 1);
    } catch (const engine::ExtractError&) {
    } catch (const engine::FileError&) {
    }
    check_tree(out);
    // Only the two folders stay in the box, and the neighbour stays empty.
    size_t items = 0;
    for (const auto& entry : fs::directory_iterator(box())) {
        (void)entry;
        ++items;
    }
    if (items != 2 || !fs::is_empty(box() / "neighbour")) {
        std::abort();
    }
    engine::delete_tree(out);
    return 0;
}
