// kelvora-tools: the command-line front end. It runs the program's own code with the same
// environment, for scripted use, administrators, the tests and the benchmarks.
#include <iostream>
#include <string>
#include <vector>

#include "catalog/catalog.h"
#include "catalog/settings.h"
#include "locations/locations.h"

namespace {

constexpr const char* usage = R"(Usage: kelvora-tools COMMAND

Commands:
  versions   print the supported SketchUp versions, each marked installed or not (JSON)
  tools      load the tool catalog and print its tools (JSON)

Environment:
  KELVORA_TOOLS_SERVER   download server origin, beginning with https://
  SSL_CERT_FILE          CA bundle used to verify the server
  USERPROFILE, APPDATA, PROGRAMFILES, WINEPREFIX   where SketchUp and its profile live
)";

int usage_error(const std::string& message) {
    std::cerr << "kelvora-tools: " << message << "\n\n" << usage;
    return 2;
}

struct Context {
    locations::Locations where;
    catalog::ServerSettings server;
};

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
    if (command != "versions" && command != "tools") {
        return usage_error("unknown command '" + command + "'");
    }
    if (args.size() > 1) {
        return usage_error("'" + command + "' takes no arguments");
    }
    Context context;
    try {
        const auto env = locations::process_environment();
        context.server = catalog::server_settings_from_environment(env);
        context.where = locations::from_environment(env);
    } catch (const std::exception& error) {
        std::cerr << "kelvora-tools: " << error.what() << '\n';
        return 2;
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
