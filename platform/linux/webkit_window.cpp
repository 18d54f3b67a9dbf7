// The web-view module: everything that needs WebKitGTK. The program loads it at start-up, so that
// a missing WebKit is a start-up error box rather than a failure to start at all.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "platform/page_bridge.h"
#include "platform/web_view.h"
#include "platform/web_view_base.h"

namespace {

using Pending = platform::PendingEvaluation;

class WebKitWindow;

struct Ticket {
    WebKitWindow* window;
    std::shared_ptr<Pending> pending;
};

// The page's call waiting for its answer. The answer may come from any thread, now or later; it
// is handed to WebKit on the UI thread, once. A call never answered is answered with a failure
// when its last owner goes.
class PageCall {
  public:
    PageCall(WebKitScriptMessageReply* reply, JSCContext* context)
        : reply_(webkit_script_message_reply_ref(reply)),
          context_(JSC_CONTEXT(g_object_ref(context))) {}
    ~PageCall() { answer(false, "the program gave no answer"); }
    PageCall(const PageCall&) = delete;
    PageCall& operator=(const PageCall&) = delete;

    void answer(bool ok, const std::string& text) {
        if (answered_.exchange(true)) {
            return;
        }
        struct Answer {
            WebKitScriptMessageReply* reply;
            JSCContext* context;
            bool ok;
            std::string text;
        };
        auto deliver = +[](gpointer data) -> gboolean {
            const auto* a = static_cast<Answer*>(data);
            JSCValue* value =
                a->ok ? jsc_value_new_from_json(a->context, a->text.c_str()) : nullptr;
            if (value) {
                webkit_script_message_reply_return_value(a->reply, value);
                g_object_unref(value);
            } else {
                webkit_script_message_reply_return_error_message(
                    a->reply, a->ok ? "the answer is not JSON" : a->text.c_str());
            }
            return G_SOURCE_REMOVE;
        };
        auto release = +[](gpointer data) {
            auto* a = static_cast<Answer*>(data);
            webkit_script_message_reply_unref(a->reply);
            g_object_unref(a->context);
            delete a;
        };
        // GLib owns the answer from here: it is delivered, or freed with the work if the loop
        // never runs again.
        g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, deliver,
                                   new Answer{reply_, context_, ok, text}, release);
    }

  private:
    WebKitScriptMessageReply* reply_;
    JSCContext* context_;
    std::atomic<bool> answered_{false};
};

class WebKitWindow : public platform::WebViewBase {
    // What a window manager's frame takes of the screen, about.
    static constexpr int frame_width = 16;
    static constexpr int frame_height = 48;
    static constexpr int max_first_width = 1600;

