// The web-view module: everything that needs WebKitGTK. The program loads it at start-up, so that
// a missing WebKit is a start-up error box rather than a failure to start at all.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "platform/web_view.h"

namespace {

// One script evaluation that a worker waits for.
struct Pending {
    std::string script;
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    std::optional<std::string> error;

    void finish(std::optional<std::string> failure) {
        std::lock_guard lock(mutex);
        if (!done) {
            done = true;
            error = std::move(failure);
            finished.notify_all();
        }
    }
};

class WebKitWindow;

struct Ticket {
    WebKitWindow* window;
    std::shared_ptr<Pending> pending;
};

class WebKitWindow : public platform::WebViewWindow {
  public:
    explicit WebKitWindow(const platform::WebViewOptions& options) {
        window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_title(GTK_WINDOW(window_), options.title.c_str());
        gtk_window_set_default_size(GTK_WINDOW(window_), options.width, options.height);
        gtk_window_set_resizable(GTK_WINDOW(window_), TRUE);
        GdkGeometry minimum{};
        minimum.min_width = options.width;
        minimum.min_height = options.height;
        gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &minimum, GDK_HINT_MIN_SIZE);

        // Ephemeral: the program writes nothing of its own under the user's cache or data folders.
        context_ = webkit_web_context_new_ephemeral();
        content_ = webkit_user_content_manager_new();
        view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_,
                                             "user-content-manager", content_, nullptr));
        WebKitSettings* settings = webkit_web_view_get_settings(view_);
        webkit_settings_set_enable_developer_extras(settings, FALSE);
        g_signal_connect(view_, "context-menu", G_CALLBACK(+[](GtkWidget*) { return TRUE; }),
                         nullptr);
        g_signal_connect(view_, "decide-policy", G_CALLBACK(&WebKitWindow::on_decide_policy), this);
        gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
        g_signal_connect(window_, "destroy", G_CALLBACK(&WebKitWindow::on_destroy), this);

        gchar* uri = g_filename_to_uri(options.page_path.c_str(), nullptr, nullptr);
        page_uri_ = uri ? uri : "";
        g_free(uri);
    }

    ~WebKitWindow() override {
        if (!destroyed_) {
            gtk_widget_destroy(window_);
        }
        g_object_unref(content_);
        g_object_unref(context_);
    }

    void expose(const std::vector<std::string>& operations,
                platform::PageCallHandler handler) override {
        handler_ = std::move(handler);
        const std::string script =
            "(function () {\n"
            "  const handler = window.webkit.messageHandlers.kelvora;\n"
            "  const api = {};\n"
            "  for (const name of " +
            nlohmann::json(operations).dump() +
            ") {\n"
            "    api[name] = (...args) => handler.postMessage(JSON.stringify({name, args}));\n"
            "  }\n"
            "  Object.defineProperty(window, 'kelvora', {value: Object.freeze(api)});\n"
            "})();";
        WebKitUserScript* user_script =
            webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(content_, user_script);
        webkit_user_script_unref(user_script);
        webkit_user_content_manager_register_script_message_handler_with_reply(content_, "kelvora",
                                                                               nullptr);
        g_signal_connect(content_, "script-message-with-reply-received::kelvora",
                         G_CALLBACK(&WebKitWindow::on_page_call), this);
    }

    void on_external_link(std::function<void(const std::string&)> handler) override {
        link_handler_ = std::move(handler);
    }

    void run() override {
        webkit_web_view_load_uri(view_, page_uri_.c_str());
        gtk_widget_show_all(window_);
        gtk_main();
    }

    void evaluate(const std::string& script) override {
        if (g_main_context_is_owner(g_main_context_default())) {
            // The UI thread cannot wait for itself: the evaluation is started, in order with the
            // others, and not waited for.
            if (destroyed_) {
                throw std::runtime_error("the window has been closed");
            }
            webkit_web_view_evaluate_javascript(view_, script.c_str(), -1, nullptr, nullptr,
                                                nullptr, nullptr, nullptr);
            return;
        }
        auto pending = std::make_shared<Pending>();
        pending->script = script;
        {
            std::lock_guard lock(mutex_);
            if (closed_) {
                throw std::runtime_error("the window has been closed");
            }
            pending_.insert(pending);
        }
        // WebKit is used on the UI thread only; the worker waits here for the answer. GLib owns
        // the ticket and frees it when the work has run, or with the work if it never runs.
        g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, &WebKitWindow::start_evaluation,
                                   new Ticket{this, pending}, &WebKitWindow::free_ticket);
        std::unique_lock lock(pending->mutex);
        pending->finished.wait(lock, [&] { return pending->done; });
        if (pending->error) {
            throw std::runtime_error(*pending->error);
        }
    }

  private:
    void forget(const std::shared_ptr<Pending>& pending) {
        std::lock_guard lock(mutex_);
        pending_.erase(pending);
    }

    static void free_ticket(gpointer data) { delete static_cast<Ticket*>(data); }

    static gboolean start_evaluation(gpointer data) {
        const auto* ticket = static_cast<const Ticket*>(data);
        try {
            if (ticket->pending->done || ticket->window->destroyed_) {
                return G_SOURCE_REMOVE;  // already failed when the window went
            }
            // The evaluation's callback owns a ticket of its own.
            webkit_web_view_evaluate_javascript(
                ticket->window->view_, ticket->pending->script.c_str(), -1, nullptr, nullptr,
                nullptr, &WebKitWindow::on_evaluated, new Ticket(*ticket));
        } catch (...) {
            ticket->pending->finish("the evaluation could not be started");
        }
        return G_SOURCE_REMOVE;
    }

    static void on_evaluated(GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Ticket> ticket(static_cast<Ticket*>(data));
        GError* error = nullptr;
        JSCValue* value =
            webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
        if (value) {
            g_object_unref(value);
        }
        try {
            std::optional<std::string> failure;
            if (error) {
                failure = std::string(error->message);
            }
            ticket->pending->finish(std::move(failure));
            ticket->window->forget(ticket->pending);
        } catch (...) {
            ticket->pending->finish("the evaluation's answer could not be read");
        }
        if (error) {
            g_error_free(error);
        }
    }

    static void on_destroy(GtkWidget*, gpointer data) {
        auto* self = static_cast<WebKitWindow*>(data);
        std::set<std::shared_ptr<Pending>> waiting;
        {
            std::lock_guard lock(self->mutex_);
            self->closed_ = true;
            waiting.swap(self->pending_);
        }
        self->destroyed_ = true;
        for (const auto& pending : waiting) {
            pending->finish("the window has been closed");
        }
        gtk_main_quit();
    }

    // The text of a script value, copied before anything can throw.
    static std::string text_of(JSCValue* value) {
        std::unique_ptr<char, decltype(&g_free)> text(jsc_value_to_string(value), &g_free);
        return text ? std::string(text.get()) : std::string();
    }

    static gboolean on_page_call(WebKitUserContentManager*, JSCValue* message,
                                 WebKitScriptMessageReply* reply, gpointer data) {
        auto* self = static_cast<WebKitWindow*>(data);
        std::string failure;
        try {
            const auto call = nlohmann::json::parse(text_of(message));
            const std::string result =
                self->handler_(call.at("name").get<std::string>(), call.at("args").dump());
            JSCValue* value =
                jsc_value_new_from_json(jsc_value_get_context(message), result.c_str());
            webkit_script_message_reply_return_value(reply, value);
            g_object_unref(value);
            return TRUE;
        } catch (const std::exception& error) {
            failure = error.what();
        } catch (...) {
            failure = "an unknown failure";
        }
        webkit_script_message_reply_return_error_message(reply, failure.c_str());
        return TRUE;
    }

    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, gpointer data) {
        if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
            type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
            return FALSE;
        }
        WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
            WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        try {
            return static_cast<WebKitWindow*>(data)->decide(decision, type, uri ? uri : "");
        } catch (...) {
            // Nothing may unwind into WebKit; what cannot be decided stays out of this window.
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
    }

    gboolean decide(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                    const std::string& uri) {
        if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
            uri.substr(0, uri.find('#')) == page_uri_) {
            return FALSE;  // the page itself
        }
        // Everything else goes to the user's browser, never into this window.
        webkit_policy_decision_ignore(decision);
        if (link_handler_ && (uri.starts_with("http://") || uri.starts_with("https://"))) {
            link_handler_(uri);
        }
        return TRUE;
    }

    GtkWidget* window_ = nullptr;
    WebKitWebView* view_ = nullptr;
    WebKitWebContext* context_ = nullptr;
    WebKitUserContentManager* content_ = nullptr;
    std::string page_uri_;
    platform::PageCallHandler handler_;
    std::function<void(const std::string&)> link_handler_;
    bool destroyed_ = false;  // UI thread only

    std::mutex mutex_;
    bool closed_ = false;
    std::set<std::shared_ptr<Pending>> pending_;
};

}  // namespace

extern "C" __attribute__((visibility("default"))) platform::WebViewWindow*
kelvora_create_web_view_window(const platform::WebViewOptions* options) {
    return new WebKitWindow(*options);
}
