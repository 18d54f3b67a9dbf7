#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

struct ProcessResult {
    int status = -1;  // exit status, or 128 + signal
    std::string out;
    std::string err;
};

// Whether this Windows program runs under Wine (false on Linux).
bool under_wine();

// Runs a program with the given environment changes (nullopt unsets a variable) and waits. With
// interrupt_when, sends it SIGINT (as Ctrl-C does) once that returns: it is called on this thread
// while the program runs, and waits for what the test needs first (a request the server has
// had).
ProcessResult run_process(const std::vector<std::string>& argv,
                          const std::map<std::string, std::optional<std::string>>& env = {},
                          const std::function<void()>& interrupt_when = {});

// Whether programs can be run in a pseudo-terminal here (not on Windows).
bool terminals_can_be_made();

// Runs a program in a pseudo-terminal of that many columns and waits; what it wrote to the
// terminal (its output and its errors together, lines ending in "\r\n") is in out.
ProcessResult run_in_terminal(const std::vector<std::string>& argv,
                              const std::map<std::string, std::optional<std::string>>& env = {},
                              int columns = 120);

}  // namespace testing_support
