// Kelvora Tools Manager: the window program. Start-up tests that the interface can be shown,
// forms the locations, loads the catalog, and runs the page's window until the user closes it.
#include <filesystem>
#include <iostream>
#include <mutex>
#include <string>

#include "app/shared/app_context.h"
#include "app/shared/language.h"
#include "app/window/api.h"
#include "app/window/page_contract.h"
#include "app/window/window_settings.h"
#include "app/window/window_words.h"
#include "kelvora/build_info.h"
#include "locations/locations.h"
#include "platform/installation.h"
#include "platform/message_box.h"
#include "platform/system.h"
#include "platform/url_opener.h"
#include "platform/utf8_path.h"
#include "platform/web_view.h"

namespace {

namespace fs = std::filesystem;

const std::string HTML_FILENAME = "html_kelvora_tools_installer.html";
// The first size; a smaller screen gets a smaller window, down to the least size the page lays
// itself out in.
constexpr int WINDOW_WIDTH = 1000;
constexpr int WINDOW_HEIGHT = 950;
constexpr int MIN_WIDTH = 760;
constexpr int MIN_HEIGHT = 560;
const std::string WINDOW_TITLE = KELVORA_WINDOW_TITLE;

// The shipped resources lie beside the real executable. UTF-8 text, as the rest of the program
// holds paths.
std::string resource_path(const std::string& relative_path) {
    return platform::utf8_of(platform::program_folder() / platform::path_of(relative_path));
}

int startup_error(const std::string& language, const std::string& message) {
    platform::show_error_box(bridge::window_text(language, bridge::WindowText::startup_title),
                             message);
    return 1;
}

// The bridge reaches the page through the window.
class WindowHost : public bridge::ScriptHost {
  public:
    explicit WindowHost(platform::WebViewWindow& window) : window_(window) {}
    void evaluate(const std::string& script) override { window_.evaluate(script); }
    void show_batch(const platform::BatchView& view) override { window_.show_batch(view); }

  private:
    platform::WebViewWindow& window_;
};

int run() {
    // A setup of this folder waits for this window to close before it replaces the program.
    platform::mark_running_from_program_folder();

    // 1. The web-view facility: a display, and the module with the WebKit libraries it needs.
    if (!platform::open_display()) {
        std::cerr << "Kelvora Tools Manager cannot start: no graphical display could be opened."
                  << std::endl;
        return 1;
    }
    // The boxes speak the system's language, and the user's choice once the data folder is known.
    std::string language =
        bridge::choose_language(bridge::user_languages(locations::process_environment()));
    std::unique_ptr<platform::WebViewFacility> facility;
    try {
        facility = platform::load_web_view_facility();
    } catch (const std::exception& error) {
        const auto missing = platform::WEB_ENGINE == platform::WebEngine::webview2
                                 ? bridge::WindowText::web_view2_missing
                                 : bridge::WindowText::web_kit_missing;
        return startup_error(language,
                             bridge::window_text(language, missing) + "\n\n" + error.what());
    }

    // 2. and 3. No catalog yet; the locations and the download server from the environment.
    bridge::AppContext context;
    try {
        context = bridge::context_from_environment(locations::process_environment());
    } catch (const std::exception& error) {
        return startup_error(language, error.what());
    }
    language = bridge::window_language(context.languages,
                                       bridge::read_language(context.where.appdata_kelvora_dir));

    // 4. The page; any entry of that name passes.
    const std::string page = resource_path(HTML_FILENAME);
    std::error_code ignored;
    if (!fs::exists(
            fs::symlink_status(fs::path(std::u8string(page.begin(), page.end())), ignored))) {
        return startup_error(language,
                             bridge::window_text(language, bridge::WindowText::page_missing,
                                                 {{"page", page}, {"file", HTML_FILENAME}}));
    }

    // 5. to 7. The window, the bridge (which loads the catalog) and the page's operations.
    auto window = facility->create_window(
        {.title = WINDOW_TITLE,
         .width = WINDOW_WIDTH,
         .height = WINDOW_HEIGHT,
         .min_width = MIN_WIDTH,
         .min_height = MIN_HEIGHT,
         .page_path = page,
         .zoom = bridge::read_zoom(context.where.appdata_kelvora_dir),
         .desktop_record =
             locations::process_environment()("KELVORA_TEST_DESKTOP_RECORD").value_or("")});
    // What the last batch was, for the question after it; it outlives the workers.
    std::mutex ended_mutex;
    engine::BatchKind ended = engine::BatchKind::installation;
    WindowHost host(*window);
    auto opener = platform::make_system_url_opener();
    bridge::Workers workers;
    // The catalog loads while the window shows; the page's call for the tools waits for it.
    bridge::Api api(host, context, *opener, workers, std::cout);
    window->expose(bridge::page_operation_names(), [&api](const std::string& message,
                                                          platform::PageCallReply reply) {
        bridge::answer_page_message(
            api, message,
            {.resolve = [reply](const catalog::Json& result) { reply(true, result.dump()); },
             .reject = [reply](const std::string& failure) { reply(false, failure); }});
    });
    // The zoom the user chose is the next run's too.
    window->on_zoom_change(
        [&context](double zoom) { bridge::keep_zoom(context.where.appdata_kelvora_dir, zoom); });
    window->on_external_link([&api](const std::string& url) { api.open_external_link(url); });
    // Closing the window during a batch asks first; the process still ends only when the batch's
    // worker has. A batch that ends while the question shows makes it stale: it is withdrawn and
    // the user asked again, in the words of what has ended.
    api.on_batches_ended([&](engine::BatchKind what) {
        {
            std::lock_guard lock(ended_mutex);
            ended = what;
        }
        window->withdraw_question();
    });
    window->on_close_request([&] {
        if (!api.batch_running()) {
            return true;
        }
        // The language the page speaks now: the user may have chosen another since the start.
        const std::string now = api.get_language().value("language", language);
        using bridge::WindowText;
        switch (window->ask("Kelvora Tools Manager",
                            bridge::window_text(now, WindowText::still_running),
                            bridge::window_text(now, WindowText::cancel_and_close),
                            bridge::window_text(now, WindowText::keep_working))) {
            case platform::Answer::first:
                api.cancel_batch();
                return true;
            case platform::Answer::second:
                return false;
            case platform::Answer::withdrawn:
                break;
        }
        engine::BatchKind what = engine::BatchKind::installation;
        {
            std::lock_guard lock(ended_mutex);
            what = ended;
        }
        return window->ask("Kelvora Tools Manager", bridge::finished_text(now, what),
                           bridge::window_text(now, WindowText::close),
                           bridge::window_text(now, WindowText::keep_working)) ==
               platform::Answer::first;
    });

    // 8. Until the user closes the window.
    window->run();

    // 9. Workers still running go on to their end; their calls into the page fail at once.
    workers.wait_all();
    return 0;
}

}  // namespace

int main() {
    try {
        return run();
    } catch (const std::exception& error) {
        std::cerr << "Kelvora Tools Manager stopped: " << error.what() << std::endl;
        return 1;
    } catch (...) {
        std::cerr << "Kelvora Tools Manager stopped after an unknown failure." << std::endl;
        return 1;
    }
}