  public:
    explicit WebKitWindow(const platform::WebViewOptions& options) {
        window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_title(GTK_WINDOW(window_), options.title.c_str());
        title_ = options.title;
        desktop_record_ = options.desktop_record;
        // The first size, and the least, never larger than the screen's work area (less room for
        // the window's frame): a small laptop screen shows the whole window.
        GdkRectangle area{0, 0, options.width, options.height};
        GdkDisplay* display = gdk_display_get_default();
        GdkMonitor* monitor = display ? gdk_display_get_primary_monitor(display) : nullptr;
        if (!monitor && display && gdk_display_get_n_monitors(display) > 0) {
            monitor = gdk_display_get_monitor(display, 0);
        }
        if (monitor) {
            gdk_monitor_get_workarea(monitor, &area);
        }
        const int room_width = std::max(area.width - frame_width, 320);
        const int room_height = std::max(area.height - frame_height, 240);
        // On a large screen the window takes a share of it, so that the lists and the log get
        // the room, but not so wide that its lines grow too long to read.
        const int wide = std::clamp(area.width * 7 / 10, options.width,
                                    std::max(options.width, max_first_width));
        gtk_window_set_default_size(GTK_WINDOW(window_), std::min(wide, room_width),
                                    std::min(options.height, room_height));
        gtk_window_set_resizable(GTK_WINDOW(window_), TRUE);
        GdkGeometry minimum{};
        minimum.min_width = std::min(options.min_width, room_width);
        minimum.min_height = std::min(options.min_height, room_height);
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
        webkit_web_view_set_zoom_level(view_, platform::usable_zoom(options.zoom));
        gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
        // Before the page sees the key: Ctrl+plus, Ctrl+minus and Ctrl+0 zoom the page.
        g_signal_connect(window_, "key-press-event", G_CALLBACK(&WebKitWindow::on_key), this);
        g_signal_connect(window_, "destroy", G_CALLBACK(&WebKitWindow::on_destroy), this);
        g_signal_connect(window_, "delete-event", G_CALLBACK(&WebKitWindow::on_delete), this);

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

    void install_bridge(const std::string& script) override {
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

    platform::Answer ask(const std::string& title, const std::string& message,
                         const std::string& first, const std::string& second) override {
        GtkWidget* dialog =
            gtk_message_dialog_new(GTK_WINDOW(window_), GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION,
                                   GTK_BUTTONS_NONE, "%s", message.c_str());
        gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
        gtk_dialog_add_buttons(GTK_DIALOG(dialog), second.c_str(), GTK_RESPONSE_NO, first.c_str(),
                               GTK_RESPONSE_YES, nullptr);
        // The safe answer is the one a stray Return gives.
        gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_NO);
        question_ = GTK_DIALOG(dialog);
        const int response = gtk_dialog_run(GTK_DIALOG(dialog));
        question_ = nullptr;
        gtk_widget_destroy(dialog);
        return response == GTK_RESPONSE_YES ? platform::Answer::first
               : response == WITHDRAWN      ? platform::Answer::withdrawn
                                            : platform::Answer::second;
    }

    void withdraw_question() override {
        on_ui_thread([](WebKitWindow& self) {
            if (self.question_) {
                gtk_dialog_response(self.question_, WITHDRAWN);
            }
        });
    }

    void show_batch(const platform::BatchView& view) override {
        if (view.state != platform::BatchView::State::ended) {
            return;  // GTK shows no progress outside the window
        }
        on_ui_thread([view](WebKitWindow& self) { self.tell_ended(view); });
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
        auto pending = hold_evaluation(script);
        // WebKit is used on the UI thread only; the worker waits here for the answer. GLib owns
        // the ticket and frees it when the work has run, or with the work if it never runs.
        g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, &WebKitWindow::start_evaluation,
                                   new Ticket{this, pending}, &WebKitWindow::free_ticket);
        pending->wait();
    }

  private:
    // Runs work on the UI thread, later, while this window lives; GLib owns it and frees it
    // whether it runs or not. Any thread.
    void on_ui_thread(std::function<void(WebKitWindow&)> work) {
        struct Posted {
            std::weak_ptr<WebKitWindow*> window;
            std::function<void(WebKitWindow&)> work;
        };
        g_main_context_invoke_full(
            nullptr, G_PRIORITY_DEFAULT,
            +[](gpointer data) -> gboolean {
                const auto* posted = static_cast<Posted*>(data);
                if (const auto self = posted->window.lock()) {
                    try {
                        posted->work(**self);
                    } catch (...) {
                        // Nothing crosses into GLib; what failed was the desktop's to show.
                    }
                }
                return G_SOURCE_REMOVE;
            },
            new Posted{self_, std::move(work)},
            +[](gpointer data) { delete static_cast<Posted*>(data); });
    }

