#pragma once

#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "app/app_context.h"
#include "app/script_host.h"
#include "app/workers.h"
#include "catalog/catalog.h"
#include "engine/batches.h"
#include "platform/url_opener.h"

namespace bridge {

// The script bridge between the page and the program. The page calls the operations of the page
// contract (page_contract.h) on threads the web view chooses; they take no lock. Workers reach the
// page only through _run_js, which holds window_lock around every script call.
class Api {
  public:
    // Loads the catalog synchronously on the calling thread (the main thread at start-up) and
    // holds it; a failed load leaves it empty. Makes no script call. Diagnostic lines go to
    // diagnostics.
    Api(ScriptHost& window, const AppContext& context, platform::UrlOpener& opener,
        Workers& workers, std::ostream& diagnostics);

    // Waits for every worker, so that none outlives the bridge it reports through.
    ~Api() { workers_.wait_all(); }

    Api(const Api&) = delete;
    Api& operator=(const Api&) = delete;

    // Calls a page function with text arguments; a failure becomes a diagnostic line, written
    // after the lock is released, and never reaches the caller. Worker threads.
    void _run_js(const std::string& function, const std::vector<std::string>& arguments);
    // The log sink of every engine operation. Worker threads.
    void send_log(const std::string& message, const std::string& type = "info");
    // Asks the page for a batch's closing dialog. Worker threads.
    void _reset_gui(const std::string& title, const std::string& message);

    // The page's operations. Any thread.
    catalog::Json get_available_versions();
    catalog::Json get_available_tools();
    bool open_external_link(const catalog::Json& url);
    // Start a worker for the batch and return at once.
    void run_uninstallation_from_js(catalog::Json selected_versions_js,
                                    catalog::Json selected_tools_js);
    void run_installation_from_js(catalog::Json selected_versions_js,
                                  catalog::Json selected_tools_js);

    // The worker bodies; they return what the batch did. Worker threads.
    engine::BatchOutcome _uninstallation_thread_logic(const catalog::Json& selected_versions_js,
                                                      const catalog::Json& selected_tools_js);
    engine::BatchOutcome _installation_thread_logic(const catalog::Json& selected_versions_js,
                                                    const catalog::Json& selected_tools_js);

  private:
    // Starts a batch's worker; when no thread can be had, writes the batch's critical line and
    // asks for its error dialog from the calling thread.
    void start_worker(std::function<void()> body, const char* thread, const char* noun);
    engine::BatchHost batch_host();
    void diagnostic(const std::string& line);

    ScriptHost& window;
    std::mutex window_lock;

    const AppContext& context_;
    const engine::Settings engine_settings_;
    // ALL_TOOLS_DATA: loaded by the constructor, only read afterwards.
    catalog::Catalog catalog_;
    platform::UrlOpener& opener_;
    Workers& workers_;
    std::ostream& diagnostics_;
};

}  // namespace bridge
