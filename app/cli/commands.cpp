/*
 * Finds the command named by the first argument and runs it with the options that follow. run()
 * answers the setup, completion, help and version words itself; other names are looked up in the
 * commands table, whose row says which options are accepted, whether versions and tools are
 * required, and which function runs. Options are read and checked before the context is made from
 * the environment, and the handler comes last; what it returns is the exit status. The three batch
 * commands share batch_command, which settles the list of versions before the batch starts.
 */
#include "app/cli/commands.h"

#include <algorithm>
#include <iostream>
#include <iterator>
#include <optional>
#include <string_view>

#include "app/cli/arguments.h"
#include "app/cli/batch_commands.h"
#include "app/cli/query_commands.h"
#include "app/cli/setup_commands.h"
#include "app/cli/usage.h"
#include "app/shared/batch_call.h"
#include "engine/words/batch_kinds.h"
#include "kelvora/build_info.h"
#include "locations/locations.h"
#include "platform/installation.h"
#include "platform/system.h"
#include "text/plain_text.h"

namespace cli {

namespace {

// install, uninstall and rollback, once the versions named are known to be supported: "--years
// installed" made the list of versions with a Plugins folder, and a version without one is
// refused before any download (it could only be skipped).
int batch_command(const Context& context, const Invocation& invocation, engine::BatchKind kind) {
    // Read without a check: run() refuses a batch that lacks --years or --tools before it calls
    // the handler, so both values are there. With "installed", the list copied here is replaced,
    // not added to.
    catalog::Json years = *invocation.years;
    if (invocation.years_installed) {
        years = versions_with_plugins(context);
        if (years.empty()) {
            // Stops here, since an empty list has no version for the next check to refuse and
            // would go on as a batch for none.
            return usage_error("--years installed: no SketchUp version has a Plugins folder");
        }
    }
    // Runs on the expanded list too. The first version without a folder refuses the whole batch,
    // even when the others could be served.
    if (const auto missing = without_plugins(context, years)) {
        return usage_error(*missing);
    }
    return batch(context, kind, years, *invocation.ids, invocation.output);
}

// The ids in the order given, each once; a repeat is said on standard error and dropped, so that
// a tool named twice is acted on, and counted, once.
catalog::Json without_repeats(const catalog::Json& ids) {
    catalog::Json once = catalog::Json::array();
    std::vector<catalog::ToolId> seen;
    for (const catalog::Json& id : ids) {
        // Compared as a ToolId, but the JSON value as given is what goes into the result. For
        // ["a", "b", "a"] the result is ["a", "b"].
        const catalog::ToolId tool(id);
        if (std::ranges::find(seen, tool) != seen.end()) {
            // One line for each repeat: an id named three times is reported twice. It goes to
            // standard error because standard output may be read as JSON.
            std::cerr << "kelvora-tools: --tools names "
                      << text::one_line_text("'" + tool.text() + "'")
                      << " more than once; it is acted on once\n";
            continue;
        }
        seen.push_back(tool);
        once.push_back(id);
    }
    return once;
}

// One row of the table below, whose designated initializers must keep the order of these fields,
// as C++ requires. The kind decides what run() demands: only batch makes --years and --tools
// mandatory, so a command for which they are optional has to be a query or other.
struct Command {
    // What a command asks of its options: a query prints what is there (--json is its table's
    // form), a batch needs --years and --tools (--json is its summary).
    enum class Kind { query, batch, other };
    // A view, not a copy: the text it points to has to live as long as the table, as a literal
    // does.
    std::string_view name;
    std::string help;  // for "kelvora-tools COMMAND --help"
    // Passed to read_options. The help is separate text, so a new option has to be added in both
    // places.
    std::vector<std::string_view> options;
    Kind kind = Kind::other;
    // A plain function pointer, so the lambdas in the table cannot capture; what they need comes
    // in through the two parameters. run() calls it without a check for null, so each row has to
    // set it.
    int (*handler)(const Context& context, const Invocation& invocation) = nullptr;
};
using Kind = Command::Kind;

// The options that install and uninstall share, as their help lists them.
constexpr std::string_view BATCH_OPTIONS =
    R"(  --years YEARS   SketchUp versions: "2024,2025", a JSON array, or "installed" (every version
                  with a Plugins folder)
  --tools IDS     tool ids as the catalog names them: "kelvora_align" or a JSON array
  --json          print only one summary object at the end: per tool and version, what was
                  there before, what is there after, and the outcome
  --jsonl         print the messages the window's page gets, one JSON object per line
  --quiet         print only the errors
)";

