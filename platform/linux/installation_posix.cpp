#include "platform/installation.h"

// Linux installs the program with its package manager, which replaces files that run without
// harm and owns the program's place on the PATH: nothing to mark, nothing to change.
namespace platform {

void mark_running_from_program_folder() {}

bool runs_from_folder(const std::filesystem::path&) {
    return false;
}

PathChange add_to_user_path(const std::filesystem::path&) {
    return PathChange::unsupported;
}

PathChange remove_from_user_path(const std::filesystem::path&, bool) {
    return PathChange::unsupported;
}

}  // namespace platform
