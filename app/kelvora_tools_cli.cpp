// kelvora-tools: the command-line front end. It runs the program's own code with the same
// environment, for scripted use, administrators, the tests and the benchmarks.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_context.h"
#include "app/batch_call.h"
#include "app/progress_json.h"
#include "app/script_text.h"
#include "catalog/catalog.h"
#include "engine/batches/batch_guard.h"
#include "engine/batches/batches.h"
#include "engine/fetch/catalog_fetch.h"
#include "engine/files/file_ops.h"
#include "engine/state/installed_state.h"
#include "kelvora/build_info.h"
#include "locations/locations.h"
#include "platform/installation.h"
#include "platform/system.h"
#include "platform/utf8_path.h"
#include "text/plain_text.h"

namespace {

constexpr const char* usage = R"(Usage: kelvora-tools COMMAND [OPTIONS]
       kelvora-tools COMMAND --help
       kelvora-tools --version

Installs, updates and removes Kelvora tools for SketchUp )" KELVORA_YEARS_TEXT R"(.

Commands:
  versions  [--json]   the SketchUp versions, each marked installed or not
  tools     [--json]   the tools of the tool list on the download server
  status    [--json]   each tool's installed versions, and whether an update is available
  install   --years YEARS --tools IDS [--json | --jsonl] [--quiet]
                       install or update tools in the chosen SketchUp versions
  uninstall --years YEARS --tools IDS [--json | --jsonl] [--quiet]
                       remove tools from the chosen SketchUp versions
  upgrade   [--dry-run] [--json | --jsonl] [--quiet]
                       update every tool that has an update, where it is installed

versions, tools and status show a table on a terminal, and JSON with --json or when their
output goes to a file or a program. YEARS and IDS are comma-separated lists (2024,2025) or JSON
arrays ([2024, "2025"]); "--years installed" names every version with a Plugins folder, and a
version without one is refused before anything is downloaded. Options take their value after a
space or "=" (--years=2024). install, uninstall and upgrade print each step as it happens, then
the summary as "TITLE: MESSAGE"; --quiet prints only the errors; --json prints only one summary
object at the end (per tool and version: before, after, outcome); --jsonl prints the messages the
window's page gets, one JSON object per line. upgrade --dry-run says what it would update and
changes nothing. A tool that fails is said once more at the end, on standard error, in the
window's plain words. On a terminal a progress line shows the tool and the download at hand. Ctrl-C
stops at the next safe point: every SketchUp version keeps its old files or gets all the new ones.

Exit status: 0 done, 1 finished with errors, 2 wrong usage, 130 stopped by Ctrl-C.

Examples:
  kelvora-tools status
  kelvora-tools install --years 2024,2025 --tools kelvora_align,kelvora_stairs
  kelvora-tools install --years installed --tools kelvora_align --json
  kelvora-tools uninstall --years '[2024, "2025"]' --tools kelvora_align --jsonl
  kelvora-tools upgrade --dry-run

Environment:
  KELVORA_TOOLS_SERVER   download server origin, beginning with https://
  SSL_CERT_FILE          CA bundle used to verify the server
  USERPROFILE, APPDATA, PROGRAMFILES, WINEPREFIX   where SketchUp and its profile live
)";

// Each command's own help, for "kelvora-tools COMMAND --help".
struct Command {
    std::string_view name;
    std::string_view help;
};
constexpr Command commands[] = {
    {"versions", R"(Usage: kelvora-tools versions [--json]

Shows the supported SketchUp versions, each marked installed or not, with its Plugins folder.
A table on a terminal; JSON with --json or when the output goes to a file or a program.
)"},
    {"tools", R"(Usage: kelvora-tools tools [--json]

Loads the tool list from the download server and shows its tools.
A table on a terminal; JSON with --json or when the output goes to a file or a program.
)"},
    {"status", R"(Usage: kelvora-tools status [--json]

Shows each tool's installed version in every SketchUp version, the tool list's version, and
whether an update is available, as the window shows them. A table on a terminal; JSON with
--json or when the output goes to a file or a program. Exit status 1 when the tool list cannot
be loaded (what is installed is shown all the same).
)"},
    {"upgrade", R"(Usage: kelvora-tools upgrade [--dry-run] [--json | --jsonl] [--quiet]

Updates every tool that has an update, in each SketchUp version that holds an older version of
it: one batch for each set of versions, one after the other, as "Update all" does in the window.
  --dry-run       say what would be updated, and change nothing
  --json          print only one summary object at the end
  --jsonl         print the messages the window's page gets, one JSON object per line
  --quiet         print only the errors
)"},
    {"install",
     R"(Usage: kelvora-tools install --years YEARS --tools IDS [--json | --jsonl] [--quiet]

Installs or updates tools in the chosen SketchUp versions.
  --years YEARS   SketchUp versions: "2024,2025", a JSON array, or "installed" (every version
                  with a Plugins folder)
  --tools IDS     tool ids as the catalog names them: "kelvora_align" or a JSON array
  --json          print only one summary object at the end: per tool and version, what was
                  there before, what is there after, and the outcome
  --jsonl         print the messages the window's page gets, one JSON object per line
  --quiet         print only the errors
)"},
    {"uninstall",
     R"(Usage: kelvora-tools uninstall --years YEARS --tools IDS [--json | --jsonl] [--quiet]

Removes tools from the chosen SketchUp versions.
  --years YEARS   SketchUp versions: "2024,2025", a JSON array, or "installed" (every version
                  with a Plugins folder)
  --tools IDS     tool ids as the catalog names them: "kelvora_align" or a JSON array
  --json          print only one summary object at the end: per tool and version, what was
                  there before, what is there after, and the outcome
  --jsonl         print the messages the window's page gets, one JSON object per line
  --quiet         print only the errors
)"},
};

