#pragma once

#include <string>
#include <vector>

namespace cli {

// For the Windows setup and its uninstaller only, and so not in the help (see
// platform/installation.h):
//   setup-running FOLDER                   5 when a copy of the program runs from FOLDER, else 0
//   setup-path add FOLDER                  0 appended, 10 created, 11 there already
//   setup-path remove FOLDER created|appended   0 removed, 11 not there
// A PATH that cannot be read or written is left as it was: 3, with the reason on standard error.
int setup_command(const std::vector<std::string>& args);

}  // namespace cli
