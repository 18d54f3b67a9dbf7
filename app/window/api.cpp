/*
 * Joins the page to the engine: page calls come in as JSON, long work goes to workers, and lines,
 * progress and closing dialogs go back as script calls made one at a time under window_lock. The
 * catalog is loaded on a separate thread and published whole under state_mutex_, which also guards
 * the load's state, its waiting callbacks and the cancel flags of running batches. A batch
 * registers its flag, waits for the catalog, then runs with callbacks that lead back here.
 * Callbacks are called with state_mutex_ released, so that they may use the bridge again.
 */
#include "app/window/api.h"

#include <cctype>
#include <cstring>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string_view>

#include "app/shared/batch_call.h"
#include "app/shared/installed_json.h"
#include "app/shared/language.h"
#include "app/shared/progress_json.h"
#include "app/shared/script_text.h"
#include "app/shared/signing_json.h"
#include "app/window/batch_view.h"
#include "app/window/window_settings.h"
#include "engine/batches/batch_guard.h"
#include "engine/batches/batches.h"
#include "engine/fetch/catalog_fetch.h"
#include "engine/state/installed_state.h"
#include "engine/words/english.h"
#include "engine/words/event_json.h"
#include "http/percent_encoding.h"
#include "kelvora/build_info.h"
#include "locations/locations.h"
#include "platform/sketchup_processes.h"

