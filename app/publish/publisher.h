#pragma once

#include <string>
#include <vector>

// kelvora-publish: the maker's side of the signatures. Main thread.
namespace publish {

// Runs one command (the program's arguments without its name); its lines go to standard output
// and standard error. Returns the exit status: 0 done, 1 failed, 2 a usage error.
int run(const std::vector<std::string>& arguments);

}  // namespace publish