// run() takes the row whose name matches exactly, while unknown_command walks the rows in this
// order, so a row's place can decide which name is suggested.
const Command commands[] = {
    {.name = "versions",
     .help = R"(Usage: kelvora-tools versions [--json]

Shows the supported SketchUp versions, each marked installed or not, with its Plugins folder.
A table on a terminal; JSON with --json or when the output goes to a file or a program.
)",
     .options = {"--json"},
     .kind = Kind::query,
     .handler = [](const Context& context,
                   const Invocation& invocation) { return versions(context, invocation.json); }},
    {.name = "tools",
     .help = R"(Usage: kelvora-tools tools [--json]

Loads the tool list from the download server and shows its tools.
A table on a terminal; JSON with --json or when the output goes to a file or a program.
)",
     .options = {"--json"},
     .kind = Kind::query,
     .handler = [](const Context& context,
                   const Invocation& invocation) { return tools(context, invocation.json); }},
    {.name = "status",
     .help = R"(Usage: kelvora-tools status [--json]

Shows each tool's installed version in every SketchUp version, the tool list's version, and
whether an update is available, as the window shows them. A table on a terminal; JSON with
--json or when the output goes to a file or a program. Exit status 1 when the tool list cannot
be loaded (what is installed is shown all the same).
)",
     .options = {"--json"},
     .kind = Kind::query,
     .handler = [](const Context& context,
                   const Invocation& invocation) { return status(context, invocation.json); }},
    {.name = "verify",
     .help = R"(Usage: kelvora-tools verify [--years YEARS] [--tools IDS] [--json]

Reads every file of the installed tools and compares it with what this program put in place (its
size and SHA-256), changing nothing; offline. Says for each tool and SketchUp version "intact", or
which files are modified, missing or added. A tool an earlier release installed is "not yet
verified" until its next installation. Exit status 0 when everything is intact, 1 when something
differs; "repair" puts back what was installed.
  --years YEARS   SketchUp versions: "2024,2025" or a JSON array
  --tools IDS     tool ids: "kelvora_align,7" or a JSON array
  --json          one JSON array: each tool and version with its state and differences
)",
     .options = {"--years", "--tools", "--json"},
     .kind = Kind::query,
     .handler =
         [](const Context& context, const Invocation& invocation) {
             // Without --tools the list stays empty, and an empty JSON array gives the same, so
             // verify cannot tell the two apart.
             std::vector<catalog::ToolId> ids;
             for (const catalog::Json& id : invocation.ids.value_or(catalog::Json::array())) {
                 ids.emplace_back(id);
             }
             // The check for unsupported versions in run() covers batches only; here the years go
             // through filter_years instead.
             return verify(
                 context,
                 invocation.years ? bridge::filter_years(*invocation.years) : std::vector<int>(),
                 ids, invocation.json);
         }},
    {.name = "repository",
     .help = R"(Usage: kelvora-tools repository [--json]

Checks the download server's repository against the maker's signatures, as every load of the
tool list does, and says how it stands: verified (with the versions of its signed metadata and
when they expire), refused (and why), or not verified in a build without the maker's key.
Exit status 1 when it is refused.
)",
     .options = {"--json"},
     .kind = Kind::query,
     .handler = [](const Context& context,
                   const Invocation& invocation) { return repository(context, invocation.json); }},
    {.name = "upgrade",
     .help = R"(Usage: kelvora-tools upgrade [--dry-run | --check] [--json | --jsonl] [--quiet]

Updates every tool that has an update, in each SketchUp version that holds an older version of
it: one batch for each set of versions, one after the other, as "Update all" does in the window.
A tool rolled back stays at its version while the tool list offers the one it was rolled back
from.
  --dry-run       say what would be updated, and change nothing
  --check         as --dry-run, and exit 100 when there is an update, 0 when there is none
  --json          print only one summary object at the end
  --jsonl         print the messages the window's page gets, one JSON object per line
  --quiet         print only the errors
)",
     .options = {"--jsonl", "--json", "--quiet", "--dry-run", "--check"},
     .kind = Kind::other,
     .handler = [](const Context& context,
                   const Invocation& invocation) { return upgrade(context, invocation.output); }},
    {.name = engine::kind_row(engine::BatchKind::repair).command,
     .help = R"(Usage: kelvora-tools repair [--years YEARS] [--quiet]

Finishes or undoes what an earlier run left unfinished (a run that was killed, or a change that
could not be put back while SketchUp held a file open), as the window's Repair does: in every
SketchUp version, or in those of --years, and in the data folder. Then installs again, from the
tool list, each tool whose files differ from what was installed ("verify" says which) or that
is installed only in part; "Every installed tool is intact." when there is none. Exit status 0
when everything is whole afterwards, 1 otherwise (also when the tool list cannot be loaded for
what changed). "status" names a version that needs it.
  --years YEARS   SketchUp versions: "2024,2025" or a JSON array
  --quiet         print only the errors
)",
     .options = {"--years", "--quiet"},
     .kind = Kind::other,
     .handler = [](const Context& context,
                   const Invocation& invocation) { return repair(context, invocation); }},
    {.name = engine::kind_row(engine::BatchKind::installation).command,
     .help = R"(Usage: kelvora-tools install --years YEARS --tools IDS [--json | --jsonl] [--quiet]

Installs or updates tools in the chosen SketchUp versions.
)" + std::string(BATCH_OPTIONS),
     .options = {"--years", "--tools", "--jsonl", "--json", "--quiet"},
     .kind = Kind::batch,
     .handler =
         [](const Context& context, const Invocation& invocation) {
             // Install, uninstall and rollback take the same path; the kind passed is the one
             // difference between their handlers.
             return batch_command(context, invocation, engine::BatchKind::installation);
         }},
    {.name = engine::kind_row(engine::BatchKind::removal).command,
     .help =
         R"(Usage: kelvora-tools uninstall --years YEARS --tools IDS [--json | --jsonl] [--quiet]

Removes tools from the chosen SketchUp versions.
)" + std::string(BATCH_OPTIONS),
     .options = {"--years", "--tools", "--jsonl", "--json", "--quiet"},
     .kind = Kind::batch,
     .handler =
         [](const Context& context, const Invocation& invocation) {
             return batch_command(context, invocation, engine::BatchKind::removal);
         }},
    {.name = engine::kind_row(engine::BatchKind::rollback).command,
     .help =
         R"(Usage: kelvora-tools rollback --years YEARS --tools IDS [--dry-run] [--json | --jsonl]
                         [--quiet]

Puts back the version of each tool that its last update replaced, in the chosen SketchUp
versions, all or nothing in each. Needs no download and no tool list. The version that was
installed is kept in turn, so a rollback can be rolled back. Until the tool list offers another
version, "upgrade" leaves a rolled-back tool as it is; "install" updates it again.
)" + std::string(BATCH_OPTIONS) +
         R"(  --dry-run       say what would be put back, and change nothing
)",
     .options = {"--years", "--tools", "--jsonl", "--json", "--quiet", "--dry-run"},
     .kind = Kind::batch,
     .handler =
         [](const Context& context, const Invocation& invocation) {
             // A --dry-run needs nothing special here: it travels in invocation.output, which
             // batch_command hands on whole.
             return batch_command(context, invocation, engine::BatchKind::rollback);
         }},
};

