/*
 * Keeps the state of a window that its engine does not touch, and shapes the traffic between page
 * and program. A page call goes through answer_page_call to the exposed handler, and its first
 * answer goes on to the backend's deliver function; page_call_number and page_call_answer read and
 * write the JSON around it. Worker evaluations take another path: hold_evaluation registers one,
 * forget removes it, and close_evaluations fails those still registered. The mutex guards only
 * that set and the closed flag; the handlers are plain members, set before the event loop runs.
 */
#include "platform/web_view_base.h"

#include <atomic>
#include <stdexcept>

#include "platform/page_bridge.h"

namespace platform {

void WebViewBase::expose(const std::vector<std::string>& operations, PageCallHandler handler) {
    handler_ = std::move(handler);
    install_bridge(page_bridge_script(nlohmann::json(operations).dump()));
}

void WebViewBase::on_external_link(std::function<void(const std::string& url)> handler) {
    link_handler_ = std::move(handler);
}

void WebViewBase::on_close_request(std::function<bool()> may_close) {
    may_close_ = std::move(may_close);
}

void WebViewBase::on_zoom_change(std::function<void(double zoom)> handler) {
    zoom_handler_ = std::move(handler);
}

void WebViewBase::answer_page_call(
    const std::string& message, std::function<void(bool ok, const std::string& answer)> deliver) {
    // std::function copies what it wraps, so the flag is shared: every copy of the reply must see
    // that one of them has answered.
    auto once = [deliver = std::move(deliver), answered = std::make_shared<std::atomic<bool>>(
                                                   false)](bool ok, const std::string& answer) {
        // exchange returns the old value, so when two threads answer together only one reads false
        // and delivers.
        if (!answered->exchange(true)) {
            deliver(ok, answer);
        }
    };
    try {
        if (!handler_) {
            throw std::runtime_error("the page's operations are not exposed");
        }
        handler_(message, once);
    } catch (const std::exception& error) {
        // If the handler had already answered before it threw, the flag is set and this failure is
        // dropped.
        once(false, error.what());
    } catch (...) {
        once(false, "an unknown failure");
    }
}

void WebViewBase::open_outside(const std::string& uri) {
    // Other schemes, such as "file:", are dropped silently.
    if (link_handler_ && (uri.starts_with("http://") || uri.starts_with("https://"))) {
        link_handler_(uri);
    }
}

void WebViewBase::zoom_changed(double zoom) {
    try {
        if (zoom_handler_) {
            zoom_handler_(zoom);
        }
    } catch (...) {
        // The zoom is kept for this run all the same.
    }
}

bool WebViewBase::may_close() {
    try {
        return !may_close_ || may_close_();
    } catch (...) {
        return true;  // what cannot be asked closes as asked
    }
}

std::shared_ptr<PendingEvaluation> WebViewBase::hold_evaluation(const std::string& script) {
    auto pending = std::make_shared<PendingEvaluation>();
    pending->script = script;
    std::lock_guard lock(mutex_);
    // Checked under the lock that close_evaluations sets it under: an evaluation is either in the
    // set before the swap and gets failed there, or is refused here. None is left waiting for a
    // window that has gone.
    if (closed_) {
        throw std::runtime_error("the window has been closed");
    }
    pending_.insert(pending);
    return pending;
}

void WebViewBase::forget(const std::shared_ptr<PendingEvaluation>& pending) {
    std::lock_guard lock(mutex_);
    // Erasing one that close_evaluations has already taken out does nothing.
    pending_.erase(pending);
}

void WebViewBase::close_evaluations() {
    std::set<std::shared_ptr<PendingEvaluation>> waiting;
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        waiting.swap(pending_);
    }
    // Finished outside mutex_, so that a woken worker can call forget without waiting for the
    // whole loop; the local set keeps each evaluation alive meanwhile.
    for (const auto& pending : waiting) {
        pending->finish("the window has been closed");
    }
}

namespace {

// Reads the number of a call, {"id": N, ...}, and no more: the bridge's script writes the number
// first, so the rest of the text is never read here (the program reads it, within its bounds).
// The reader keeps no tree and no stack of its own beyond nlohmann's flat one.
class CallNumber : public nlohmann::json::json_sax_t {
  public:
    std::optional<nlohmann::json> id;

    bool null() override { return value(nlohmann::json()); }
    bool boolean(bool v) override { return value(v); }
    bool number_integer(number_integer_t v) override { return value(v); }
    bool number_unsigned(number_unsigned_t v) override { return value(v); }
    bool number_float(number_float_t v, const string_t&) override { return value(v); }
    bool string(string_t&) override { return value(nlohmann::json()); }
    bool binary(binary_t&) override { return value(nlohmann::json()); }
    bool start_object(std::size_t) override { return enter(); }
    bool key(string_t& name) override {
        // Only a key of the outermost object counts; an "id" nested in the arguments does not.
        is_id_ = depth_ == 1 && name == "id";
        return true;
    }
    bool end_object() override { return leave(); }
    bool start_array(std::size_t) override { return enter(); }
    bool end_array() override { return leave(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::json::exception&) override {
        return false;
    }

  private:
    // Stops at the number: nothing after it is read.
    bool value(const nlohmann::json& v) {
        if (is_id_ && depth_ == 1) {
            if (v.is_number()) {
                id = v;
            }
            // Returning false ends the parse. For {"id": 7, "name": "x"} the 7 is stored and
            // "name" is never reached; an id that is not a number ends it too, with nothing
            // stored.
            return false;
        }
        return true;
    }
    bool enter() {
        // An object or array given as the id is not a number, so nothing inside it may be taken
        // for one.
        is_id_ = false;
        return ++depth_ <= 2;  // the number is a member of the message itself
    }
    bool leave() {
        --depth_;
        return true;
    }
    int depth_ = 0;
    bool is_id_ = false;
};

}  // namespace

std::optional<nlohmann::json> page_call_number(std::string_view message) {
    CallNumber number;
    // The result is ignored because a successful read also stops the parse with false; number.id
    // alone tells whether a number was found.
    nlohmann::json::sax_parse(message, &number, nlohmann::json::input_format_t::json, false);
    return number.id;
}

std::string page_call_answer(const nlohmann::json& id, bool ok, const std::string& answer) {
    nlohmann::json json = {{"id", id}, {"ok", ok}};
    if (ok) {
        // With exceptions off, text that does not parse gives a discarded value instead of
        // throwing.
        json["value"] = nlohmann::json::parse(answer, nullptr, false);
        if (json["value"].is_discarded()) {
            json = {{"id", id}, {"ok", false}, {"error", "the answer is not JSON"}};
        }
    } else {
        json["error"] = answer;
    }
    // Invalid UTF-8, which an error's words may hold, becomes the replacement character; the
    // default handler would throw here and the page would get no answer.
    return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace platform
