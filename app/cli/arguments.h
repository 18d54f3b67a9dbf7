#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/cli/output.h"
#include "catalog/json.h"

// The options of a command as typed, read and checked.
namespace cli {

// A command with its options read.
struct Invocation {
    std::string command;
    std::optional<catalog::Json> years;  // --years
    std::optional<catalog::Json> ids;    // --tools
    bool years_installed = false;        // --years installed
    Output output{};
    // JSON for a program reading the output; a table for a person at a terminal.
    bool json = false;
};

// Reads args[1...] into invocation, each one of `options`: "--years 2024" and "--years=2024"
// alike. With json_is_summary, --json asks for the one summary object of a batch. On a usage
// error says it and returns its status.
std::optional<int> read_options(const std::vector<std::string>& args,
                                const std::vector<std::string_view>& options, bool json_is_summary,
                                Invocation& invocation);

// A JSON array as the page would send it, or a comma-separated list of texts.
std::optional<catalog::Json> list_argument(const std::string& text);

// The first item of --years that is no supported SketchUp version, as it was typed; nothing
// when every item is one.
std::optional<std::string> unsupported_year(const catalog::Json& years);

}  // namespace cli
