/*
 * Runs the setup's two commands and turns each result into the exit status the setup reads. The
 * whole command line is checked before PATH is touched. The caller must pass at least the
 * command's name, as args[0] is read without a check.
 */
#include "app/cli/setup_commands.h"

#include <iostream>

#include "app/cli/usage.h"
#include "platform/installation.h"
#include "platform/utf8_path.h"

namespace cli {

int setup_command(const std::vector<std::string>& args) {
    if (args[0] == "setup-running" && args.size() == 2) {
        return platform::runs_from_folder(platform::path_of(args[1])) ? 5 : 0;
    }
    const bool add = args.size() == 3 && args[1] == "add";
    // The count is tested first, so args[3] is read only when it exists.
    const bool remove =
        args.size() == 4 && args[1] == "remove" && (args[3] == "created" || args[3] == "appended");
    if (args[0] != "setup-path" || (!add && !remove)) {
        return usage_error(
            "the setup's commands are setup-running FOLDER and setup-path "
            "add|remove FOLDER");
    }
    try {
        const auto folder = platform::path_of(args[2]);
        // args[3] is read only when `add` is false, and the check above then guarantees four
        // arguments.
        switch (add ? platform::add_to_user_path(folder)
                    : platform::remove_from_user_path(folder, args[3] == "created")) {
            case platform::PathChange::appended:
            case platform::PathChange::removed:
                return 0;
            case platform::PathChange::created:
                return 10;
            case platform::PathChange::already:
            case platform::PathChange::not_there:
                return 11;
            case platform::PathChange::unsupported:
                // Leaves the switch for the message below and ends with 3, as a PathError does.
                break;
        }
        std::cerr << "kelvora-tools: the user's PATH is not changed on this system" << std::endl;
    } catch (const platform::PathError& error) {
        std::cerr << "kelvora-tools: " << error.what() << std::endl;
    }
    return 3;
}

}  // namespace cli
