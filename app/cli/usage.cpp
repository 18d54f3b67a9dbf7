/*
 * Holds the help text and builds the messages for wrong usage. unknown_option measures what was
 * typed against the known options with edit_distance and, when none is close, lists them through
 * joined_words. It only returns the text; usage_error is what prints a message and supplies the
 * exit status.
 */
#include "app/cli/usage.h"

#include <algorithm>
#include <iostream>

#include "kelvora/build_info.h"

namespace cli {

// The raw strings and KELVORA_YEARS_TEXT are joined at compile time, so that macro must be a
// string literal. A const at namespace scope is private to its source file by default; the extern
// declaration in the header is what lets other files link to this one.
const char* const usage = R"(Usage: kelvora-tools COMMAND [OPTIONS]
       kelvora-tools COMMAND --help
       kelvora-tools --version

Installs, updates and removes Kelvora tools for SketchUp )" KELVORA_YEARS_TEXT R"(.

Commands:
  versions  [--json]   the SketchUp versions, each marked installed or not
  tools     [--json]   the tools of the tool list on the download server
  status    [--json]   each tool's installed versions, and whether an update is available
  verify    [--years YEARS] [--tools IDS] [--json]
                       compare every installed file with what was installed, offline
  install   --years YEARS --tools IDS [--json | --jsonl] [--quiet]
                       install or update tools in the chosen SketchUp versions
  uninstall --years YEARS --tools IDS [--json | --jsonl] [--quiet]
                       remove tools from the chosen SketchUp versions
  rollback  --years YEARS --tools IDS [--dry-run] [--json | --jsonl] [--quiet]
                       put back the version each tool's last update replaced, offline
  repair    [--years YEARS] [--quiet]
                       finish or undo what an earlier run left unfinished, and install
                       again what changed since it was installed
  upgrade   [--dry-run | --check] [--json | --jsonl] [--quiet]
                       update every tool that has an update, where it is installed (a
                       rolled-back tool stays while the list offers the version it left)

versions, tools and status show a table on a terminal, and JSON with --json or when their output
goes to a file or a program. YEARS and IDS are comma-separated lists (2024,2025) or JSON arrays
([2024, "2025"]); "--years installed" names every version with a Plugins folder, and a version
without one is refused before anything is downloaded. Options take their value after a space or
"=" (--years=2024). install, uninstall, rollback and upgrade print each step as it happens, then
the summary as "TITLE: MESSAGE"; --quiet prints only the errors; --json prints only one summary
object at the end (per tool and version: before, after, outcome); --jsonl prints the messages
the window's page gets, one JSON object per line. upgrade --dry-run and rollback --dry-run say
what they would change, and change nothing; upgrade --check does the same and exits 100 when
there is an update. An empty --tools, or --json with --jsonl, is a usage error; a tool named
twice is acted on once. --quiet prints nothing on success. A tool that fails is said once more
at the end, on standard error, in the window's plain words. On a terminal a progress line shows
the tool and the download at hand. Ctrl-C stops at the next safe point: every SketchUp version
keeps its old files or gets all the new ones.

Exit status: 0 done, 1 finished with errors, 2 wrong usage, 100 upgrade --check found an update,
130 stopped by Ctrl-C.

Examples:
  kelvora-tools status
  kelvora-tools install --years 2024,2025 --tools kelvora_align,kelvora_stairs
  kelvora-tools install --years installed --tools kelvora_align --json
  kelvora-tools uninstall --years '[2024, "2025"]' --tools kelvora_align --jsonl
  kelvora-tools upgrade --dry-run
  kelvora-tools rollback --years 2024 --tools kelvora_align

Environment:
  KELVORA_TOOLS_SERVER   download server origin, beginning with https://
  SSL_CERT_FILE          CA bundle used to verify the server
  USERPROFILE, APPDATA, PROGRAMFILES, WINEPREFIX   where SketchUp and its profile live
)";

// Returns the status so that a caller can print and leave in one step, with return
// usage_error(...).
int usage_error(const std::string& message) {
    std::cerr << "kelvora-tools: " << message
              << "\nUsage: kelvora-tools COMMAND [OPTIONS]; see kelvora-tools --help\n";
    return 2;
}

// Keeps one row of the usual distance table instead of all of it. After round i, row[j] is the
// cost of turning the first i bytes of from into the first j bytes of to. It counts bytes, so one
// changed non-ASCII letter can cost more than 1, and two swapped neighbours cost 2.
size_t edit_distance(std::string_view from, std::string_view to) {
    std::vector<size_t> row(to.size() + 1);
    for (size_t j = 0; j <= to.size(); ++j) {
        // From an empty word, each of the j letters has to be added. This is also the result when
        // from is empty.
        row[j] = j;
    }
    for (size_t i = 1; i <= from.size(); ++i) {
        // diagonal holds the previous round's value one place to the left, which the row itself
        // has already overwritten.
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= to.size(); ++j) {
            const size_t above = row[j];
            // The three choices are to drop a letter of from, to add one of to, or to keep or
            // change one. For "ab" to "b" the row starts as 0, 1, becomes 1, 1 after "a" and 2, 1
            // after "b", so the distance is 1.
            row[j] = std::min(
                {row[j] + 1, row[j - 1] + 1, diagonal + (from[i - 1] == to[j - 1] ? 0 : 1)});
            // Must use the value saved before the overwrite, or the next column would compare
            // against the current round.
            diagonal = above;
        }
    }
    return row[to.size()];
}

// No words give an empty text, one word stands alone, and three give "a, b and c".
std::string joined_words(const std::vector<std::string_view>& words) {
    std::string text;
    for (size_t i = 0; i < words.size(); ++i) {
        // The view is made a std::string because a const char* cannot be added to a string_view.
        text += (i == 0 ? "" : i + 1 == words.size() ? " and " : ", ") + std::string(words[i]);
    }
    return text;
}

std::string unknown_option(const std::string& typed, const std::vector<std::string_view>& known,
                           const std::string& command) {
    std::string text = "unknown option '" + typed + "' for '" + command + "'";
    for (const std::string_view option : known) {
        // The first option within two edits is taken, so the order of known decides between
        // several close ones. "--tool" is one letter from "--tools" and suggests it; "--yaers" is
        // two from "--years" and still does.
        if (edit_distance(typed, option) <= 2) {
            return text + "; did you mean '" + std::string(option) + "'?";
        }
    }
    // Reached only when no option is close, so the full list is given instead.
    return text + "; its options are " + joined_words(known);
}

}  // namespace cli
