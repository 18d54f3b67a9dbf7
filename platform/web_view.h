#pragma once

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform {

struct WebViewOptions {
    std::string title;
    // The first size, made to fit the monitor's work area, and the least size.
    int width = 0;
    int height = 0;
    int min_width = 0;
    int min_height = 0;
    std::string page_path;
    // The page's zoom level at first (1: as the page lays itself out).
    double zoom = 1.0;
    // For the tests: a file to which each call the window makes to the desktop for show_batch
    // (the taskbar, a flash, the urgency hint, a notification) is appended as a JSON line, as
    // it is made. Empty: none is written.
    std::string desktop_record;
};

// How a batch stands, for the window's place on the desktop while the user works elsewhere.
struct BatchView {
    enum class State {
        running,  // fraction: how far, from 0 to 1; below 0 when it cannot be told
        waiting,  // a download waits to be tried again
        ended,    // title and message: how it ended, as the closing dialog says it
    };
    State state = State::running;
    double fraction = -1;
    bool failed = false;  // a tool has failed; at the end, the batch did not end complete
    std::string title{};
    std::string message{};
};

// The zoom levels that Ctrl+plus and Ctrl+minus step through, as browsers have them.
inline constexpr std::array<double, 13> ZOOM_LEVELS = {0.5,  0.67, 0.75, 0.8, 0.9, 1.0, 1.1,
                                                       1.25, 1.5,  1.75, 2.0, 2.5, 3.0};

// The next level up (step > 0) or down from this one; a level between two steps goes to the
// nearer step in that direction.
inline double next_zoom(double zoom, int step) {
    if (step > 0) {
        const auto up = std::ranges::upper_bound(ZOOM_LEVELS, zoom + 0.001);
        return up == ZOOM_LEVELS.end() ? ZOOM_LEVELS.back() : *up;
    }
    const auto down = std::ranges::lower_bound(ZOOM_LEVELS, zoom - 0.001);
    return down == ZOOM_LEVELS.begin() ? ZOOM_LEVELS.front() : *(down - 1);
}

// A zoom level as it may be used: one of the steps' range, 1 for anything else.
inline double usable_zoom(double zoom) {
    return zoom >= ZOOM_LEVELS.front() && zoom <= ZOOM_LEVELS.back() ? zoom : 1.0;
}

// The answer to one call from the page: true with the result as JSON text, or false with the
// failure's words, which make the page's call fail. Call it exactly once, from any thread, now or
// later.
using PageCallReply = std::function<void(bool ok, const std::string& text)>;

// Receives one call from the page: its message as the page posted it, the JSON text
// {"name": OPERATION, "args": [ARGUMENTS...]}.
using PageCallHandler = std::function<void(const std::string& message_json, PageCallReply reply)>;

// How a question of the window's ended: one of its two answers, or withdrawn by the program.
enum class Answer { first, second, withdrawn };

// A desktop window that shows one local page in an embedded web engine.
class WebViewWindow {
  public:
    virtual ~WebViewWindow() = default;

    // Makes the operations callable from the page as window.kelvora.NAME(...args), each
    // returning a promise. UI thread, before run().
    virtual void expose(const std::vector<std::string>& operations, PageCallHandler handler) = 0;
    // Where links that the page opens go instead of into this window. UI thread, before run().
    virtual void on_external_link(std::function<void(const std::string& url)> handler) = 0;
    // Asked when the user closes the window; the window closes only when it returns true. UI
    // thread, before run().
    virtual void on_close_request(std::function<bool()> may_close) = 0;
    // Told the page's new zoom level when the user changes it (Ctrl+plus, Ctrl+minus, Ctrl+0).
    // UI thread, before run().
    virtual void on_zoom_change(std::function<void(double zoom)> handler) = 0;
    // A native modal question over the window with two answers; the second is the one a stray
    // Return gives. UI thread.
    virtual Answer ask(const std::string& title, const std::string& message,
                       const std::string& first, const std::string& second) = 0;
    // Closes the question that ask() shows, if one shows when the UI thread gets to it, so that
    // ask() returns Answer::withdrawn: for a question that no longer holds. Any thread.
    virtual void withdraw_question() = 0;
    // Shows how a batch stands outside the page: on Windows the taskbar button's progress
    // (normal while it runs, paused while a download waits, the error state once a tool failed)
    // and a flash when it ends while the window is not in front; on Linux, when it ends while the
    // window is not focused, the urgency hint and a desktop notification of how it ended. Any
    // thread.
    virtual void show_batch(const BatchView& view) = 0;
    // Shows the window and runs the event loop until the user closes it. UI thread.
    virtual void run() = 0;
    // Evaluates a script text in the page and waits until it returns; throws std::runtime_error
    // when it fails, and at once once the window is gone. Any thread; on the UI thread, which
    // cannot wait for itself, it starts the evaluation and returns at once.
    virtual void evaluate(const std::string& script) = 0;
};

// The web-view facility, loaded from its module when the program starts.
class WebViewFacility {
  public:
    virtual ~WebViewFacility() = default;
    // UI thread.
    virtual std::unique_ptr<WebViewWindow> create_window(const WebViewOptions& options) = 0;
};

// Loads the system's web engine: on Linux the web-view module shipped beside the program, with
// the WebKit libraries it needs; on Windows the system's WebView2 runtime. Throws
// std::runtime_error with the loader's words when it, or a library it needs, cannot be loaded.
// UI thread.
std::unique_ptr<WebViewFacility> load_web_view_facility();

// The system's web engine, whose absence the user is told of in its own words (what is needed,
// and where it comes from).
enum class WebEngine { webkitgtk, webview2 };
extern const WebEngine WEB_ENGINE;

}  // namespace platform

// The one symbol the module exports.
extern "C" {
using kelvora_create_web_view_window_t =
    platform::WebViewWindow* (*)(const platform::WebViewOptions* options);
}
