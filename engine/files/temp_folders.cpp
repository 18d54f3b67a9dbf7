// The program's temporary folders, and new private folders with unique names.
#include "engine/files/file_ops.h"

#include <array>
#include <optional>
#include <random>
#include <string>

#include "engine/basics/cancel.h"
#include "engine/basics/parallel.h"
#include "engine/files/file_ops_common.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/system.h"
#include "platform/utf8_path.h"

namespace engine {

using namespace file_ops_detail;
using platform::Access;
using platform::ItemKind;

// Makes folders named PREFIX-PID-RANDOM under a given root, or under the platform's temporary
// folder when the root is empty, and reads the process number back out of such names. The overload
// taking a kind looks up its prefix and passes it to the one taking text, which adds the process
// number and leaves the random ending to make_unique_folder. temp_dir_maker parses that same form,
// so both sides must change together.
fs::path temp_location(const fs::path& root) {
    return root.empty() ? platform::temporary_files_folder() : root;
}

namespace {

// The names' beginnings of the kinds of temporary folders, in the order of TempKind.
constexpr std::array<std::string_view, 2> temp_prefixes = {"kelvora-plugin", "kelvora-data"};

}  // namespace

// The kind is used directly as an index, so a new TempKind needs its prefix at the matching
// position.
fs::path make_temp_dir(const fs::path& root, TempKind kind) {
    return make_temp_dir(root, std::string(temp_prefixes[static_cast<size_t>(kind)]));
}

// "kelvora-data-4711-aB3xY9" gives 4711; "kelvora-data-4711" gives nothing, as no dash ends the
// number.
std::optional<int64_t> temp_dir_maker(std::string_view name) {
    for (const std::string_view prefix : temp_prefixes) {
        if (!name.starts_with(prefix) || name.substr(prefix.size(), 1) != "-") {
            continue;
        }
        const std::string_view rest = name.substr(prefix.size() + 1);
        const size_t dash = rest.find('-');
        if (dash == std::string_view::npos || dash == 0 || dash > 9 ||
            rest.substr(0, dash).find_first_not_of("0123456789") != std::string_view::npos) {
            return std::nullopt;  // no process number, or one longer than any
        }
        return std::stoll(std::string(rest.substr(0, dash)));
    }
    return std::nullopt;
}

fs::path make_unique_folder(const fs::path& parent, const std::string& start,
                            const std::string& failure) {
    static constexpr std::string_view letters =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    // One generator per thread, seeded on first use, so that concurrent callers need no lock.
    thread_local std::mt19937_64 random{std::random_device{}()};
    std::error_code error;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = start;
        for (int i = 0; i < 6; ++i) {
            name += letters[random() % letters.size()];
        }
        const fs::path folder = parent / platform::path_of(name);
        // Creating the folder is itself the test of whether the name is free, which leaves no gap
        // between checking and making.
        platform::make_private_folder(folder, error);
        if (!error) {
            return folder;
        }
        // Only a taken name is worth another try; any other error would likely repeat, so it is
        // reported at once. After 100 taken names the last error is reported.
        if (error != std::errc::file_exists) {
            break;
        }
    }
    fail(failure, error);
}

fs::path make_temp_dir(const fs::path& root, const std::string& prefix) {
    const fs::path parent = temp_location(root);
    return make_unique_folder(parent,
                              prefix + "-" + std::to_string(platform::current_process_id()) + "-",
                              "cannot create a temporary folder in " + text_of(parent));
}

}  // namespace engine
