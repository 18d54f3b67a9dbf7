#pragma once

#include <filesystem>
#include <optional>
#include <string>

// What the system says about the user, where the environment says nothing. Any thread.
namespace platform {

// The folders that Windows knows for the user; none of them on Linux, where the Wine prefix
// that SketchUp runs in tells instead.
struct KnownFolders {
    std::optional<std::filesystem::path> profile;
    std::optional<std::filesystem::path> roaming_appdata;
    std::optional<std::filesystem::path> program_files;
};
KnownFolders known_folders();

// An environment variable as UTF-8; nothing when it is not set.
std::optional<std::string> environment_variable(const std::string& name);

// The user's home folder and login name from the user database; nothing where there is none
// (Windows) or the user has no entry.
std::optional<std::string> account_home();
std::optional<std::string> account_name();

}  // namespace platform
