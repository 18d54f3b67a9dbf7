// kelvora-tools: the command-line front end. It runs the program's own code with the same
// environment, for scripted use, administrators, the tests and the benchmarks.
#include <csignal>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_context.h"
#include "catalog/catalog.h"
#include "engine/batches.h"
#include "locations/locations.h"

namespace {

constexpr const char* usage = R"(Usage: kelvora-tools COMMAND

Commands:
  versions   print the supported SketchUp versions, each marked installed or not (JSON)
  tools      load the tool catalog and print its tools (JSON)
  install   --years YEARS --tools IDS [--jsonl]
             install or update tools in the chosen SketchUp versions
  uninstall --years YEARS --tools IDS [--jsonl]
             remove tools from the chosen SketchUp versions

YEARS and IDS are JSON arrays, exactly as the window's page sends them, or comma-separated
lists of texts. The batch prints each log line, then its closing dialog as "TITLE: MESSAGE";
with --jsonl, one JSON object per call into the page instead. Exit status 0 when the batch
ends complete, 1 otherwise, 2 for a usage error.

Example:
  kelvora-tools install --years 2024,2025 --tools kelvora_align,kelvora_stairs
  kelvora-tools uninstall --years '[2024, "2025"]' --tools '["kelvora_align", 7]' --jsonl

Environment:
  KELVORA_TOOLS_SERVER   download server origin, beginning with https://
  SSL_CERT_FILE          CA bundle used to verify the server
  USERPROFILE, APPDATA, PROGRAMFILES, WINEPREFIX   where SketchUp and its profile live
)";

int usage_error(const std::string& message) {
    std::cerr << "kelvora-tools: " << message << "\n\n" << usage;
    return 2;
}

using Context = bridge::AppContext;

// Prints what the window's page would receive: each log line, then the closing dialog as
// "TITLE: MESSAGE"; with --jsonl, one {"function", "args"} object per call into the page. Text
// that the page could not be sent (not UTF-8) is reported on standard error as the bridge would.
class Printer {
  public:
    explicit Printer(bool jsonl) : jsonl_(jsonl) {}

    engine::BatchHost host() {
        return {[this](const std::string& message, engine::LogType type) {
                    call("add_log_entry", message, std::string(engine::log_type_text(type)));
                },
                [this](const engine::BatchOutcome& outcome) {
                    call("reset_gui_after_complete", outcome.title, outcome.message);
                }};
    }

  private:
    void call(const char* function, const std::string& first, const std::string& second) {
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
        if (jsonl_) {
            std::cout << line << std::endl;
        } else if (std::string_view(function) == "add_log_entry") {
            std::cout << first << std::endl;
        } else {
            std::cout << first << ": " << second << std::endl;
        }
    }

    bool jsonl_;
};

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

// For the crash tests only: KELVORA_TEST_CRASH_AT=N ends the process with SIGKILL just before
// the N-th step of a folder change (see engine::StepHook), as a power cut or a kill would.
engine::StepHook crash_hook(const locations::Environment& env) {
    const auto at = env("KELVORA_TEST_CRASH_AT");
    if (!at) {
        return {};
    }
    return [count = std::make_shared<int>(0), target = std::stoi(*at)](const char*) {
        if (++*count == target) {
            ::raise(SIGKILL);
        }
    };
}

// Runs one batch of the engine, as the window's worker would, and exits 0 when it ends complete.
int batch(const Context& context, bool install, const catalog::Json& years,
          const catalog::Json& tools, bool jsonl) {
    catalog::Catalog held;
    // Standard output carries only the batch, so the loader's line goes to standard error.
    held.load_tools_list(context.server.tools_list_url, context.server.catalog_http, std::cerr);
    Printer printer(jsonl);
    const auto run = install ? &engine::run_installation_batch : &engine::run_uninstallation_batch;
    engine::Settings settings = context.engine_settings();
    settings.step_hook = crash_hook(locations::process_environment());
    const engine::BatchOutcome outcome = run(years, tools, held, settings, printer.host());
    return outcome.complete() ? 0 : 1;
}

int versions(const Context& context) {
    try {
        std::cout << locations::get_available_versions(context.where).dump() << '\n';
        return 0;
    } catch (const std::exception& error) {
        std::cerr << "kelvora-tools: the version list failed: " << error.what() << '\n';
        return 1;
    }
}

int tools(const Context& context) {
    catalog::Catalog held;
    // Standard output carries only the result, so the loader's line goes to standard error.
    held.load_tools_list(context.server.tools_list_url, context.server.catalog_http, std::cerr);
    try {
        std::cout << catalog::get_available_tools(held.all_tools_data()).dump() << '\n';
    } catch (const std::exception& error) {
        std::cerr << "kelvora-tools: the tool list failed: " << error.what() << '\n';
        return 1;
    }
    return held.empty() ? 1 : 0;
}

int run(const std::vector<std::string>& args) {
    if (args.empty()) {
        return usage_error("no command given");
    }
    const std::string& command = args[0];
    if (command == "--help" || command == "-h" || command == "help") {
        std::cout << usage;
        return 0;
    }
    const bool is_batch = command == "install" || command == "uninstall";
    if (command != "versions" && command != "tools" && !is_batch) {
        return usage_error("unknown command '" + command + "'");
    }
    std::optional<catalog::Json> years, ids;
    bool jsonl = false;
    for (size_t i = 1; i < args.size(); ++i) {
        if (!is_batch) {
            return usage_error("'" + command + "' takes no arguments");
        }
        if (args[i] == "--jsonl") {
            jsonl = true;
        } else if ((args[i] == "--years" || args[i] == "--tools") && i + 1 < args.size()) {
            auto list = list_argument(args[i + 1]);
            if (!list) {
                return usage_error(args[i] + " takes a JSON array or a comma-separated list");
            }
            (args[i] == "--years" ? years : ids) = std::move(list);
            ++i;
        } else {
            return usage_error("unknown or incomplete option '" + args[i] + "'");
        }
    }
    if (is_batch && (!years || !ids)) {
        return usage_error("'" + command + "' needs --years and --tools");
    }
    Context context;
    try {
        context = bridge::context_from_environment(locations::process_environment());
    } catch (const std::exception& error) {
        std::cerr << "kelvora-tools: " << error.what() << '\n';
        return 2;
    }
    if (is_batch) {
        return batch(context, command == "install", *years, *ids, jsonl);
    }
    return command == "versions" ? versions(context) : tools(context);
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return run(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const std::exception& error) {
        std::cerr << "kelvora-tools: " << error.what() << '\n';
        return 1;
    } catch (...) {
        std::cerr << "kelvora-tools: an unknown failure\n";
        return 1;
    }
}
