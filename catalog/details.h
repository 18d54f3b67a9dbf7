#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/json.h"

namespace catalog {

// The SketchUp versions a tool supports, by year; either end may be open.
struct SupportedYears {
    std::optional<int> min;
    std::optional<int> max;

    bool allows(int year) const { return (!min || year >= *min) && (!max || year <= *max); }
    // "SketchUp 2021 or later", "SketchUp 2024 or earlier", "SketchUp 2021 to 2024".
    std::string text() const;
};

// What a tool entry may say of itself besides what installing it needs, each member checked once
// for its kind and bounds. A member that is absent is not there; one that is wrong or hostile is
// left out, alone, with a line that says so.
//   "release_notes": text of at most 16 KiB, line breaks kept, no other control characters
//   "size": the archive's bytes, a whole number from 1 to 2 GiB
//   "sketchup": {"min": 2021, "max": 2026}, either end optional, each a year, min <= max
//   "homepage": an https:// address
struct ToolDetails {
    std::optional<std::string> release_notes;
    std::optional<uint64_t> size;
    std::optional<SupportedYears> sketchup;
    std::optional<std::string> homepage;

    // The members present, as the page and `--json` get them.
    Json json() const;
};

// The details of an entry; for each member left out, one line in `dropped` names it, the tool
// (by `tool_name`) and why. Never throws.
ToolDetails read_details(const Json& entry, std::string_view tool_name,
                         std::vector<std::string>& dropped);

// A newer release of this program that the catalog announces:
//   "manager": {"version": "3.1.0", "url": "https://…"}
struct ManagerRelease {
    std::string version;
    std::string url;
};

// The document's "manager" member, checked like a tool's details (a version of dotted numbers
// with an optional pre-release, an https:// address); nothing when it is absent or left out.
std::optional<ManagerRelease> read_manager(const Json& document, std::vector<std::string>& dropped);

// Whether version a comes after version b in semantic version order: dotted numbers compared as
// numbers, a missing part as 0, and a pre-release ("3.1.0-beta.2") before its release. A version
// that cannot be read comes after nothing.
bool version_after(std::string_view a, std::string_view b);

// Whether a text is an https:// address a browser may be given: a host (with a port from 1 to
// 65535, if any), no user name or password before it, no character that shows as nothing, as
// space or turns the text around (controls, every space, zero-width, bidirectional and separator
// marks), strict UTF-8, at most 2,048 characters.
bool is_https_address(std::string_view text);

}  // namespace catalog
