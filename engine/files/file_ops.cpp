// Whether a path exists, the room a copy needs, and the size of a tree.
#include "engine/files/file_ops.h"

#include <string>

#include "engine/basics/cancel.h"
#include "engine/basics/parallel.h"
#include "engine/files/file_ops_common.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/system.h"
#include "platform/utf8_path.h"
#include "text/plain_text.h"

namespace engine {

using namespace file_ops_detail;
using platform::Access;
using platform::ItemKind;

bool folder_exists(const fs::path& path) {
    return platform::is_folder_at(path);
}

bool anything_at(const fs::path& path) {
    // Anything kind_at can name counts, not only files and folders.
    return platform::kind_at(path) != platform::PathKind::nothing;
}

void require_space(const fs::path& path, uint64_t bytes, uint64_t files, const fs::path& where) {
    std::string unknown;
    const auto space = platform::free_space(path, unknown);
    if (!space) {
        return;  // nothing known: the writing itself will tell
    }
    // Rounding up adds less than one block per file, so this never falls short of it: 10000 bytes
    // in 3 files with 4096-byte blocks give 10000 + 12288 = 22288.
    const uint64_t needed = bytes + files * space->block;  // every file's last block counted whole
    const std::string shown = text_of(where.empty() ? path : where);
    // An exact fit passes; only a need above the free bytes is refused.
    if (needed > space->bytes) {
        throw FileError("not enough free space in " + shown + ": " + text::size_text(needed) +
                        " needed, " + text::size_text(space->bytes) + " free");
    }
    // Tested only where the file system gives a count of files it can still take; many small files
    // can use that up while bytes remain free.
    if (space->files && files > *space->files) {
        throw FileError("not enough free space in " + shown + ": room for " +
                        std::to_string(*space->files) + " more files, " + std::to_string(files) +
                        " needed");
    }
}

TreeSize tree_size(const fs::path& path) {
    // The walk itself is the platform's; this only carries its two totals into the engine's type.
    const platform::PathTreeSize size = platform::tree_size_at(path);
    return {.bytes = size.bytes, .items = size.items};
}

}  // namespace engine
