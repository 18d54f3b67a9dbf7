#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "engine/words/events.h"

// The kinds of batch, one row each: the engine, the window's bridge and page contract, the
// command line, the wording room and the page (through the page contract) find a kind's names
// here. Adding a kind is a row here, its action, and its message keys.
namespace engine {

// The English nouns and verbs of a kind of batch.
struct KindWords {
    const char* noun;              // "Installation"
    const char* thread;            // "installation"
    const char* verb;              // "installed"
    const char* verb_capitalized;  // "Installed"
    const char* all_done;          // "✅ ALL INSTALLATIONS COMPLETE!"
};

struct BatchKindRow {
    BatchKind kind;
    std::string_view name;            // "installation": in events, and for the window's question
    std::string_view page_operation;  // "run_installation_from_js": the page's call that runs it
    std::string_view command;         // "install": kelvora-tools' command
    std::string_view message_stem;    // "installation": the page's result.title.<stem>.* keys
    KindWords english;
    bool downloads;  // it fetches archives
};

// In the order of BatchKind.
inline constexpr std::array<BatchKindRow, 4> batch_kinds = {{
    {BatchKind::installation,
     "installation",
     "run_installation_from_js",
     "install",
     "installation",
     {"Installation", "installation", "installed", "Installed",
      "\u2705 ALL INSTALLATIONS COMPLETE!"},
     true},
    {BatchKind::removal,
     "removal",
     "run_uninstallation_from_js",
     "uninstall",
     "uninstallation",
     {"Uninstallation", "uninstallation", "uninstalled", "Uninstalled",
      "\u2705 ALL UNINSTALLATIONS COMPLETE!"},
     false},
    {BatchKind::rollback,
     "rollback",
     "run_rollback_from_js",
     "rollback",
     "rollback",
     {"Rollback", "rollback", "rolled back", "Rolled back", "\u2705 ALL ROLLBACKS COMPLETE!"},
     false},
    {BatchKind::repair,
     "repair",
     "repair_versions",
     "repair",
     "repair",
     {"Repair", "repair", "repaired", "Repaired", "\u2705 ALL REPAIRS COMPLETE!"},
     false},
}};

constexpr bool rows_in_order() {
    for (size_t i = 0; i < batch_kinds.size(); ++i) {
        if (static_cast<size_t>(batch_kinds[i].kind) != i) {
            return false;
        }
    }
    return true;
}
static_assert(rows_in_order(), "the rows of batch_kinds follow BatchKind");

constexpr const BatchKindRow& kind_row(BatchKind kind) {
    return batch_kinds[static_cast<size_t>(kind)];
}

}  // namespace engine
