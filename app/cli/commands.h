#pragma once

#include <string>
#include <vector>

// kelvora-tools's commands: each with its help, its options and what runs it.
namespace cli {

// Runs the command that args name (the program's name left out); returns the exit status.
int run(const std::vector<std::string>& args);

}  // namespace cli
