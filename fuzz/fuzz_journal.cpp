// A later run's recovery of a staging folder whose journal holds arbitrary bytes: no crash, no
// hang, a handled failure or a recovery, and never anything changed outside the folder it
// belongs to, however the journal names its items.
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/change/folder_change.h"
#include "engine/files/file_ops.h"

namespace fs = std::filesystem;

namespace {

// One box per process: a Plugins folder three levels down, and files beside it and above it
// that must stay as they are.
const fs::path& box() {
    static const fs::path path = engine::make_temp_dir("", "kelvora-fuzz");
    return path;
}

void write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

const fs::path outside_file = "home/keep.txt";
const fs::path beside_file = "home/app/other.txt";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fs::path plugins = box() / "home/app/Plugins";
    fs::remove_all(box() / "home");
    write(box() / outside_file, "keep");
    write(box() / beside_file, "other");
    write(plugins / "tool.rb", "loader");
    write(plugins / "tool/main.rb", "main");
    const std::string name = ".kelvora-staging-fuzz01";
    const fs::path staging = plugins / name;
    write(staging / "new/tool.rb", "new loader");
    write(staging / "trash/0", "old");
    fs::permissions(staging, fs::perms::owner_all);
    write(staging / "journal.json", std::string(reinterpret_cast<const char*>(data), size));
    try {
        engine::recover_change(plugins, name);
    } catch (const engine::FileError&) {
    }
    // Nothing beside or above the Plugins folder changed, and nothing new appeared there.
    std::ifstream outside(box() / outside_file), beside(box() / beside_file);
    std::string text;
    if (!(outside >> text) || text != "keep" || !(beside >> text) || text != "other") {
        std::abort();
    }
    for (const fs::path& folder : {box(), box() / "home", box() / "home/app"}) {
        size_t items = 0;
        for (const auto& entry : fs::directory_iterator(folder)) {
            (void)entry;
            ++items;
        }
        if (items != (folder == box() ? 1u : 2u)) {
            std::abort();
        }
    }
    return 0;
}