// The first row within two edits wins, not the nearest one. "instal" is one letter short of
// "install" and gets that suggestion; a word three or more edits from every name gets none. Words
// that run() handles itself, such as "help", are not in the table and so are never suggested.
std::string unknown_command(const std::string& typed) {
    std::string text = "unknown command '" + typed + "'";
    for (const Command& command : commands) {
        if (edit_distance(typed, command.name) <= 2) {
            return text + "; did you mean '" + std::string(command.name) + "'?";
        }
    }
    return text;
}

}  // namespace

int run(const std::vector<std::string>& args) {
    if (args.empty()) {
        return usage_error("no command given");
    }
    const std::string& name = args[0];
    // Answered before the mark below is set, so that these calls do not count as a run that a
    // setup has to wait for.
    if (name == "setup-running" || name == "setup-path") {
        return setup_command(args);
    }
    // For the shell's completion only, and so not in the help: never the network.
    if (name == "completion-words") {
        return completion_words(args);
    }
    // A setup of this folder waits for this run to end before it replaces the program.
    platform::mark_running_from_program_folder();
    if (name == "--help" || name == "-h" || name == "help") {
        std::cout << usage;
        return 0;
    }
    if (name == "--version") {
        std::cout << "kelvora-tools " << KELVORA_VERSION << '\n';
        return 0;
    }
    const auto command = std::find_if(std::begin(commands), std::end(commands),
                                      [&](const Command& c) { return c.name == name; });
    if (command == std::end(commands)) {
        return usage_error(unknown_command(name));
    }
    // Looked for before the options are read, so help is shown even beside a wrong or incomplete
    // option: "install --help" does not complain that --years is missing. begin() + 1 is valid, as
    // an empty list has already returned.
    if (std::find_if(args.begin() + 1, args.end(), [](const std::string& arg) {
            return arg == "--help" || arg == "-h";
        }) != args.end()) {
        std::cout << command->help;
        return 0;
    }
    Invocation invocation;
    invocation.command = name;
    // The default, set before the options are read: a query whose output goes to a file or a pipe
    // prints JSON without being asked. The batch commands are not affected, since batch_command
    // passes on invocation.output and not this field.
    invocation.json = !platform::standard_output_is_terminal();
    if (const auto wrong =
            read_options(args, command->options, command->kind != Kind::query, invocation)) {
        return *wrong;
    }
    if (command->kind == Kind::batch) {
        // Has to come before the checks below, which dereference both values.
        if (!invocation.years || !invocation.ids) {
            return usage_error("'" + name + "' needs --years and --tools");
        }
        // Checked before anything is downloaded: a batch for no version would only fail later.
        if (invocation.years->empty() && !invocation.years_installed) {
            return usage_error("--years names no SketchUp version");
        }
        // An empty list (a script's empty variable) asks for nothing: never a batch of none.
        if (invocation.ids->empty()) {
            return usage_error("--tools names no tool");
        }
        // Dropping repeats keeps the first of each id, so a list that passed the check above
        // cannot become empty here.
        invocation.ids = without_repeats(*invocation.ids);
        if (const auto year = unsupported_year(*invocation.years)) {
            // KELVORA_YEARS_TEXT has to be a string literal: it stands next to ")" with no +
            // between them, and the compiler joins the two.
            return usage_error("'" + *year + "' is not a SketchUp version this program supports (" +
                               KELVORA_YEARS_TEXT ")");
        }
    }
    // Made this late so that help, the version and the usage errors above do not depend on the
    // environment. The try covers this step alone: an exception from the handler is not turned
    // into exit status 2 here.
    Context context;
    try {
        context = bridge::context_from_environment(locations::process_environment());
    } catch (const std::exception& error) {
        std::cerr << "kelvora-tools: " << error.what() << '\n';
        return 2;
    }
    return command->handler(context, invocation);
}

}  // namespace cli
