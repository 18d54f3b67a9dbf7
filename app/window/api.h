#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/shared/app_context.h"
#include "app/window/script_host.h"
#include "app/window/workers.h"
#include "catalog/catalog.h"
#include "engine/batches/batches.h"
#include "platform/url_opener.h"

namespace bridge {

// The script bridge between the page and the program. The page calls the operations of the page
// contract (page_contract.h) on threads the web view chooses; they take no lock of the bridge's.
// Workers reach the page only through _run_js and _update_progress, which hold window_lock around
// every script call.
class Api {
  public:
    // Starts loading the catalog on a thread of its own and returns at once, so that the window
    // can show while the catalog comes; page calls that need the catalog wait for the load. Makes
    // no script call. Diagnostic lines go to diagnostics. Main thread.
    Api(ScriptHost& window, const AppContext& context, platform::UrlOpener& opener,
        Workers& workers, std::ostream& diagnostics);

    // Waits for every worker and for the catalog's load, so that none outlives the bridge.
    ~Api();

    Api(const Api&) = delete;
    Api& operator=(const Api&) = delete;

    // Calls a page function with text arguments; a failure becomes a diagnostic line, written
    // after the lock is released, and never reaches the caller. Worker threads.
    void _run_js(const std::string& function, const std::vector<std::string>& arguments);
    // A line of the program's own for the log (not an engine event). Worker threads.
    void send_log(const std::string& message, const std::string& type = "info");
    // The log sink of every engine operation: the page gets the English line, its type and the
    // event itself, which it words in its language. Worker threads.
    void send_event(const engine::Event& event);
    // Asks the page for a batch's closing dialog: the English words, and the batch's end as an
    // event (engine::event_json) that the page words. Worker threads.
    void _reset_gui(const std::string& title, const std::string& message,
                    const catalog::Json& ended = nullptr);
    // Tells the page what the batch is working on (see engine::BatchHost::update_progress).
    // Worker threads.
    void _update_progress(const catalog::Json& progress);

    // Says that a message of the page was refused before it was read (see answer_page_message),
    // and why ("is larger than 1 MiB"): a diagnostic line at once, and a log line from a worker,
    // so that the thread that received the message never waits for the page. Any thread.
    void refuse_page_message(const std::string& why);

    // The page's operations. Any thread.
    catalog::Json get_available_versions();
    // The summaries of the catalog held now: empty while it loads or when it failed to.
    catalog::Json get_available_tools();
    bool open_external_link(const catalog::Json& url);
    // Start a worker for the batch and return at once.
    void run_batch_from_js(engine::BatchKind kind, catalog::Json years, catalog::Json ids);
    void run_uninstallation_from_js(catalog::Json years, catalog::Json ids);
    void run_installation_from_js(catalog::Json years, catalog::Json ids);
    void run_rollback_from_js(catalog::Json years, catalog::Json ids);
    // "Repair": on a worker, finishes or undoes what earlier runs left unfinished, with its lines
    // in the log, then calls `then` with {"repaired": whether no version needs attention}. A
    // repair that cannot get a thread calls it at once with false.
    void repair_versions(std::function<void(const catalog::Json& result)> then);
    // "Verify files": on a worker, reads every installed file and compares it with what was put
    // in place, changing nothing, then calls `then` with what it found (bridge::integrity_json).
    // A verification that cannot get a thread calls it at once with null.
    void verify_installed(std::function<void(const catalog::Json& result)> then);
    // What is installed where (engine::installed_tools), for the catalog held now.
    catalog::Json get_installed_tools();
    // {"state": "loading" | "loaded" | "failed", "message": the loader's line}, and for a catalog
    // the server refused, "http_status" (404: no catalog for this version of the program).
    catalog::Json get_catalog_status();
    // Asks every running batch to stop at its next safe point; false when none runs.
    bool cancel_batch();
    // The supported SketchUp versions running now, by year.
    catalog::Json get_running_sketchup();
    // Opens the folder of the log files in the file manager (made when missing); false when the
    // request cannot be made.
    bool open_log_folder();
    // The language the page speaks: {"language": the one chosen in the page, else the system's,
    // "system": the system's, "languages": those the page has}.
    catalog::Json get_language();
    // Keeps the page's choice of language ("" for the system's); false for a language the page
    // does not have. Then the same answer as get_language.
    catalog::Json set_language(const catalog::Json& language);
    // Whether a batch is running.
    bool batch_running();
    // Calls `ended` each time the last running batch (or repair) ends, after its closing dialog
    // was asked for, with its kind. On the batch's worker. Main thread, before the first batch
    // starts.
    void on_batches_ended(std::function<void(engine::BatchKind what)> ended);

    // Calls `then` once the catalog's load in progress has ended: at once, on the calling thread,
    // when none is in progress; otherwise on the loading thread. Any thread.
    void when_catalog_loaded(std::function<void()> then);
    // Loads the catalog again, unless a load is in progress, and calls `then` when it has ended.
    // Any thread.
    void reload_tools_list(std::function<void()> then);
    // The catalog held, once a load in progress has ended. Any thread but the UI thread.
    std::shared_ptr<const catalog::Catalog> held_catalog();

    // The worker bodies; they return what the batch did. Worker threads.
    engine::BatchOutcome _uninstallation_thread_logic(const catalog::Json& years,
                                                      const catalog::Json& ids);
    engine::BatchOutcome _installation_thread_logic(const catalog::Json& years,
                                                    const catalog::Json& ids);
    engine::BatchOutcome batch_thread_logic(engine::BatchKind kind, const catalog::Json& years,
                                            const catalog::Json& ids);

  private:
    // Starts a batch's worker; when no thread can be had, writes the batch's critical line and
    // asks for its error dialog from the calling thread.
    void start_worker(std::function<void()> body, engine::BatchKind kind);
    engine::BatchHost batch_host(std::shared_ptr<std::atomic<bool>> cancel);
    // The window's show_batch; a failure becomes a diagnostic line.
    void show_batch(const platform::BatchView& view);
    void diagnostic(const std::string& line);
    // Makes the script and evaluates it under window_lock; a failure of either becomes a
    // diagnostic line naming function.
    void evaluate(const std::string& function, const std::function<std::string()>& make_script);
    // Starts a load on the loader thread; the state mutex is held by the caller.
    void start_load(std::unique_lock<std::mutex>& lock);

    ScriptHost& window;
    std::mutex window_lock;

    const AppContext& context_;
    const engine::Settings engine_settings_;
    platform::UrlOpener& opener_;
    Workers& workers_;
    std::ostream& diagnostics_;

    // ALL_TOOLS_DATA: replaced whole by a (re)load, never changed in place; a batch keeps the one
    // it began with.
    std::mutex state_mutex_;
    std::condition_variable loaded_;
    std::shared_ptr<const catalog::Catalog> catalog_;
    bool loading_ = false;
    std::string load_message_;
    std::vector<std::function<void()>> after_load_;
    std::thread loader_;
    std::set<std::shared_ptr<std::atomic<bool>>> running_;
    std::function<void(engine::BatchKind)> batches_ended_;
};

}  // namespace bridge
