#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace http {

// Whether the byte at `at` of `text` stays as it is; `text` is whole so that a rule can let an
// existing escape through.
using KeepByte = bool (*)(std::string_view text, size_t at);

// The text with every byte that `keep` refuses written as %XX, in upper-case hexadecimal digits:
// URLs, and names that must survive a JSON text whatever bytes they hold.
std::string percent_encoded(std::string_view text, KeepByte keep);

// The text with each %XX escape (either case) turned back into its byte; nothing when a "%" begins
// no escape.
std::optional<std::string> percent_decoded(std::string_view text);

}  // namespace http