    // A batch that ended while the user works elsewhere: the window asks for attention until it
    // is focused, and the desktop shows how it ended. UI thread.
    void tell_ended(const platform::BatchView& view) {
        if (destroyed_ || gtk_window_is_active(GTK_WINDOW(window_))) {
            return;
        }
        gtk_window_set_urgency_hint(GTK_WINDOW(window_), TRUE);
        record({{"call", "urgency_hint"}, {"set", true}});
        if (!focus_handler_) {
            focus_handler_ = g_signal_connect(
                window_, "focus-in-event", G_CALLBACK(+[](GtkWidget* widget, GdkEvent*, gpointer) {
                    gtk_window_set_urgency_hint(GTK_WINDOW(widget), FALSE);
                    return FALSE;
                }),
                nullptr);
        }
        // The freedesktop notification service, where the desktop has one; a desktop without it
        // still has the urgency hint.
        GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        if (!bus) {
            return;
        }
        GVariantBuilder actions;
        g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
        GVariantBuilder hints;
        g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
        g_variant_builder_add(&hints, "{sv}", "urgency", g_variant_new_byte(view.failed ? 2 : 1));
        g_dbus_connection_call(
            bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
            "org.freedesktop.Notifications", "Notify",
            g_variant_new("(susssasa{sv}i)", title_.c_str(), 0u, "dialog-information",
                          view.title.c_str(), view.message.c_str(), &actions, &hints, -1),
            nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, 5000, nullptr, nullptr, nullptr);
        record({{"call", "notification"}, {"title", view.title}, {"message", view.message}});
        g_object_unref(bus);
    }

    // For the tests: each call to the desktop, as one JSON line of the record file.
    void record(const nlohmann::json& call) {
        if (desktop_record_.empty()) {
            return;
        }
        if (FILE* file = std::fopen(desktop_record_.c_str(), "a")) {
            std::fputs((call.dump() + "\n").c_str(), file);
            std::fclose(file);
        }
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
        self->close_evaluations();
        self->destroyed_ = true;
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
        try {
            auto call = std::make_shared<PageCall>(reply, jsc_value_get_context(message));
            self->answer_page_call(text_of(message), [call](bool ok, const std::string& answer) {
                call->answer(ok, answer);
            });
        } catch (...) {
            // Not even the call could be held: the page's promise stays unanswered.
        }
        return TRUE;
    }

    static gboolean on_key(GtkWidget*, GdkEventKey* event, gpointer data) {
        if ((event->state & GDK_CONTROL_MASK) == 0 || (event->state & GDK_MOD1_MASK) != 0) {
            return FALSE;
        }
        auto* self = static_cast<WebKitWindow*>(data);
        const double zoom = webkit_web_view_get_zoom_level(self->view_);
        double next = zoom;
        switch (event->keyval) {
            case GDK_KEY_plus:
            case GDK_KEY_equal:
            case GDK_KEY_KP_Add:
                next = platform::next_zoom(zoom, 1);
                break;
            case GDK_KEY_minus:
            case GDK_KEY_underscore:
            case GDK_KEY_KP_Subtract:
                next = platform::next_zoom(zoom, -1);
                break;
            case GDK_KEY_0:
            case GDK_KEY_KP_0:
                next = 1.0;
                break;
            default:
                return FALSE;
        }
        if (next != zoom) {
            webkit_web_view_set_zoom_level(self->view_, next);
            self->zoom_changed(next);
        }
        return TRUE;
    }

    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
        // TRUE keeps the window.
        return static_cast<WebKitWindow*>(data)->may_close() ? FALSE : TRUE;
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
        open_outside(uri);
        return TRUE;
    }

    GtkWidget* window_ = nullptr;
    WebKitWebView* view_ = nullptr;
    WebKitWebContext* context_ = nullptr;
    WebKitUserContentManager* content_ = nullptr;
    std::string page_uri_;
    bool destroyed_ = false;  // UI thread only
    std::string title_;
    std::string desktop_record_;
    gulong focus_handler_ = 0;  // UI thread only
    // The question ask() shows now; UI thread only.
    GtkDialog* question_ = nullptr;
    static constexpr int WITHDRAWN = 1;  // GTK's own responses are below 0
    // What calls posted from other threads reach this window through, while it lives.
    std::shared_ptr<WebKitWindow*> self_ = std::make_shared<WebKitWindow*>(this);
};

}  // namespace

extern "C" __attribute__((visibility("default"))) platform::WebViewWindow*
kelvora_create_web_view_window(const platform::WebViewOptions* options) {
    return new WebKitWindow(*options);
}
