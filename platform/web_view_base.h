#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/pending_evaluation.h"
#include "platform/web_view.h"

// The half of a web-view window that does not depend on its web engine, shared by WebKitGTK and
// WebView2 as webview's engine_base is: the page's handlers, the evaluations that workers wait
// for, the close question's withdrawal, and the envelope of the page's calls on web messages.
// Each backend implements only its primitives (its bridge script, its evaluation, its question,
// its event loop).
namespace platform {

class WebViewBase : public WebViewWindow {
  public:
    void expose(const std::vector<std::string>& operations, PageCallHandler handler) final;
    void on_external_link(std::function<void(const std::string& url)> handler) final;
    void on_close_request(std::function<bool()> may_close) final;
    void on_zoom_change(std::function<void(double zoom)> handler) final;

  protected:
    // Puts the page's bridge (page/bridge.js with the operations' names) into every document.
    // UI thread, before run().
    virtual void install_bridge(const std::string& script) = 0;

    // Answers one call of the page: the message as the page wrote it goes to the handler, and
    // its answer to `deliver`, once, from any thread: a handler that throws, or gives two
    // answers, still delivers exactly one. UI thread.
    void answer_page_call(const std::string& message,
                          std::function<void(bool ok, const std::string& answer)> deliver);
    // A link the page opens: to the handler when it is an http or https address; anything else
    // is not opened. UI thread.
    void open_outside(const std::string& uri);
    // The user changed the page's zoom. UI thread.
    void zoom_changed(double zoom);
    // Whether the window may close now; a question that cannot be asked closes it. UI thread.
    bool may_close();

    // An evaluation a worker is to wait for, held until it is finished or the window goes;
    // throws std::runtime_error once the window is gone. Any thread.
    std::shared_ptr<PendingEvaluation> hold_evaluation(const std::string& script);
    // One that was finished. Any thread.
    void forget(const std::shared_ptr<PendingEvaluation>& pending);
    // The window has gone: every evaluation held fails now, and every later one at once. UI
    // thread.
    void close_evaluations();

    // The close question: a withdrawal asked from any thread is acted on by the UI thread,
    // while the question shows. `withdrawn()` says whether the last question ended so.
    void question_shown() { withdrawn_ = false; }
    void mark_withdrawn() { withdrawn_ = true; }
    bool withdrawn() const { return withdrawn_; }

  private:
    PageCallHandler handler_;
    std::function<void(const std::string&)> link_handler_;
    std::function<bool()> may_close_;
    std::function<void(double)> zoom_handler_;
    std::mutex mutex_;
    bool closed_ = false;
    std::set<std::shared_ptr<PendingEvaluation>> pending_;
    bool withdrawn_ = false;  // UI thread only
};

// The number of a call the page posts on web messages, {"id": N, "name", "args"}, read without
// reading the rest (however large or deep); nothing when it has none.
std::optional<nlohmann::json> page_call_number(std::string_view message);

// The answer to that call as the page's bridge reads it: {"id", "ok": true, "value"} with the
// answer's JSON, or {"id", "ok": false, "error"}; an answer that is not JSON is a failure.
std::string page_call_answer(const nlohmann::json& id, bool ok, const std::string& answer);

}  // namespace platform
