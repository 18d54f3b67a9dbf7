#pragma once

#include <string>
#include <string_view>

#include "tuf/client.h"
#include "tuf/metadata.h"

// The lines of the maker's signatures: a repository or a download refused, in plain words, and
// a build that verifies nothing. Any thread.
namespace engine {

inline constexpr std::string_view UNSIGNED_BUILD_LINE =
    "Not verified: this build has no signing key.";

// "Verified: signed by Kelvora (root version 2); the signatures hold until 12 January 2027."
std::string verified_line(const tuf::Trusted& trusted);

// The problem's name in the program's JSON: "expired", "rollback", ...
std::string problem_name(tuf::Problem problem);

// "2026-12-17" as "17 December 2026"; the text itself when it is no such date.
std::string day_words(std::string_view day);

// Why, in a clause: "its signature has expired (17 December 2026)".
std::string refusal_reason(const tuf::Failure& failure);

// "❌ The tool list could not be verified: <why>. Nothing was changed."
std::string tool_list_refused_line(const tuf::Failure& failure);

// "❌ The download of <name> does not match what Kelvora signed: nothing was installed.", or for
// metadata that has expired since it was checked, the same with its reason.
std::string download_refused_line(const std::string& name, const tuf::Failure& failure);

}  // namespace engine
