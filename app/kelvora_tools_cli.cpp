// kelvora-tools: the command-line front end. It runs the program's own code with the same
// environment, for scripted use, administrators, the tests and the benchmarks.
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/api.h"
#include "app/app_context.h"
#include "app/script_text.h"
#include "catalog/catalog.h"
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

// No command here opens a link; the browser opener and its libraries stay out of this program.
class NoLinks : public platform::UrlOpener {
  public:
    void open(const std::string&) override {
        throw std::runtime_error("kelvora-tools does not open links");
    }
};

// Stands where the window's page would: prints every call that the bridge makes into the page,
// read back from the very script text that the bridge formed.
class PrintingHost : public bridge::ScriptHost {
  public:
    explicit PrintingHost(bool jsonl) : jsonl_(jsonl) {}

    void evaluate(const std::string& script) override {
        auto call = bridge::parse_script_call(script);
        if (!call || call->arguments.size() != 2) {
            throw std::runtime_error("the page cannot run " + script);
        }
        const bool closing = call->function == "reset_gui_after_complete";
        if (!closing && call->function != "add_log_entry") {
            throw std::runtime_error(call->function + " is not defined in the page");
        }
        if (jsonl_) {
            catalog::Json line = {{"function", call->function}, {"args", call->arguments}};
            std::cout << line.dump(-1, ' ', true) << std::endl;
        } else if (closing) {
            std::cout << call->arguments[0] << ": " << call->arguments[1] << std::endl;
        } else {
            std::cout << call->arguments[0] << std::endl;
        }
        if (closing) {
            std::lock_guard lock(mutex_);
            title_ = call->arguments[0];
        }
    }

    std::optional<std::string> title() {
        std::lock_guard lock(mutex_);
        return title_;
    }

  private:
    bool jsonl_;
    std::mutex mutex_;
    std::optional<std::string> title_;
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

int batch(const Context& context, bool install, const catalog::Json& years,
          const catalog::Json& tools, bool jsonl) {
    PrintingHost host(jsonl);
    catalog::Catalog held;
    bridge::Workers workers;
    NoLinks opener;
    // The loader's line and the bridge's own diagnostics go to standard error.
    bridge::Api api(host, context, held, opener, workers, std::cerr);
    if (install) {
        api.run_installation_from_js(years, tools);
    } else {
        api.run_uninstallation_from_js(years, tools);
    }
    workers.wait_all();
    auto title = host.title();
    return title && title->ends_with("Complete") ? 0 : 1;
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
    }
}