namespace bridge {

// The catalog starts as an empty one, so a call that comes before the first load has ended finds
// an object and not a null pointer. The load starts in the body, once every member it uses has
// been built.
Api::Api(ScriptHost& window, const AppContext& context, platform::UrlOpener& opener,
         Workers& workers, std::ostream& diagnostics)
    : window(window),
      context_(context),
      engine_settings_(context.engine_settings()),
      opener_(opener),
      workers_(workers),
      diagnostics_(diagnostics),
      catalog_(std::make_shared<catalog::Catalog>()) {
    std::unique_lock lock(state_mutex_);
    start_load(lock);
}

Api::~Api() {
    // Workers go first, while the loader still runs, because one of them may be blocked in
    // held_catalog until the load ends.
    workers_.wait_all();
    std::unique_lock lock(state_mutex_);
    loaded_.wait(lock, [this] { return !loading_; });
    // Released before the join: loading_ turns false before the loader runs its waiting callbacks,
    // and one of those may need the mutex to finish.
    lock.unlock();
    if (loader_.joinable()) {
        loader_.join();
    }
}

// Takes the mutex locked and gives it back locked, but releases it in between, so a caller must
// not count on guarded state staying the same across the call.
void Api::start_load(std::unique_lock<std::mutex>& lock) {
    // Set before the mutex is released, so that a second reload arriving meanwhile only queues its
    // callback and starts no load of its own.
    loading_ = true;
    // Moved out under the mutex and joined without it. The old thread may still be running
    // callbacks that lock the mutex, and joining it with the mutex held could then block both.
    std::thread previous = std::move(loader_);
    lock.unlock();
    if (previous.joinable()) {
        previous.join();  // it has ended: only one load runs at a time
    }
    auto load = [this] {
        // Filled out of sight of the other threads; until it is published below, they go on
        // reading the previous catalog.
        auto fresh = std::make_shared<catalog::Catalog>();
        std::ostringstream line;
        try {
            engine::load_tools_list(*fresh, context_.server, line,
                                    context_.where.appdata_kelvora_dir);
        } catch (...) {
            line << "ERROR: Unexpected error loading tools list: an unknown failure\n";
        }
        std::string message = line.str();
        // diagnostic adds its own line end, and the same text becomes the page's status message:
        // "done\n\n" is kept as "done".
        while (!message.empty() && message.back() == '\n') {
            message.pop_back();
        }
        diagnostic(message);
        for (const std::string& dropped : fresh->dropped()) {
            diagnostic(dropped);
        }
        std::vector<std::function<void()>> waiting;
        {
            // Catalog, message and flag change under one lock, so no status call sees a new
            // catalog with an old message. This happens after a failed load too, so a failed
            // reload also replaces the earlier catalog. The callbacks are swapped out to be run
            // without the lock.
            std::lock_guard guard(state_mutex_);
            catalog_ = std::move(fresh);
            load_message_ = message;
            loading_ = false;
            waiting.swap(after_load_);
        }
        loaded_.notify_all();
        for (auto& then : waiting) {
            // Caught one by one, so that a callback that throws neither keeps the later ones from
            // running nor ends the program by leaving the thread.
            try {
                then();
            } catch (...) {
                // A page call's answer that failed is the page's to notice.
            }
        }
    };
    try {
        std::thread started(load);
        // The new thread needs this mutex to publish its result, which is why it is started with
        // the mutex free.
        lock.lock();
        loader_ = std::move(started);
    } catch (const std::system_error&) {
        // No thread to be had: the load runs here, and the window shows after it.
        load();
        // The load has published its result and run the callbacks by now; only the caller's lock
        // has to be restored.
        lock.lock();
    }
}

void Api::when_catalog_loaded(std::function<void()> then) {
    {
        // The flag is tested and the callback queued under one lock. Otherwise the load could end
        // between the two, and the callback would wait for a later load.
        std::lock_guard lock(state_mutex_);
        if (loading_) {
            after_load_.push_back(std::move(then));
            return;
        }
    }
    then();
}

void Api::reload_tools_list(std::function<void()> then) {
    std::unique_lock lock(state_mutex_);
    // Queued before the load starts, so even a very quick load finds it. When a load is already in
    // progress, the callback joins that one.
    after_load_.push_back(std::move(then));
    if (!loading_) {
        start_load(lock);
    }
}

// The shared pointer keeps this catalog alive for its holder, even when a reload replaces it in
// the meantime.
std::shared_ptr<const catalog::Catalog> Api::held_catalog() {
    std::unique_lock lock(state_mutex_);
    loaded_.wait(lock, [this] { return !loading_; });
    return catalog_;
}

catalog::Json Api::get_catalog_status() {
    std::lock_guard lock(state_mutex_);
    // Answers at once instead of waiting, so the page can show that the load is still going on.
    if (loading_) {
        return {{"state", "loading"}, {"message", ""}};
    }
    // The state follows from the catalog's content, not from how the load ended: a catalog without
    // content counts as "failed", with the loader's line as the message.
    catalog::Json status = {{"state", catalog_->empty() ? "failed" : "loaded"},
                            {"message", load_message_}};
    if (catalog_->empty() && catalog_->refused_status() != 0) {
        status["http_status"] = catalog_->refused_status();
    }
    // The members left out as wrong, for the page's log; a newer release of this program.
    if (!catalog_->dropped().empty()) {
        status["dropped"] = catalog_->dropped();
    }
    if (const auto update = catalog_->manager_update(KELVORA_VERSION)) {
        status["manager_update"] = {{"version", update->version}, {"url", update->url}};
    }
    status["signing"] = signing_json(*catalog_);
    return status;
}

// Only the pointer is copied under the lock; the work is done after it, so that it holds up
// neither Cancel nor a load about to publish. While a reload runs, the answer comes from the
// previous catalog.
catalog::Json Api::get_installed_tools() {
    std::shared_ptr<const catalog::Catalog> held;
    {
        std::lock_guard lock(state_mutex_);
        held = catalog_;
    }
    return installed_json(engine::installed_tools(held->all_tools_data(), engine_settings_));
}

bool Api::cancel_batch() {
    std::lock_guard lock(state_mutex_);
    // Only raises the flags and returns without waiting for the batches to stop. An entry leaves
    // the set when its batch ends, so asking twice is harmless and still gives true.
    for (const auto& cancel : running_) {
        *cancel = true;
    }
    return !running_.empty();
}

catalog::Json Api::get_running_sketchup() {
    return platform::running_sketchup_versions(context_.where.sketchup_versions);
}

bool Api::open_log_folder() {
    const auto folder = engine_settings_.log_folder;
    // file:// and the path with "/" between its names ("file:///C:/Users/…" on Windows), every
    // byte that may not stand in a URL escaped.
    const std::u8string generic = (folder / "").generic_u8string();
    std::string path(reinterpret_cast<const char*>(generic.data()), generic.size());
    if (!path.starts_with('/')) {
        path.insert(0, "/");
    }
    const std::string url =
        "file://" + http::percent_encoded(path, [](std::string_view text, size_t at) {
            // Unsigned, because std::isalnum is undefined for negative values, which bytes above
            // 127 can be as plain char. The test for zero is needed since std::strchr also finds
            // the terminating null.
            const auto c = static_cast<unsigned char>(text[at]);
            // The colon after a drive letter: "/C:/".
            return std::isalnum(c) || (c != '\0' && std::strchr("/-._~", c)) ||
                   (c == ':' && at == 2);
        });
    try {
        // Made first, so that the file manager has a folder to open even before any log was
        // written.
        std::filesystem::create_directories(folder);
        opener_.open(url);
    } catch (const std::exception& error) {
        diagnostic("Error opening the log folder " + url + ": " + error.what());
        return false;
    }
    return true;
}

// "system" leaves the kept choice out of account, so the page can show what going back to the
// system's language would give.
catalog::Json Api::get_language() {
    return {{"language", window_language(context_.languages,
                                         read_language(context_.where.appdata_kelvora_dir))},
            {"system", choose_language(context_.languages)},
            {"languages", page_languages()}};
}

catalog::Json Api::set_language(const catalog::Json& language) {
    // The type is tested first because get_ref throws on anything but a string. "" passes as the
    // wish for the system's language; any other text must be an exact page tag, so "de" is kept
    // and "de-DE" throws before anything is written.
    if (!language.is_string() || (!language.get_ref<const std::string&>().empty() &&
                                  !is_page_language(language.get_ref<const std::string&>()))) {
        throw std::runtime_error(
            "the page has no language " +
            language.dump(-1, ' ', true, catalog::Json::error_handler_t::replace));
    }
    keep_language(context_.where.appdata_kelvora_dir, language.get<std::string>());
    return get_language();
}

void Api::on_batches_ended(std::function<void(engine::BatchKind what)> ended) {
    // Stored without a lock and later read by workers through a reference, so it has to be set
    // before the first batch starts.
    batches_ended_ = std::move(ended);
}

// Repairs count as well, since they register in the same set. A batch enters it on its worker, so
// this may still be false just after run_batch_from_js has returned.
bool Api::batch_running() {
    std::lock_guard lock(state_mutex_);
    return !running_.empty();
}

void Api::diagnostic(const std::string& line) {
    // Lines from several workers must not mix; the stream may be any stream.
    static std::mutex output_lock;
    std::lock_guard lock(output_lock);
    diagnostics_ << line << std::endl;
}

void Api::_run_js(const std::string& function, const std::vector<std::string>& arguments) {
    evaluate(function, [&] { return script_call(function, arguments); });
}

// The script is made inside the try, so an argument that is not valid UTF-8 ends as a diagnostic
// line, just like a failing window. The failure is kept aside and written once window_lock is
// free, so a slow diagnostic stream does not hold up other script calls.
void Api::evaluate(const std::string& function, const std::function<std::string()>& make_script) {
    std::optional<std::string> failure;
    {
        std::lock_guard lock(window_lock);
        try {
            window.evaluate(make_script());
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
    _run_js(ADD_LOG_ENTRY, {message, type});
}

// The words and the event's JSON are prepared before evaluate takes window_lock.
void Api::send_event(const engine::Event& event) {
    const engine::Line line = engine::english(event);
    const std::string type(engine::log_type_text(line.type));
    const catalog::Json value = engine::event_json(event);
    const std::vector<std::string> words{line.text, type};
    evaluate(ADD_LOG_ENTRY, [&] { return script_call(ADD_LOG_ENTRY, words, value); });
}

void Api::_reset_gui(const std::string& title, const std::string& message,
                     const catalog::Json& ended) {
    const std::vector<std::string> words{title, message};
    evaluate(RESET_GUI, [&] {
        // A null end is left out of the call altogether: the page's function then gets two
        // arguments, not a third that is null.
        return ended.is_null() ? script_call(RESET_GUI, words)
                               : script_call(RESET_GUI, words, ended);
    });
}

// Takes no window_lock, as no script is run. A failure stays here, so the batch goes on without
// its desktop display.
void Api::show_batch(const platform::BatchView& view) {
    try {
        window.show_batch(view);
    } catch (const std::exception& error) {
        diagnostic(std::string("The batch could not be shown on the desktop: ") + error.what());
    }
}

void Api::_update_progress(const catalog::Json& progress) {
    evaluate(UPDATE_PROGRESS, [&] { return script_call_value(UPDATE_PROGRESS, progress); });
}

catalog::Json Api::get_available_versions() {
    auto versions = locations::get_available_versions(context_.where);
    engine::mark_unfinished_versions(versions, context_.where);
    return versions;
}

catalog::Json Api::get_available_tools() {
    std::shared_ptr<const catalog::Catalog> held;
    {
        std::lock_guard lock(state_mutex_);
        held = catalog_;
    }
    return catalog::get_available_tools(held->all_tools_data());
}

bool Api::open_external_link(const catalog::Json& url) {
    if (!url.is_string()) {
        // Dumped with replacement because this is outside the try: a strict dump of invalid UTF-8
        // inside the value would throw out of the call.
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

// The failure path runs on the calling thread and has no cancel flag, since the batch never
// entered the running set.
void Api::start_worker(std::function<void()> body, engine::BatchKind kind) {
    try {
        workers_.start(std::move(body));
    } catch (const std::exception& error) {
        // No thread for the batch (a process or cgroup limit): it ends here, as a batch does on
        // its critical path.
        engine::fail_batch_at_once(kind,
                                   std::string("the batch could not be started: ") + error.what(),
                                   engine_settings_, batch_host(nullptr));
    }
}

void Api::refuse_page_message(const std::string& why) {
    const std::string line = "\u274c A message of the page was refused: it " + why + ".";
    diagnostic(line);
    try {
        // The line is captured by value, as this call may have returned before the worker sends
        // it.
        workers_.start([this, line] { send_log(line, "error"); });
    } catch (const std::exception&) {
        // No thread to be had: the diagnostic line stands alone.
    }
}

void Api::run_batch_from_js(engine::BatchKind kind, catalog::Json years, catalog::Json ids) {
    // The lists are moved into the closure, which owns them for as long as the worker runs; the
    // page's call is over by then.
    start_worker([this, kind, years = std::move(years),
                  ids = std::move(ids)] { batch_thread_logic(kind, years, ids); },
                 kind);
}

void Api::run_uninstallation_from_js(catalog::Json years, catalog::Json ids) {
    run_batch_from_js(engine::BatchKind::removal, std::move(years), std::move(ids));
}

void Api::run_installation_from_js(catalog::Json years, catalog::Json ids) {
    run_batch_from_js(engine::BatchKind::installation, std::move(years), std::move(ids));
}

void Api::run_rollback_from_js(catalog::Json years, catalog::Json ids) {
    run_batch_from_js(engine::BatchKind::rollback, std::move(years), std::move(ids));
}

engine::BatchHost Api::batch_host(std::shared_ptr<std::atomic<bool>> cancel) {
    // How the batch stands on the desktop, besides the page.
    auto view = std::make_shared<BatchViewTracker>();
    return {.send_log = [this](const engine::Event& event) { send_event(event); },
            .reset_gui =
                [this, view](const engine::BatchOutcome& outcome) {
                    const engine::Closing closing = engine::english_closing(outcome.ended());
                    // The page is asked for its dialog first and the desktop follows; neither
                    // failing stops the other.
                    _reset_gui(closing.title, closing.message, engine::event_json(outcome.ended()));
                    show_batch(view->ended(outcome));
                },
            .update_progress =
                [this, view](const engine::Progress& progress) {
                    _update_progress(progress_json(progress));
                    show_batch(view->next(progress));
                },
            .cancel = std::move(cancel),
            .diagnostic = [this](const std::string& line) { diagnostic(line); }};
}

namespace {

// A batch's place among the running ones, for Cancel, from its start to its end; the last one to
// end says so.
class Running {
  public:
    Running(std::mutex& mutex, std::set<std::shared_ptr<std::atomic<bool>>>& running,
            const std::function<void(engine::BatchKind)>& ended, engine::BatchKind what)
        : mutex_(mutex),
          running_(running),
          ended_(ended),
          what_(what),
          cancel_(std::make_shared<std::atomic<bool>>(false)) {
        std::lock_guard lock(mutex_);
        running_.insert(cancel_);
    }
    ~Running() {
        // Whether this was the last one is settled under the lock, but the callback runs after it,
        // so that it may call batch_running, which takes the same mutex. When an installation and
        // a rollback overlap and the rollback ends last, the callback gets the rollback.
        bool last = false;
        {
            std::lock_guard lock(mutex_);
            running_.erase(cancel_);
            last = running_.empty();
        }
        if (last && ended_) {
            try {
                ended_(what_);
            } catch (...) {
                // Only the window's question follows it; the batch is over all the same.
            }
        }
    }
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;
    const std::shared_ptr<std::atomic<bool>>& cancel() const { return cancel_; }

  private:
    // References into the bridge, which must outlive this object; ~Api sees to that by waiting for
    // the workers.
    std::mutex& mutex_;
    std::set<std::shared_ptr<std::atomic<bool>>>& running_;
    const std::function<void(engine::BatchKind)>& ended_;
    engine::BatchKind what_;
    std::shared_ptr<std::atomic<bool>> cancel_;
};

}  // namespace

engine::BatchOutcome Api::batch_thread_logic(engine::BatchKind kind, const catalog::Json& years,
                                             const catalog::Json& ids) {
    // Registered before the wait for the catalog, so Cancel already reaches a batch that is still
    // waiting for the load. Being declared first, it is also destroyed last, after the batch has
    // run and let go of its catalog.
    const Running running(state_mutex_, running_, batches_ended_, kind);
    const auto held = held_catalog();
    return run_batch_call(kind, years, ids, *held, engine_settings_, batch_host(running.cancel()));
}

engine::BatchOutcome Api::_uninstallation_thread_logic(const catalog::Json& years,
                                                       const catalog::Json& ids) {
    return batch_thread_logic(engine::BatchKind::removal, years, ids);
}

engine::BatchOutcome Api::_installation_thread_logic(const catalog::Json& years,
                                                     const catalog::Json& ids) {
    return batch_thread_logic(engine::BatchKind::installation, years, ids);
}

void Api::verify_installed(std::function<void(const catalog::Json& result)> then) {
    try {
        // The callback is copied, not moved, because the outer catch still needs it when no worker
        // can be started.
        workers_.start([this, then] {
            // Stays null when the verification throws, so the callback is called in that case too.
            catalog::Json found;
            try {
                found = integrity_json(engine::verify_installed(engine_settings_, {}, {}));
            } catch (const std::exception& error) {
                diagnostic(std::string("The files could not be verified: ") + error.what());
            }
            then(found);
        });
    } catch (const std::exception& error) {
        diagnostic(std::string("The files could not be verified: ") + error.what());
        then(nullptr);
    }
}

void Api::repair_versions(std::function<void(const catalog::Json& result)> then) {
    try {
        workers_.start([this, then] {
            // Makes the repair count as running for Cancel and batch_running. It lasts until the
            // callback has returned, so the notice that the last batch ended comes after the
            // result.
            const Running running(state_mutex_, running_, batches_ended_,
                                  engine::BatchKind::repair);
            // A copy, because the shared settings are const and the cancel flag belongs to this
            // run alone.
            engine::Settings settings = engine_settings_;
            settings.batch.cancel = running.cancel();
            const engine::RepairOutcome outcome = engine::repair_leftovers(
                settings, [this](const engine::Event& event) { send_event(event); });
            // True needs both: outcome.locked set and nothing in outcome.left. An empty list alone
            // is not enough.
            then({{"repaired", outcome.locked && outcome.left.empty()}});
        });
    } catch (const std::exception& error) {
        diagnostic(std::string("The repair could not be started: ") + error.what());
        then({{"repaired", false}});
    }
}

}  // namespace bridge