int usage_error(const std::string& message) {
    std::cerr << "kelvora-tools: " << message
              << "\nUsage: kelvora-tools COMMAND [OPTIONS]; see kelvora-tools --help\n";
    return 2;
}

// The letters one word needs changed, added or taken away to become the other.
size_t edit_distance(std::string_view from, std::string_view to) {
    std::vector<size_t> row(to.size() + 1);
    for (size_t j = 0; j <= to.size(); ++j) {
        row[j] = j;
    }
    for (size_t i = 1; i <= from.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= to.size(); ++j) {
            const size_t above = row[j];
            row[j] = std::min(
                {row[j] + 1, row[j - 1] + 1, diagonal + (from[i - 1] == to[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[to.size()];
}

// "--years, --tools and --jsonl"
std::string joined_words(const std::vector<std::string_view>& words) {
    std::string text;
    for (size_t i = 0; i < words.size(); ++i) {
        text += (i == 0 ? "" : i + 1 == words.size() ? " and " : ", ") + std::string(words[i]);
    }
    return text;
}

std::string unknown_option(const std::string& typed, const std::vector<std::string_view>& known,
                           const std::string& command) {
    std::string text = "unknown option '" + typed + "' for '" + command + "'";
    for (const std::string_view option : known) {
        if (edit_distance(typed, option) <= 2) {
            return text + "; did you mean '" + std::string(option) + "'?";
        }
    }
    return text + "; its options are " + joined_words(known);
}

std::string unknown_command(const std::string& typed) {
    std::string text = "unknown command '" + typed + "'";
    for (const Command& command : commands) {
        if (edit_distance(typed, command.name) <= 2) {
            return text + "; did you mean '" + std::string(command.name) + "'?";
        }
    }
    return text;
}

// The first item of --years that is no supported SketchUp version, as it was typed; nothing
// when every item is one.
std::optional<std::string> unsupported_year(const catalog::Json& years) {
    const auto& supported = locations::supported_versions();
    for (const catalog::Json& item : years) {
        const std::vector<int> year = bridge::filter_years(catalog::Json::array({item}));
        if (year.empty() ||
            std::find(supported.begin(), supported.end(), year.front()) == supported.end()) {
            return item.is_string() ? item.get<std::string>() : item.dump();
        }
    }
    return std::nullopt;
}

using Context = bridge::AppContext;

// Whether a byte begins a character: the continuation bytes of UTF-8 take no room of their own.
bool starts_character(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
}

// The width of a text in characters, not bytes.
size_t text_width(std::string_view text) {
    return static_cast<size_t>(std::count_if(text.begin(), text.end(), starts_character));
}

// How a command that changes tools prints.
struct Output {
    bool jsonl = false;    // each message to the window as one JSON object a line
    bool quiet = false;    // only the error lines, and a closing dialog that is no success
    bool summary = false;  // --json: only one summary object, at the end
    bool dry_run = false;  // upgrade: what would change, and nothing changed
};

// Prints what the window's page would receive: each log line, then the closing dialog as
// "TITLE: MESSAGE"; with --jsonl, one {"function", "args"} object per call into the page. Text
// that the page could not be sent (not UTF-8) is reported on standard error as the bridge would.
class Printer {
  public:
    Printer(const Output& output, std::shared_ptr<std::atomic<bool>> cancel)
        : jsonl_(output.jsonl),
          quiet_(output.quiet),
          silent_(output.summary),
          bar_(platform::standard_error_is_terminal() && !output.quiet && !output.summary),
          cancel_(std::move(cancel)) {}

    engine::BatchHost host() {
        engine::BatchHost host{.send_log =
                                   [this](const std::string& message, engine::LogType type) {
                                       if (quiet_ && type != engine::LogType::error) {
                                           return;
                                       }
                                       call(bridge::ADD_LOG_ENTRY, message,
                                            std::string(engine::log_type_text(type)));
                                   },
                               .reset_gui =
                                   [this](const engine::BatchOutcome& outcome) {
                                       if (quiet_ && outcome.complete()) {
                                           return;
                                       }
                                       call(bridge::RESET_GUI, outcome.title, outcome.message);
                                   },
                               .update_progress = {},
                               .cancel = cancel_};
        host.update_progress = [this](const engine::Progress& progress) {
            if (progress.phase == engine::Phase::done && !progress.ok) {
                failed_.push_back(progress);
            }
            if (bar_) {
                draw(progress);
            }
        };
        return host;
    }

    // The tools that failed, as their results came.
    const std::vector<engine::Progress>& failed() const { return failed_; }

  private:
    // One line on standard error, drawn over itself: the tool, its place, the download with its
    // speed and the time left. It is made to fit the terminal's width as it is at each drawing,
    // so that it never wraps onto a line of its own.
    void draw(const engine::Progress& progress) {
        std::string line;
        if (progress.phase != engine::Phase::done && progress.phase != engine::Phase::end) {
            // The catalog's name, never a terminal's command.
            std::string name = progress.tool.is_string()
                                   ? text::one_line_text(progress.tool.get<std::string>())
                                   : std::string("Shared data package");
            if (progress.count > 0 && progress.index > 0) {
                name += " (" + std::to_string(progress.index) + " of " +
                        std::to_string(progress.count) + ")";
            }
            std::vector<std::string> details;
            int bar_width = 0;
            if (progress.phase == engine::Phase::download) {
                details = download_details(name, progress);
                bar_width = 24;
            } else if (progress.phase == engine::Phase::retry) {
                // The bar would sit still: the wait is said instead.
                const auto seconds = std::max<int64_t>(1, (progress.wait_ms + 500) / 1000);
                details = {"retrying in " + std::to_string(seconds) + " s",
                           "(attempt " + std::to_string(progress.attempt) + " of " +
                               std::to_string(progress.attempts) + ")"};
            }
            line = fitted(name, bar_width, progress, details,
                          platform::terminal_columns().value_or(80) - 1);
        }
        std::cerr << "\r\x1b[2K" << line << std::flush;
        shown_ = !line.empty();
    }

    // "1.2 MB of 3.4 MB", "12 s left", "35 %", "2.1 MB/s": what is known of the download, the
    // least needed last (a narrow terminal keeps the time left before the speed).
    std::vector<std::string> download_details(const std::string& name,
                                              const engine::Progress& progress) {
        const auto now = std::chrono::steady_clock::now();
        if (name != download_name_ || progress.received < download_received_) {
            download_name_ = name;  // a new download: its speed is measured from here
            download_start_ = now;
        }
        download_received_ = progress.received;
        std::vector<std::string> details = {text::size_text(progress.received)};
        if (progress.total > 0) {
            details.front() += " of " + text::size_text(progress.total);
            details.push_back(std::to_string(progress.received * 100 / progress.total) + " %");
        }
        const double seconds = std::chrono::duration<double>(now - download_start_).count();
        if (seconds >= 0.5 && progress.received > 0) {
            const double speed = static_cast<double>(progress.received) / seconds;
            if (progress.total > progress.received) {
                const auto left =
                    static_cast<uint64_t>(static_cast<double>(progress.total - progress.received) /
                                          speed) +
                    1;
                details.insert(details.begin() + 1,
                               (left >= 60 ? std::to_string(left / 60) + " min " : "") +
                                   std::to_string(left % 60) + " s left");
            }
            details.push_back(text::size_text(static_cast<uint64_t>(speed)) + "/s");
        }
        return details;
    }

    // The line in at most `room` characters: the bar narrows, then goes, then the details go from
    // the last, and a name too long is cut with "…".
    static std::string fitted(const std::string& name, int bar_width,
                              const engine::Progress& progress,
                              const std::vector<std::string>& details, int room) {
        room = std::max(room, 2);
        for (size_t keep = details.size() + 1; keep-- > 0;) {
            std::string info;
            for (size_t i = 0; i < keep; ++i) {
                info += " " + details[i];
            }
            const int fixed = static_cast<int>(text_width(name) + text_width(info));
            const int width = std::min(bar_width, room - fixed - 1);
            if (bar_width > 0 && width >= 8) {
                return name + " " + bar(progress.received, progress.total, width) + info;
            }
            if (fixed <= room) {
                return name + info;
            }
        }
        // Cut at a character's start, leaving room for the ellipsis.
        std::string cut;
        int kept = 0;
        for (const char c : name) {
            if (starts_character(c) && ++kept > room - 1) {
                break;
            }
            cut += c;
        }
        return cut + "\u2026";
    }

    static std::string bar(uint64_t received, uint64_t total, int width) {
        const int full =
            total > 0 ? static_cast<int>(received * static_cast<uint64_t>(width - 2) / total) : 0;
        return "[" + std::string(full, '#') + std::string(width - 2 - full, '.') + "]";
    }

    void call(const char* function, const std::string& first, const std::string& second) {
        if (silent_) {
            return;  // the log file has every line; standard output only the summary
        }
        if (shown_) {
            std::cerr << "\r\x1b[2K" << std::flush;  // the bar makes way for the line
            shown_ = false;
        }
        std::string line;
        try {
            const catalog::Json args = {first, second};
            line = jsonl_
                       ? catalog::Json{{"function", function}, {"args", args}}.dump(-1, ' ', true)
                       : args.dump(-1, ' ', true);  // only to refuse what is not UTF-8
        } catch (const catalog::Json::exception& error) {
            std::cerr << "Error calling JS function " << function << ": " << error.what()
                      << std::endl;
            return;
        }
        // What the catalog or the server put in a line is shown, never obeyed by the terminal;
        // the leading line breaks are the program's own.
        if (jsonl_) {
            std::cout << line << std::endl;
        } else if (std::string_view(function) == bridge::ADD_LOG_ENTRY) {
            const size_t text = first.find_first_not_of('\n');
            std::cout << first.substr(0, std::min(text, first.size()))
                      << text::one_line_text(text == std::string::npos ? std::string_view()
                                                                       : first.substr(text))
                      << std::endl;
        } else {
            std::cout << text::one_line_text(first) << ": " << text::one_line_text(second)
                      << std::endl;
        }
    }

    bool jsonl_;
    bool quiet_;
    bool silent_;
    bool bar_;
    bool shown_ = false;
    std::string download_name_;
    uint64_t download_received_ = 0;
    std::chrono::steady_clock::time_point download_start_;
    std::shared_ptr<std::atomic<bool>> cancel_;
    std::vector<engine::Progress> failed_;
};

// Ctrl-C asks the running batch to stop at its next safe point.
std::atomic<bool>* interrupted = nullptr;

void stop_requested() {
    if (interrupted) {
        interrupted->store(true);
    }
}

// A JSON array as the page would send it, or a comma-separated list of texts.
std::optional<catalog::Json> list_argument(const std::string& text) {
    if (text.starts_with("[")) {
        auto list = catalog::Json::parse(text, nullptr, false);
        if (list.is_discarded() || !list.is_array()) {
            return std::nullopt;
        }
        return list;
    }
    auto list = catalog::Json::array();
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(',', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        std::string item = text.substr(start, end - start);
        item.erase(0, item.find_first_not_of(" \t"));
        item.erase(item.find_last_not_of(" \t") + 1);
        if (!item.empty()) {
            list.push_back(item);
        }
        start = end + 1;
    }
    return list;
}

// For the crash tests only: KELVORA_TEST_CRASH_AT=N ends the process at once just before
// the N-th change to the disk of a folder change or of a recovery (see engine::StepHook), as a
// power cut or a kill would; KELVORA_TEST_FAIL_AT=STEP makes the first change of that kind
// ("undo", "rename", ...) fail, as a file held open by another program would.
engine::StepHook crash_hook(const locations::Environment& env) {
    const auto at = env("KELVORA_TEST_CRASH_AT");
    if (const auto fail = env("KELVORA_TEST_FAIL_AT"); fail && !at) {
        return
            [step = *fail, failed = std::make_shared<std::atomic<bool>>(false)](const char* name) {
                if (step == name && !failed->exchange(true)) {
                    throw engine::FileError("injected failure");
                }
            };
    }
    if (!at) {
        return {};
    }
    // Counted across threads: a deletion shares its subfolders between several.
    return [count = std::make_shared<std::atomic<int>>(0), target = std::stoi(*at)](const char*) {
        if (++*count == target) {
            platform::end_process_now();
        }
    };
}

// The first id that names no tool of the catalog document `known`, with the nearest id when one
// is close: nothing when every id names one. A removal also knows the tools of the record of
// installed versions. Nothing is said when the catalog cannot be read as a list of tools: the batch
// reports that.
std::optional<std::string> unknown_tool(const catalog::Json& ids, const catalog::Json& known) {
    const catalog::ToolList tools(known);
    if (!tools.error().empty()) {
        return std::nullopt;
    }
    for (const catalog::Json& id : ids) {
        if (tools.find(catalog::ToolId(id))) {
            continue;
        }
        const std::string typed = id.is_string() ? id.get<std::string>() : id.dump();
        // Both the id typed and the catalog's are shown as text, never as a terminal's command.
        const std::string shown = text::one_line_text(typed);
        std::string said = "unknown tool '" + shown + "'";
        size_t nearest = 3;  // letters changed, added or taken away
        for (const catalog::Tool& tool : tools.tools()) {
            const catalog::Json& other = tool.id().json();
            if (other.is_string()) {
                const size_t distance = edit_distance(typed, other.get<std::string>());
                if (distance < nearest) {
                    nearest = distance;
                    said = "unknown tool '" + shown + "'; did you mean '" +
                           text::one_line_text(other.get<std::string>()) + "'?";
                }
            }
        }
        return said + " (kelvora-tools tools lists them)";
    }
    return std::nullopt;
}

// The flag that Ctrl-C sets, for every batch of this run.
std::shared_ptr<std::atomic<bool>> cancellation() {
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    interrupted = cancel.get();
    platform::on_interrupt(&stop_requested);
    return cancel;
}

// The installed state's entry of a tool, or nothing.
const catalog::Json* tool_in(const catalog::Json& installed, const catalog::Json& id) {
    for (const catalog::Json& tool : installed) {
        if (catalog::ToolId(tool.at("id")) == catalog::ToolId(id)) {
            return &tool;
        }
    }
    return nullptr;
}

// What the installed state says of a tool in one version: {"state", "version"}, the state being
// "installed", "partial" or "absent".
catalog::Json state_in(const catalog::Json* tool, int year) {
    if (tool) {
        for (const catalog::Json& where : tool->at("installed")) {
            if (where.value("year", 0) == year) {
                return {{"state", where.at("state")}, {"version", where.at("version")}};
            }
        }
    }
    return {{"state", "absent"}, {"version", nullptr}};
}

// The versions a batch was asked for, each once, in the order asked.
std::vector<int> chosen_years(const engine::BatchRequest& request) {
    std::vector<int> chosen;
    for (int year : request.years) {
        if (std::ranges::find(chosen, year) == chosen.end()) {
            chosen.push_back(year);
        }
    }
    return chosen;
}

// For scripts: each tool asked for, in each version asked for, before the batch and after it,
// and what became of it there ("installed", "updated", "reinstalled", "removed",
// "nothing_to_do", "failed").
catalog::Json tool_summaries(const catalog::Json& before, const catalog::Json& after,
                             const engine::BatchRequest& request, bool install) {
    const std::vector<int> chosen = chosen_years(request);
    catalog::Json tools = catalog::Json::array();
    for (const catalog::ToolId& id : request.tools) {
        const catalog::Json* was = tool_in(before, id.json());
        const catalog::Json* is = tool_in(after, id.json());
        catalog::Json versions = catalog::Json::array();
        for (int year : chosen) {
            const catalog::Json then = state_in(was, year);
            const catalog::Json now = state_in(is, year);
            std::string outcome;
            if (install) {
                const bool current = now["state"] == "installed" && is &&
                                     now["version"] == is->value("version", catalog::Json());
                outcome = !current                    ? "failed"
                          : then["state"] == "absent" ? "installed"
                          : then == now               ? "reinstalled"
                                                      : "updated";
            } else {
                outcome = then["state"] == "absent"  ? "nothing_to_do"
                          : now["state"] == "absent" ? "removed"
                                                     : "failed";
            }
            versions.push_back(
                {{"year", year}, {"before", then}, {"after", now}, {"outcome", outcome}});
        }
        const catalog::Json* named = is ? is : was;
        tools.push_back({{"id", id.json()},
                         {"name", named ? named->value("name", catalog::Json()) : nullptr},
                         {"versions", versions}});
    }
    return tools;
}

// "SketchUp 2024", "SketchUp 2024 and 2025", "SketchUp 2024, 2025 and 2026".
std::string years_text(const std::vector<int>& years) {
    std::string text = "SketchUp ";
    for (size_t i = 0; i < years.size(); ++i) {
        text += (i == 0 ? "" : i + 1 == years.size() ? " and " : ", ") + std::to_string(years[i]);
    }
    return text;
}

// A failed tool in the window's plain words: what happened, then what each version of the batch
// holds now ("The download of T broke off after 1.2 MB; SketchUp 2024 keeps version 1.").
std::string failure_sentence(const engine::Progress& result, const catalog::Json& after,
                             const std::vector<int>& years, bool install) {
    const catalog::Json* tool = tool_in(after, result.id.json());
    const std::string name = text::one_line_text(
        result.tool.is_string() ? result.tool.get<std::string>() : result.id.json().dump());
    std::string what = name + (install ? " could not be installed" : " could not be removed");
    if (install && result.failure) {
        const long status = result.failure->http_status;
        const uint64_t received = result.failure->received;
        what = status ? "The server refused the download of " + name + " (HTTP " +
                            std::to_string(status) + ")"
               : received
                   ? "The download of " + name + " broke off after " + text::size_text(received)
                   : "The download of " + name + " could not be made";
    }
    // The versions that hold the tool whole, by the version they hold, in the order first met.
    std::vector<std::pair<catalog::Json, std::vector<int>>> held;
    std::vector<int> partial;
    for (int year : years) {
        const catalog::Json here = state_in(tool, year);
        if (here["state"] == "partial") {
            partial.push_back(year);
        } else if (here["state"] == "installed") {
            auto same = std::ranges::find_if(
                held, [&](const auto& h) { return h.first == here["version"]; });
            if (same == held.end()) {
                held.push_back({here["version"], {}});
                same = std::prev(held.end());
            }
            same->second.push_back(year);
        }
    }
    std::vector<std::string> parts;
    for (const auto& [version, where] : held) {
        const bool one = where.size() == 1;
        if (!install) {
            parts.push_back(years_text(where) + (one ? " still has it" : " still have it"));
        } else if (!version.is_string()) {
            parts.push_back(years_text(where) +
                            (one ? " keeps the version it had" : " keep the version they had"));
        } else {
            const bool current = tool && tool->value("version", catalog::Json()) == version;
            parts.push_back(
                years_text(where) +
                (current ? (one ? " now has" : " now have") : (one ? " keeps" : " keep")) +
                " version " + text::one_line_text(version.get<std::string>()));
        }
    }
    if (!partial.empty()) {
        parts.push_back(years_text(partial) + (partial.size() == 1 ? " holds" : " hold") +
                        " only part of it");
    }
    if (install && parts.empty()) {
        parts.emplace_back("nothing was installed");
    }
    for (size_t i = 0; i < parts.size(); ++i) {
        what += "; " + parts[i];
    }
    return what + ".";
}

// Runs one batch of the engine on a loaded catalog, as the window's worker would: 0 when it ends
// complete, 130 when it was cancelled, 1 otherwise. With a summary, adds what became of each tool
// in each version to `summary`.
int run_batch(const catalog::Catalog& held, const Context& context, bool install,
              const engine::BatchRequest& request, const Output& output,
              const std::shared_ptr<std::atomic<bool>>& cancel, catalog::Json* summary = nullptr) {
    Printer printer(output, cancel);
    engine::Settings settings = context.engine_settings();
    settings.step_hook = crash_hook(locations::process_environment());
    const catalog::Json before =
        summary ? engine::installed_tools(held.all_tools_data(), settings) : catalog::Json();
    const engine::BatchOutcome outcome =
        install ? engine::run_installation_batch(request, held, settings, printer.host())
                : engine::run_uninstallation_batch(request, held, settings, printer.host());
    if (!outcome.log_file.empty() && !output.quiet) {
        std::cerr << "Log file: " << platform::utf8_of(outcome.log_file) << std::endl;
    }
    const bool told = summary || !printer.failed().empty();
    const catalog::Json after =
        told ? engine::installed_tools(held.all_tools_data(), settings) : catalog::Json();
    if (!printer.failed().empty()) {
        // After the log, what the window's dialog would say of each failed tool.
        std::vector<int> chosen = chosen_years(request);
        std::ranges::sort(chosen);
        for (const engine::Progress& failed : printer.failed()) {
            std::cerr << failure_sentence(failed, after, chosen, install) << std::endl;
        }
    }
    if (summary) {
        for (catalog::Json& tool : tool_summaries(before, after, request, install)) {
            (*summary)["tools"].push_back(std::move(tool));
        }
        // The worst ending of the batches it holds.
        const std::string ending = bridge::ending_text(outcome.ending);
        if (!summary->contains("ending") || (*summary)["ending"] == "complete") {
            (*summary)["ending"] = ending;
        }
        (*summary)["log_file"] = platform::utf8_of(outcome.log_file);
    }
    if (outcome.ending == engine::BatchEnding::cancelled) {
        return 130;
    }
    return outcome.complete() ? 0 : 1;
}

catalog::Json new_summary(const std::string& command) {
    return {{"command", command}, {"tools", catalog::Json::array()}};
}

void print_summary(const catalog::Json& summary) {
    std::cout << summary.dump(-1, ' ', true) << std::endl;
}

// Loads the catalog, checks the ids against it, and runs one batch.
int batch(const Context& context, bool install, const catalog::Json& years,
          const catalog::Json& tools, const Output& output) {
    catalog::Catalog held;
    // Standard output carries only the batch, so the loader's line goes to standard error.
    engine::load_tools_list(held, context.server.tools_list_url, context.server.catalog_http,
                            std::cerr);
    if (!held.empty()) {
        catalog::Json known = held.all_tools_data();
        try {
            if (!install) {
                for (const catalog::Json& tool :
                     engine::installed_tools(known, context.engine_settings())) {
                    known["tools"].push_back({{"id", tool.at("id")}});
                }
            }
        } catch (const std::exception&) {
            // A catalog that cannot be read as tools: the batch reports it.
        }
        if (const auto unknown = unknown_tool(tools, known)) {
            return usage_error(*unknown);
        }
    }
    engine::BatchRequest request{.years = bridge::filter_years(years), .tools = {}};
    for (const catalog::Json& id : tools) {
        request.tools.emplace_back(id);
    }
    catalog::Json summary = new_summary(install ? "install" : "uninstall");
    const int status = run_batch(held, context, install, request, output, cancellation(),
                                 output.summary ? &summary : nullptr);
    if (output.summary) {
        print_summary(summary);
    }
    return status;
}

// Prints rows as columns, each as wide as its widest cell, two spaces apart; the first row is
// the heading.
void print_table(std::vector<std::vector<std::string>> rows) {
    for (auto& row : rows) {
        for (std::string& cell : row) {
            cell = text::one_line_text(cell);  // a catalog's text, never a terminal's command
        }
    }
    std::vector<size_t> widths;
    for (const auto& row : rows) {
        widths.resize(std::max(widths.size(), row.size()));
        for (size_t i = 0; i < row.size(); ++i) {
            widths[i] = std::max(widths[i], text_width(row[i]));
        }
    }
    for (const auto& row : rows) {
        std::string line;
        for (size_t i = 0; i < row.size(); ++i) {
            line += row[i];
            if (i + 1 < row.size()) {
                line += std::string(widths[i] - text_width(row[i]) + 2, ' ');
            }
        }
        line.erase(line.find_last_not_of(' ') + 1);
        std::cout << line << '\n';
    }
}

std::string text_of(const catalog::Json& value) {
    return value.is_string() ? value.get<std::string>() : value.is_null() ? "" : value.dump();
}

// The years where a tool of the status has an update, as the window offers them for "Update".
std::vector<int> update_years(const catalog::Json& tool) {
    std::vector<int> years;
    for (const catalog::Json& year : tool.value("update_years", catalog::Json::array())) {
        years.push_back(year.get<int>());
    }
    return years;
}

int versions(const Context& context, bool json) {
    try {
        auto list = locations::get_available_versions(context.where);
        engine::mark_unfinished_versions(list, context.where);
        if (json) {
            std::cout << list.dump() << '\n';
            return 0;
        }
        std::vector<std::vector<std::string>> rows = {{"Version", "SketchUp", "Plugins folder"}};
        for (const catalog::Json& version : list) {
            rows.push_back({text_of(version["year"]),
                            version["is_installed"].get<bool>() ? "installed" : "not installed",
                            version["plugins_found"].get<bool>()
                                ? text_of(version["plugins_folder"])
                                : "none yet"});
        }
        print_table(rows);
        return 0;
    } catch (const std::exception& error) {
        std::cerr << "kelvora-tools: the version list failed: " << error.what() << '\n';
        return 1;
    }
}

// The status as the window shows it, each tool with "update_available".
catalog::Json status_of(const catalog::Catalog& held, const Context& context) {
    catalog::Json tools = engine::installed_tools(held.all_tools_data(), context.engine_settings());
    for (catalog::Json& tool : tools) {
        tool["update_available"] = !update_years(tool).empty();
        tool["catalog_loaded"] = !held.empty();
    }
    return tools;
}

int status(const Context& context, bool json) {
    catalog::Catalog held;
    // Standard output carries only the result, so the loader's line goes to standard error.
    engine::load_tools_list(held, context.server.tools_list_url, context.server.catalog_http,
                            std::cerr);
    const catalog::Json tools = status_of(held, context);
    if (json) {
        std::cout << tools.dump() << '\n';
    } else {
        std::vector<std::vector<std::string>> rows = {
            {"Id", "Name", "Catalog", "Installed", "Update"}};
        for (const catalog::Json& tool : tools) {
            std::string installed;
            for (const catalog::Json& where : tool["installed"]) {
                const catalog::Json& version = where["version"];
                installed += (installed.empty() ? "" : ", ") + text_of(where["year"]) + " " +
                             (version.is_null() ? "version unknown" : "v" + text_of(version)) +
                             (where["state"] == "partial" ? " (in part)" : "");
            }
            std::string update;
            for (int year : update_years(tool)) {
                update += (update.empty() ? "available in " : ", ") + std::to_string(year);
            }
            rows.push_back({text_of(tool["id"]), text_of(tool["name"]),
                            tool["in_catalog"].is_null()     ? "not checked"
                            : tool["in_catalog"].get<bool>() ? "v" + text_of(tool["version"])
                                                             : "not listed",
                            installed.empty() ? "not installed" : installed, update});
        }
        print_table(rows);
    }
    for (const auto& unfinished : engine::unfinished_versions(context.where)) {
        std::cerr << "SketchUp " << unfinished.year
                  << " needs attention: an earlier run left an unfinished change in "
                  << platform::utf8_of(unfinished.staging)
                  << "; the next installation or removal tries again to put it back.\n";
    }
    // What is installed is printed all the same (from the disk and the record), but without a
    // catalog nothing can say whether it is up to date.
    return held.empty() ? 1 : 0;
}

int tools(const Context& context, bool json) {
    catalog::Catalog held;
    // Standard output carries only the result, so the loader's line goes to standard error.
    engine::load_tools_list(held, context.server.tools_list_url, context.server.catalog_http,
                            std::cerr);
    try {
        const catalog::Json tools = catalog::get_available_tools(held.all_tools_data());
        if (json) {
            std::cout << tools.dump() << '\n';
        } else {
            std::vector<std::vector<std::string>> rows = {{"Id", "Name", "Version", "Free"}};
            for (const catalog::Json& tool : tools) {
                rows.push_back({text_of(tool["id"]), text_of(tool["name"]),
                                text_of(tool["version"]),
                                tool.value("is_free", false) ? "free" : ""});
            }
            print_table(rows);
        }
    } catch (const std::exception& error) {
        std::cerr << "kelvora-tools: the tool list failed: " << error.what() << '\n';
        return 1;
    }
    return held.empty() ? 1 : 0;
}

// Updates every tool that has an update, each in the versions that hold another version of it,
// one batch for each set of versions as the window's "Update all" does. Stops at a cancel.
// With --dry-run, says what would change and changes nothing: one line a tool, or with --json
// the summary with the versions it would update.
int upgrade(const Context& context, const Output& output) {
    catalog::Catalog held;
    engine::load_tools_list(held, context.server.tools_list_url, context.server.catalog_http,
                            std::cerr);
    if (held.empty()) {
        std::cerr << "kelvora-tools: without the tool list nothing can say what is out of date\n";
        return 1;
    }
    const catalog::Json tools = status_of(held, context);
    const auto cancel = cancellation();
    catalog::Json summary = new_summary("upgrade");
    summary["ending"] = "complete";
    if (output.dry_run) {
        summary["dry_run"] = true;
    }
    int status = 0;
    int updated = 0;
    for (const catalog::Json& tool : tools) {
        const std::vector<int> years = update_years(tool);
        if (years.empty()) {
            continue;
        }
        ++updated;
        if (output.dry_run) {
            catalog::Json versions = catalog::Json::array();
            std::string line;
            for (int year : years) {
                const catalog::Json now = state_in(&tool, year);
                versions.push_back({{"year", year}, {"before", now}, {"after", tool["version"]}});
                line +=
                    (line.empty() ? "" : ", ") + std::to_string(year) + " " +
                    (now["version"].is_null() ? "version unknown" : "v" + text_of(now["version"])) +
                    " \u2192 v" + text_of(tool["version"]);
            }
            summary["tools"].push_back(
                {{"id", tool["id"]}, {"name", tool["name"]}, {"versions", versions}});
            if (!output.summary) {
                std::cout << text::one_line_text("Would update " + text_of(tool["name"]) + ": " +
                                                 line)
                          << '\n';
            }
        }
    }
    for (const engine::UpdateBatch& batch :
         output.dry_run ? std::vector<engine::UpdateBatch>() : engine::update_batches(tools)) {
        const int outcome = run_batch(held, context, true, {batch.years, batch.ids}, output, cancel,
                                      output.summary ? &summary : nullptr);
        if (outcome == 130) {
            status = 130;
            break;
        }
        status = std::max(status, outcome);
    }
    if (output.summary) {
        print_summary(summary);
    }
    if (updated == 0 && !output.quiet) {
        std::cerr << "Every installed tool is up to date.\n";
    }
    return status;
}

// The supported versions whose Plugins folder is there: what "--years installed" names.
catalog::Json versions_with_plugins(const Context& context) {
    catalog::Json years = catalog::Json::array();
    for (int year : context.where.sketchup_versions) {
        if (engine::folder_exists(locations::get_sketchup_plugins_path(context.where, year))) {
            years.push_back(year);
        }
    }
    return years;
}

// The usage error for the first version chosen that has no Plugins folder (nothing can be
// installed there or removed from there); nothing when every one has it.
std::optional<std::string> without_plugins(const Context& context, const catalog::Json& years) {
    for (int year : bridge::filter_years(years)) {
        const auto plugins = locations::get_sketchup_plugins_path(context.where, year);
        if (!engine::folder_exists(plugins)) {
            return "SketchUp " + std::to_string(year) + " has no Plugins folder at " +
                   platform::utf8_of(plugins) + "; start it once to make one";
        }
    }
    return std::nullopt;
}

// For the Windows setup and its uninstaller only, and so not in the help (see
// platform/installation.h):
//   setup-running FOLDER                   5 when a copy of the program runs from FOLDER, else 0
//   setup-path add FOLDER                  0 appended, 10 created, 11 there already
//   setup-path remove FOLDER created|appended   0 removed, 11 not there
// A PATH that cannot be read or written is left as it was: 3, with the reason on standard error.
int setup_command(const std::vector<std::string>& args) {
    if (args[0] == "setup-running" && args.size() == 2) {
        return platform::runs_from_folder(platform::path_of(args[1])) ? 5 : 0;
    }
    const bool add = args.size() == 3 && args[1] == "add";
    const bool remove =
        args.size() == 4 && args[1] == "remove" && (args[3] == "created" || args[3] == "appended");
    if (args[0] != "setup-path" || (!add && !remove)) {
        return usage_error(
            "the setup's commands are setup-running FOLDER and setup-path "
            "add|remove FOLDER");
    }
    try {
        const auto folder = platform::path_of(args[2]);
        switch (add ? platform::add_to_user_path(folder)
                    : platform::remove_from_user_path(folder, args[3] == "created")) {
            case platform::PathChange::appended:
            case platform::PathChange::removed:
                return 0;
            case platform::PathChange::created:
                return 10;
            case platform::PathChange::already:
            case platform::PathChange::not_there:
                return 11;
            case platform::PathChange::unsupported:
                break;
        }
        std::cerr << "kelvora-tools: the user's PATH is not changed on this system" << std::endl;
    } catch (const platform::PathError& error) {
        std::cerr << "kelvora-tools: " << error.what() << std::endl;
    }
    return 3;
}

int run(const std::vector<std::string>& args) {
    if (args.empty()) {
        return usage_error("no command given");
    }
    const std::string& command = args[0];
    if (command == "setup-running" || command == "setup-path") {
        return setup_command(args);
    }
    // A setup of this folder waits for this run to end before it replaces the program.
    platform::mark_running_from_program_folder();
    if (command == "--help" || command == "-h" || command == "help") {
        std::cout << usage;
        return 0;
    }
    if (command == "--version") {
        std::cout << "kelvora-tools " << KELVORA_VERSION << '\n';
        return 0;
    }
    const auto known = std::find_if(std::begin(commands), std::end(commands),
                                    [&](const Command& c) { return c.name == command; });
    if (known == std::end(commands)) {
        return usage_error(unknown_command(command));
    }
    if (std::find_if(args.begin() + 1, args.end(), [](const std::string& arg) {
            return arg == "--help" || arg == "-h";
        }) != args.end()) {
        std::cout << known->help;
        return 0;
    }
    const bool is_batch = command == "install" || command == "uninstall";
    const bool is_query = command == "versions" || command == "tools" || command == "status";
    const std::vector<std::string_view> options =
        is_query ? std::vector<std::string_view>{"--json"}
        : is_batch
            ? std::vector<std::string_view>{"--years", "--tools", "--jsonl", "--json", "--quiet"}
            : std::vector<std::string_view>{"--jsonl", "--json", "--quiet", "--dry-run"};
    std::optional<catalog::Json> years, ids;
    bool years_installed = false;
    Output output;
    // JSON for a program reading the output; a table for a person at a terminal.
    bool json = !platform::standard_output_is_terminal();
    for (size_t i = 1; i < args.size(); ++i) {
        // "--years 2024" and "--years=2024" alike.
        std::string option = args[i];
        std::optional<std::string> value;
        if (const size_t equals = option.find('=');
            option.starts_with("--") && equals != 2 && equals != std::string::npos) {
            value = option.substr(equals + 1);
            option.erase(equals);
        }
        if (!option.starts_with("-")) {
            return usage_error("'" + command + "' takes no argument '" + option +
                               "'; its options are " + joined_words(options));
        }
        if (std::ranges::find(options, option) == options.end()) {
            return usage_error(unknown_option(option, options, command));
        }
        if (option == "--years" || option == "--tools") {
            if (!value && i + 1 < args.size()) {
                value = args[++i];
            }
            if (!value) {
                return usage_error(option + " needs a value");
            }
            if (option == "--years" && *value == "installed") {
                years_installed = true;
                years = catalog::Json::array();
                continue;
            }
            auto list = list_argument(*value);
            if (!list) {
                return usage_error(option + " takes a JSON array or a comma-separated list");
            }
            (option == "--years" ? years : ids) = std::move(list);
            continue;
        }
        if (value) {
            return usage_error(option + " takes no value");
        }
        if (option == "--json") {
            json = true;
            output.summary = !is_query;
        } else if (option == "--jsonl") {
            output.jsonl = true;
        } else if (option == "--quiet") {
            output.quiet = true;
        } else {
            output.dry_run = true;
        }
    }
    if (is_batch && (!years || !ids)) {
        return usage_error("'" + command + "' needs --years and --tools");
    }
    // Checked before anything is downloaded: a batch for no version would only fail later.
    if (is_batch && years->empty() && !years_installed) {
        return usage_error("--years names no SketchUp version");
    }
    if (const auto year = is_batch ? unsupported_year(*years) : std::nullopt) {
        return usage_error("'" + *year + "' is not a SketchUp version this program supports (" +
                           KELVORA_YEARS_TEXT ")");
    }
    Context context;
    try {
        context = bridge::context_from_environment(locations::process_environment());
    } catch (const std::exception& error) {
        std::cerr << "kelvora-tools: " << error.what() << '\n';
        return 2;
    }
    if (is_batch) {
        if (years_installed) {
            years = versions_with_plugins(context);
            if (years->empty()) {
                return usage_error("--years installed: no SketchUp version has a Plugins folder");
            }
        }
        // A version without a Plugins folder could only be skipped: said before any download.
        if (const auto missing = without_plugins(context, *years)) {
            return usage_error(*missing);
        }
        return batch(context, command == "install", *years, *ids, output);
    }
    if (command == "upgrade") {
        return upgrade(context, output);
    }
    if (command == "status") {
        return status(context, json);
    }
    return command == "versions" ? versions(context, json) : tools(context, json);
}

}  // namespace

int main(int argc, char** argv) {
    try {
        platform::prepare_standard_streams();
        std::vector<std::string> arguments = platform::program_arguments(argc, argv);
        if (!arguments.empty()) {
            arguments.erase(arguments.begin());
        }
        return run(arguments);
    } catch (const std::exception& error) {
        std::cerr << "kelvora-tools: " << error.what() << '\n';
        return 1;
    } catch (...) {
        std::cerr << "kelvora-tools: an unknown failure\n";
        return 1;
    }
}
