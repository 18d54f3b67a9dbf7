/*
 * Reads the environment and the user's account entry. A missing or empty account field gives no
 * value, while a variable set to empty text still counts as present.
 */
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/user_folders.h"

namespace platform {

namespace {

std::optional<std::string> account_field(char* passwd::*field) {
    const passwd* user = getpwuid(getuid());
    if (!user || !(user->*field) || !*(user->*field)) {
        return std::nullopt;
    }
    // Copied at once, because getpwuid returns static storage that a later call may overwrite.
    return std::string(user->*field);
}

}  // namespace

KnownFolders known_folders() {
    return {};
}

std::optional<std::string> environment_variable(const std::string& name) {
    if (const char* value = std::getenv(name.c_str())) {
        return std::string(value);
    }
    return std::nullopt;
}

std::optional<std::string> account_home() {
    return account_field(&passwd::pw_dir);
}

std::optional<std::string> account_name() {
    return account_field(&passwd::pw_name);
}

}  // namespace platform
