#include "app/api.h"

#include <optional>

#include "app/script_text.h"
#include "engine/batches.h"
#include "locations/locations.h"

namespace bridge {

Api::Api(ScriptHost& window, const AppContext& context, platform::UrlOpener& opener,
         Workers& workers, std::ostream& diagnostics)
    : window(window),
      context_(context),
      engine_settings_(context.engine_settings()),
      opener_(opener),
      workers_(workers),
      diagnostics_(diagnostics) {
    catalog_.load_tools_list(context.server.tools_list_url, context.server.catalog_http,
                             diagnostics_);
}

void Api::diagnostic(const std::string& line) {
    // Lines from several workers must not mix; the stream may be any stream.
    static std::mutex output_lock;
    std::lock_guard lock(output_lock);
    diagnostics_ << line << std::endl;
}

void Api::_run_js(const std::string& function, const std::vector<std::string>& arguments) {
    std::optional<std::string> failure;
    {
        std::lock_guard lock(window_lock);
        try {
            window.evaluate(script_call(function, arguments));
        } catch (const std::exception& error) {
            failure = error.what();
        } catch (...) {
            failure = "an unknown failure";
        }
    }
    if (failure) {
        diagnostic("Error calling JS function " + function + ": " + *failure);
    }
}

void Api::send_log(const std::string& message, const std::string& type) {
    _run_js("add_log_entry", {message, type});
}

void Api::_reset_gui(const std::string& title, const std::string& message) {
    _run_js("reset_gui_after_complete", {title, message});
}

catalog::Json Api::get_available_versions() {
    return locations::get_available_versions(context_.where);
}

catalog::Json Api::get_available_tools() {
    return catalog::get_available_tools(catalog_.all_tools_data());
}

bool Api::open_external_link(const catalog::Json& url) {
    // The replace handler keeps dump from throwing on text that is not UTF-8 while the error line
    // is being made.
    if (!url.is_string()) {
        diagnostic("Error opening external link " +
                   url.dump(-1, ' ', false, catalog::Json::error_handler_t::replace) +
                   ": the URL is not a text");
        return false;
    }
    std::string full = url.get<std::string>();
    if (!full.starts_with("http://") && !full.starts_with("https://")) {
        full = "http://" + full;
    }
    try {
        opener_.open(full);
    } catch (const std::exception& error) {
        diagnostic("Error opening external link " + full + ": " + error.what());
        return false;
    }
    return true;
}

void Api::start_worker(std::function<void()> body, const char* thread, const char* noun) {
    try {
        workers_.start(std::move(body));
    } catch (const std::exception& error) {
        // No thread for the batch (a process or cgroup limit): it ends here, as a batch does on
        // its critical path.
        send_log(std::string("\u274c CRITICAL ERROR in main ") + thread +
                     " thread: the batch could not be started: " + error.what(),
                 "error");
        _reset_gui(std::string(noun) + " Error", "A critical error occurred. See log for details.");
    }
}

void Api::run_uninstallation_from_js(catalog::Json selected_versions_js,
                                     catalog::Json selected_tools_js) {
    start_worker(
        [this, years = std::move(selected_versions_js), tools = std::move(selected_tools_js)] {
            _uninstallation_thread_logic(years, tools);
        },
        "uninstallation", "Uninstallation");
}

void Api::run_installation_from_js(catalog::Json selected_versions_js,
                                   catalog::Json selected_tools_js) {
    start_worker(
        [this, years = std::move(selected_versions_js), tools = std::move(selected_tools_js)] {
            _installation_thread_logic(years, tools);
        },
        "installation", "Installation");
}

engine::BatchHost Api::batch_host() {
    return {[this](const std::string& message, engine::LogType type) {
                send_log(message, std::string(engine::log_type_text(type)));
            },
            [this](const engine::BatchOutcome& outcome) {
                _reset_gui(outcome.title, outcome.message);
            }};
}

engine::BatchOutcome Api::_uninstallation_thread_logic(const catalog::Json& selected_versions_js,
                                                       const catalog::Json& selected_tools_js) {
    return engine::run_uninstallation_batch(selected_versions_js, selected_tools_js, catalog_,
                                            engine_settings_, batch_host());
}

engine::BatchOutcome Api::_installation_thread_logic(const catalog::Json& selected_versions_js,
                                                     const catalog::Json& selected_tools_js) {
    return engine::run_installation_batch(selected_versions_js, selected_tools_js, catalog_,
                                          engine_settings_, batch_host());
}

}  // namespace bridge
