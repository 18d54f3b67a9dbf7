#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// The program's help, and the usage errors with what they suggest.
namespace cli {

// "kelvora-tools --help".
extern const char* const usage;

// Says message and how to get help on standard error; returns 2, the status of wrong usage.
int usage_error(const std::string& message);

// The letters one word needs changed, added or taken away to become the other.
size_t edit_distance(std::string_view from, std::string_view to);

// "--years, --tools and --jsonl"
std::string joined_words(const std::vector<std::string_view>& words);

// An option the command does not know, with the nearest one it does, or its options.
std::string unknown_option(const std::string& typed, const std::vector<std::string_view>& known,
                           const std::string& command);

}  // namespace cli
