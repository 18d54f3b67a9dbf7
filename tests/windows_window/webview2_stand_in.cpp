// A stand-in for the WebView2 runtime, for the window program's tests under Wine, which has no
// runtime. It exports the runtime's entry point and implements the interfaces the program uses,
// from the program's own declarations. It plays the page: every navigation, script, setting and
// answer is written as one JSON line to the file named by KELVORA_STAND_IN_RECORD, and the
// actions of the file named by KELVORA_STAND_IN_SCRIPT are carried out one after the other once
// the page is navigated to:
//   post TEXT          the page posts TEXT as a web message (the bridge's calls)
//   post_from URI TEXT another document, at URI, posts TEXT
//   wait_reply ID      until the program answered the call numbered ID
//   wait_script TEXT   until a script the program ran in the page holds TEXT
//   navigate URI       the page starts a navigation to URI
//   new_window URI     the page asks for a new window on URI
//   zoom FACTOR        the user zooms the page to FACTOR
//   close              the user closes the window
//   see TEXT           until the program's question box holds TEXT: its texts recorded
//   answer BUTTON      until the program's question box has BUTTON: its texts recorded, BUTTON
//                      pressed
//   touch PATH         makes an empty file at PATH (what releases a download the server holds)
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <deque>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/windows/com_object.h"
#include "platform/windows/webview2.h"

namespace {

using namespace webview2;
using Json = nlohmann::json;

// Asks for the size first and writes on the second call. The length is passed explicitly, so
// neither call counts a terminator and the string holds just the text's bytes. Empty text returns
// early, because WideCharToMultiByte takes a length of 0 as an error.
std::string narrow(const std::wstring& wide) {
    if (wide.empty()) {
        return {};
    }
    const int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                         nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), size,
                        nullptr, nullptr);
    return text;
}

std::wstring widen(const std::string& text) {
    if (text.empty()) {
        return {};
    }
    const int size =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
    return wide;
}

std::string variable(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

std::mutex record_mutex;

// One line of the record; any thread.
void record(Json line) {
    std::lock_guard lock(record_mutex);
    // Opened, appended to and closed for each line, so that the line is in the file once record()
    // returns and a test can read it while the program still runs.
    std::ofstream out(variable("KELVORA_STAND_IN_RECORD"), std::ios::app | std::ios::binary);
    // One line whatever the text holds: dump escapes line breaks, and `replace` puts U+FFFD for
    // bytes that are not UTF-8, where the default would throw.
    out << line.dump(-1, ' ', false, Json::error_handler_t::replace) << "\n";
}

// Strings handed out through COM belong to the caller, who frees them with CoTaskMemFree, so they
// must come from CoTaskMemAlloc. One character more is allocated and copied for the terminator:
// three letters take four, 8 bytes. Null when memory runs out.
LPWSTR allocated(const std::wstring& text) {
    auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
    if (copy) {
        std::copy(text.c_str(), text.c_str() + text.size() + 1, copy);
    }
    return copy;
}

using platform::ComObject;

// The interfaces are abstract, so a class has to define each method before it can be created. A
// method that the program comes to need answers E_NOTIMPL until it is given a body of its own.
#define NOT_USED(name, ...)                                \
    HRESULT STDMETHODCALLTYPE name(__VA_ARGS__) override { \
        return E_NOTIMPL;                                  \
    }

class Settings final : public ComObject<ICoreWebView2Settings> {
  public:
    Settings() : ComObject(IID_ICoreWebView2Settings) {}
    // BOOL is an int, so the comparison turns any value but 0 into JSON's true. Nothing is stored
    // and the getters are not implemented: the record is the one trace of a setting.
    static HRESULT put(const char* name, BOOL value) {
        record({{"event", "setting"}, {"name", name}, {"value", value != FALSE}});
        return S_OK;
    }
    NOT_USED(get_IsScriptEnabled, BOOL*)
    HRESULT STDMETHODCALLTYPE put_IsScriptEnabled(BOOL v) override {
        return put("IsScriptEnabled", v);
    }
    NOT_USED(get_IsWebMessageEnabled, BOOL*)
    HRESULT STDMETHODCALLTYPE put_IsWebMessageEnabled(BOOL v) override {
        return put("IsWebMessageEnabled", v);
    }
    NOT_USED(get_AreDefaultScriptDialogsEnabled, BOOL*)
    HRESULT STDMETHODCALLTYPE put_AreDefaultScriptDialogsEnabled(BOOL v) override {
        return put("AreDefaultScriptDialogsEnabled", v);
    }
    NOT_USED(get_IsStatusBarEnabled, BOOL*)
    HRESULT STDMETHODCALLTYPE put_IsStatusBarEnabled(BOOL v) override {
        return put("IsStatusBarEnabled", v);
    }
    NOT_USED(get_AreDevToolsEnabled, BOOL*)
    HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL v) override {
        return put("AreDevToolsEnabled", v);
    }
    NOT_USED(get_AreDefaultContextMenusEnabled, BOOL*)
    HRESULT STDMETHODCALLTYPE put_AreDefaultContextMenusEnabled(BOOL v) override {
        return put("AreDefaultContextMenusEnabled", v);
    }
    NOT_USED(get_AreHostObjectsAllowed, BOOL*)
    HRESULT STDMETHODCALLTYPE put_AreHostObjectsAllowed(BOOL v) override {
        return put("AreHostObjectsAllowed", v);
    }
    NOT_USED(get_IsZoomControlEnabled, BOOL*)
    HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL v) override {
        return put("IsZoomControlEnabled", v);
    }
};

class MessageArgs final : public ComObject<ICoreWebView2WebMessageReceivedEventArgs> {
  public:
    MessageArgs(std::wstring text, std::wstring source)
        : ComObject(IID_ICoreWebView2WebMessageReceivedEventArgs),
          text_(std::move(text)),
          source_(std::move(source)) {}
    HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) override {
        *source = allocated(source_);
        return S_OK;
    }
    // The message was posted as text, so its JSON form is a quoted string: hi comes out as "hi",
    // with the quotes.
    HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* json) override {
        *json = allocated(widen(Json(narrow(text_)).dump()));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* text) override {
        *text = allocated(text_);
        return S_OK;
    }

  private:
    std::wstring text_;
    std::wstring source_;
};

class NavigationArgs final : public ComObject<ICoreWebView2NavigationStartingEventArgs> {
  public:
    explicit NavigationArgs(std::wstring uri)
        : ComObject(IID_ICoreWebView2NavigationStartingEventArgs), uri_(std::move(uri)) {}
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
        *uri = allocated(uri_);
        return S_OK;
    }
    NOT_USED(get_IsUserInitiated, BOOL*)
    NOT_USED(get_IsRedirected, BOOL*)
    NOT_USED(get_RequestHeaders, IUnknown**)
    HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) override {
        *cancel = cancel_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override {
        cancel_ = cancel;
        return S_OK;
    }
    // Public so that act() can read the program's decision once the handlers have run. It starts
    // as FALSE, so a navigation that no handler objects to counts as going ahead.
    BOOL cancel_ = FALSE;

  private:
    std::wstring uri_;
};

class NewWindowArgs final : public ComObject<ICoreWebView2NewWindowRequestedEventArgs> {
  public:
    explicit NewWindowArgs(std::wstring uri)
        : ComObject(IID_ICoreWebView2NewWindowRequestedEventArgs), uri_(std::move(uri)) {}
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
        *uri = allocated(uri_);
        return S_OK;
    }
    NOT_USED(put_NewWindow, ICoreWebView2*)
    NOT_USED(get_NewWindow, ICoreWebView2**)
    HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override {
        handled_ = handled;
        return S_OK;
    }
    BOOL handled_ = FALSE;

  private:
    std::wstring uri_;
};

class View;
// The timer's callback is handed no pointer to the page, so tick() finds it here. Controller's
// constructor sets it and its destructor clears it.
View* the_view = nullptr;  // the one page of this process; UI thread

class View final : public ComObject<ICoreWebView2> {
  public:
    View() : ComObject(IID_ICoreWebView2) {}
    // Gives back the references that the add_ methods of this class took. The zoom handlers are
    // not among them: Controller adds and releases those.
    ~View() override {
        for (auto* handler : messages_)
            handler->Release();
        for (auto* handler : navigations_)
            handler->Release();
        for (auto* handler : new_windows_)
            handler->Release();
    }
    HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) override {
        *settings = new Settings();
        return S_OK;
    }
    NOT_USED(get_Source, LPWSTR*)
    HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
        // Nothing is loaded: the address is kept as the source of later posts, and the actions
        // begin. Each call reads the script file again and adds its lines to the queue.
        page_uri_ = narrow(uri);
        record({{"event", "navigate"}, {"uri", narrow(uri)}});
        start_actions();
        return S_OK;
    }
    NOT_USED(NavigateToString, LPCWSTR)
    HRESULT STDMETHODCALLTYPE add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* h,
                                                     EventRegistrationToken* token) override {
        // The handler is called after this method has returned, so it needs a reference that
        // lasts. The token is the handler's place in the list, counted from 1.
        h->AddRef();
        navigations_.push_back(h);
        token->value = static_cast<__int64>(navigations_.size());
        return S_OK;
    }
    NOT_USED(remove_NavigationStarting, EventRegistrationToken)
    NOT_USED(add_ContentLoading, IUnknown*, EventRegistrationToken*)
    NOT_USED(remove_ContentLoading, EventRegistrationToken)
    NOT_USED(add_SourceChanged, IUnknown*, EventRegistrationToken*)
    NOT_USED(remove_SourceChanged, EventRegistrationToken)
    NOT_USED(add_HistoryChanged, IUnknown*, EventRegistrationToken*)
    NOT_USED(remove_HistoryChanged, EventRegistrationToken)
    NOT_USED(add_NavigationCompleted, IUnknown*, EventRegistrationToken*)
    NOT_USED(remove_NavigationCompleted, EventRegistrationToken)
    HRESULT STDMETHODCALLTYPE add_FrameNavigationStarting(
        ICoreWebView2NavigationStartingEventHandler*, EventRegistrationToken* token) override {
        // Recorded as the sign that the program watches frames too. The handler is not kept, since
        // no action navigates a frame.
        record({{"event", "frame_navigation_handler"}});
        token->value = 0;
        return S_OK;
    }
    NOT_USED(remove_FrameNavigationStarting, EventRegistrationToken)
    NOT_USED(add_FrameNavigationCompleted, IUnknown*, EventRegistrationToken*)
    NOT_USED(remove_FrameNavigationCompleted, EventRegistrationToken)
    NOT_USED(add_ScriptDialogOpening, IUnknown*, EventRegistrationToken*)
    NOT_USED(remove_ScriptDialogOpening, EventRegistrationToken)
    NOT_USED(add_PermissionRequested, IUnknown*, EventRegistrationToken*)
    NOT_USED(remove_PermissionRequested, EventRegistrationToken)
    NOT_USED(add_ProcessFailed, IUnknown*, EventRegistrationToken*)
    NOT_USED(remove_ProcessFailed, EventRegistrationToken)
    HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
        LPCWSTR script,
        ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* done) override {
        record({{"event", "script_on_document_created"}, {"script", narrow(script)}});
        if (done) {
            done->Invoke(S_OK, L"1");
        }
        return S_OK;
    }
    NOT_USED(RemoveScriptToExecuteOnDocumentCreated, LPCWSTR)
    HRESULT STDMETHODCALLTYPE
    ExecuteScript(LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler* done) override {
        const std::string text = narrow(script);
        record({{"event", "execute"}, {"script", text}});
        // Never removed, so wait_script also finds a script that ran before the wait began.
        scripts_.push_back(text);
        // Answered later, as the runtime does: from the message loop.
        if (done) {
            done->AddRef();
            answers_.push_back(done);
        }
        return S_OK;
    }
    NOT_USED(CapturePreview, int, IUnknown*, IUnknown*)
    NOT_USED(Reload)
    HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR json) override {
        const std::string text = narrow(json);
        record({{"event", "reply"}, {"json", text}});
        const Json answer = Json::parse(text, nullptr, false);
        if (answer.is_object() && answer.contains("id")) {
            // Kept as JSON text: the id 7 becomes 7 and matches "wait_reply 7", while a string id
            // keeps its quotes, and the action must then write them too.
            replied_.push_back(answer["id"].dump());
        }
        return S_OK;
    }
    NOT_USED(PostWebMessageAsString, LPCWSTR)
    HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* h,
                                                     EventRegistrationToken* token) override {
        h->AddRef();
        messages_.push_back(h);
        token->value = static_cast<__int64>(messages_.size());
        return S_OK;
    }
    NOT_USED(remove_WebMessageReceived, EventRegistrationToken)
    NOT_USED(CallDevToolsProtocolMethod, LPCWSTR, LPCWSTR, IUnknown*)
    NOT_USED(get_BrowserProcessId, UINT32*)
    NOT_USED(get_CanGoBack, BOOL*)
    NOT_USED(get_CanGoForward, BOOL*)
    NOT_USED(GoBack)
    NOT_USED(GoForward)
    NOT_USED(GetDevToolsProtocolEventReceiver, LPCWSTR, IUnknown**)
    NOT_USED(Stop)
    HRESULT STDMETHODCALLTYPE add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* h,
                                                     EventRegistrationToken* token) override {
        h->AddRef();
        new_windows_.push_back(h);
        token->value = static_cast<__int64>(new_windows_.size());
        return S_OK;
    }
    NOT_USED(remove_NewWindowRequested, EventRegistrationToken)

    HWND parent_ = nullptr;
    ICoreWebView2Controller* controller_ = nullptr;  // not held: it holds this view
    std::vector<ICoreWebView2ZoomFactorChangedEventHandler*> zooms_;

  private:
    void start_actions() {
        // If the variable is not set or the file cannot be opened, the loop reads nothing and the
        // ticks just answer the program's scripts.
        std::ifstream in(variable("KELVORA_STAND_IN_SCRIPT"));
        for (std::string line; std::getline(in, line);) {
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            if (!line.empty()) {
                actions_.push_back(line);
            }
        }
        // A timer without a window calls tick() from this thread's message loop, about every 20
        // ms. So Navigate has returned before the first action, and the actions run on the thread
        // that navigated.
        SetTimer(nullptr, 0, 20, &View::tick);
    }

    static void CALLBACK tick(HWND, UINT, UINT_PTR, DWORD) {
        // The timer is not tied to the page, so a tick can still come after the Controller has
        // gone.
        if (the_view) {
            the_view->step();
        }
    }

    // One step a tick: the answers of earlier scripts, then the next action when it may run.
    void step() {
        static bool busy = false;  // a question box runs its own loop, and ticks within it
        if (busy) {
            return;
        }
        // While this is set no tick does anything. A question box can therefore be answered only
        // when it is opened from the program's own message loop, not from inside a handler that
        // this step calls.
        busy = true;
        while (!answers_.empty()) {
            auto* done = answers_.front();
            // Taken off the queue before the call, because the handler may run another script and
            // add to the queue; the loop goes on until those are answered too. "null" is the JSON
            // for a script without a result.
            answers_.pop_front();
            done->Invoke(S_OK, L"null");
            done->Release();
        }
        if (!actions_.empty()) {
            const std::string line = actions_.front();
            // Split at the first space: "zoom 1.5" gives "zoom" and "1.5". A line without one,
            // such as "close", is all verb, and `rest` is empty.
            const std::string verb = line.substr(0, line.find(' '));
            const std::string rest = line.find(' ') == std::string::npos
                                         ? std::string()
                                         : line.substr(line.find(' ') + 1);
            // An action leaves the queue when it is done. A wait stays at the front and is tried
            // again on each tick, which holds back the lines after it; started_ is 0 while no wait
            // is running.
            if (act(verb, rest)) {
                actions_.pop_front();
                started_ = 0;
            } else if (started_ == 0) {
                started_ = GetTickCount64();
            } else if (GetTickCount64() - started_ > 120000) {
                // After two minutes (120,000 ms) the rest of the script is dropped, and the record
                // names the line that it hung on.
                record({{"event", "timed_out"}, {"action", line}});
                actions_.clear();
            }
        }
        busy = false;
    }

    // Whether the action is done; a wait that is not over yet says false.
    bool act(const std::string& verb, const std::string& rest) {
        if (verb == "post" || verb == "post_from") {
            // post_from: a document other than the page navigated to posts it.
            std::wstring source = widen(page_uri_);
            std::string text = rest;
            if (verb == "post_from") {
                // The first space parts the address from the text, so the text may hold spaces of
                // its own. Without a space both are the whole of `rest`, because npos + 1 is 0.
                source = widen(rest.substr(0, rest.find(' ')));
                text = rest.substr(rest.find(' ') + 1);
            }
            auto* args = new MessageArgs(widen(text), source);
            for (auto* handler : messages_)
                handler->Invoke(this, args);
            args->Release();
            return true;
        }
        if (verb == "wait_reply") {
            // An exact match against all the replies so far, so an answer that came before the
            // wait counts as well.
            return std::find(replied_.begin(), replied_.end(), rest) != replied_.end();
        }
        if (verb == "wait_script") {
            for (const auto& script : scripts_) {
                if (script.find(rest) != std::string::npos) {
                    return true;
                }
            }
            return false;
        }
        if (verb == "navigate") {
            auto* args = new NavigationArgs(widen(rest));
            for (auto* handler : navigations_)
                handler->Invoke(this, args);
            // Written when the handlers have had their say, and before the Release, which may
            // destroy the object that holds the decision.
            record({{"event", "navigation_decision"},
                    {"uri", rest},
                    {"cancelled", args->cancel_ != FALSE}});
            args->Release();
            return true;
        }
        if (verb == "new_window") {
            auto* args = new NewWindowArgs(widen(rest));
            for (auto* handler : new_windows_)
                handler->Invoke(this, args);
            record({{"event", "new_window_decision"},
                    {"uri", rest},
                    {"handled", args->handled_ != FALSE}});
            args->Release();
            return true;
        }
        if (verb == "zoom") {
            // Set before the handlers run, so that one asking get_ZoomFactor sees the new factor.
            // No record is written here: a "zoom" line means that the program set the factor
            // itself.
            zoom_ = std::stod(rest);
            for (auto* handler : zooms_)
                handler->Invoke(controller_, nullptr);
            return true;
        }
        if (verb == "close") {
            // Posted, not sent: step() returns first, and the window deals with WM_CLOSE from the
            // message loop. Were it sent, a question box opened in reply would run inside step(),
            // where `busy` stops the very ticks that answer it.
            PostMessageW(parent_, WM_CLOSE, 0, 0);
            return true;
        }
        if (verb == "answer") {
            return answer(widen(rest), true);
        }
        if (verb == "see") {
            return answer(widen(rest), false);
        }
        if (verb == "touch") {
            // CREATE_ALWAYS empties a file that is already there. A failure is recorded, but the
            // action counts as done all the same and the script goes on.
            HANDLE file = CreateFileW(widen(rest).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
            if (file == INVALID_HANDLE_VALUE) {
                record({{"event", "touch_failed"}, {"path", rest}});
            } else {
                CloseHandle(file);
            }
            return true;
        }
        // Counted as done, so a mistyped verb shows in the record at once and does not hold up the
        // script for two minutes.
        record({{"event", "unknown_action"}, {"action", verb}});
        return true;
    }

    // The program's question: a box of this thread that is not the program's window. Whether it
    // shows with `wanted` (a button's text to press, or a text to see); not yet: false.
    bool answer(const std::wstring& wanted, bool press) {
        // The callbacks of the Win32 enumerations are plain functions, so the lambdas can capture
        // nothing; what they need and what they find travels in a struct through the LPARAM.
        struct Search {
            HWND parent;
            HWND box = nullptr;
        } search{parent_};
        // Ticks run on the window's thread, so this lists that thread's top-level windows. The
        // search stops at the first visible one that is not the main window; hidden ones are
        // passed over.
        EnumThreadWindows(
            GetCurrentThreadId(),
            [](HWND window, LPARAM data) -> BOOL {
                auto* s = reinterpret_cast<Search*>(data);
                if (window != s->parent && IsWindowVisible(window)) {
                    s->box = window;
                    return FALSE;
                }
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&search));
        if (!search.box) {
            return false;
        }
        struct Texts {
            std::vector<std::string> texts;
            std::wstring wanted;
            bool press;
            HWND found = nullptr;
        } texts{{}, wanted, press};
        wchar_t title[256];
        GetWindowTextW(search.box, title, 256);
        EnumChildWindows(
            search.box,
            [](HWND child, LPARAM data) -> BOOL {
                auto* t = reinterpret_cast<Texts*>(data);
                wchar_t text[2048];
                GetWindowTextW(child, text, 2048);
                if (text[0]) {
                    t->texts.push_back(narrow(text));
                }
                // A button must match in full, with the & of its access key if it has one: "Yes"
                // does not press "&Yes". For `see`, a part of the text is enough.
                if (t->press ? t->wanted == text
                             : std::wstring(text).find(t->wanted) != std::wstring::npos) {
                    t->found = child;
                }
                // Goes on after a match so that all the texts reach the record; of several matches
                // the last one counts.
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&texts));
        if (!texts.found) {
            return false;  // another box, or this one before its controls are made
        }
        // Written when the wanted text is found, not on each try, so a wait of many ticks gives
        // one line.
        record({{"event", "question"}, {"title", narrow(title)}, {"texts", texts.texts}});
        if (press) {
            // Posted for the same reason as WM_CLOSE: the click, and whatever the program does on
            // it, comes after step() has finished.
            PostMessageW(texts.found, BM_CLICK, 0, 0);
        }
        return true;
    }

  public:
    double zoom_ = 1.0;

  private:
    std::vector<ICoreWebView2WebMessageReceivedEventHandler*> messages_;
    std::vector<ICoreWebView2NavigationStartingEventHandler*> navigations_;
    std::vector<ICoreWebView2NewWindowRequestedEventHandler*> new_windows_;
    std::deque<ICoreWebView2ExecuteScriptCompletedHandler*> answers_;
    std::deque<std::string> actions_;
    std::string page_uri_;  // the page navigated to: where its messages come from
    std::vector<std::string> scripts_;
    std::vector<std::string> replied_;
    ULONGLONG started_ = 0;
};

class Controller final : public ComObject<ICoreWebView2Controller> {
  public:
    explicit Controller(HWND parent) : ComObject(IID_ICoreWebView2Controller), view_(new View()) {
        view_->parent_ = parent;
        view_->controller_ = this;
        the_view = view_;
    }
    ~Controller() override {
        for (auto* handler : view_->zooms_)
            handler->Release();
        // Cleared before the Release: the program may hold its own reference to the View, which
        // then outlives this object, and no tick may use its controller_ after that.
        the_view = nullptr;
        view_->Release();
    }
    NOT_USED(get_IsVisible, BOOL*)
    NOT_USED(put_IsVisible, BOOL)
    NOT_USED(get_Bounds, RECT*)
    HRESULT STDMETHODCALLTYPE put_Bounds(RECT) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE get_ZoomFactor(double* zoom) override {
        *zoom = view_->zoom_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_ZoomFactor(double zoom) override {
        view_->zoom_ = zoom;
        record({{"event", "zoom"}, {"value", zoom}});
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE add_ZoomFactorChanged(ICoreWebView2ZoomFactorChangedEventHandler* h,
                                                    EventRegistrationToken* token) override {
        h->AddRef();
        view_->zooms_.push_back(h);
        token->value = 1;
        return S_OK;
    }
    NOT_USED(remove_ZoomFactorChanged, EventRegistrationToken)
    NOT_USED(SetBoundsAndZoomFactor, RECT, double)
    NOT_USED(MoveFocus, int)
    NOT_USED(add_MoveFocusRequested, IUnknown*, EventRegistrationToken*)
    NOT_USED(remove_MoveFocusRequested, EventRegistrationToken)
    NOT_USED(add_GotFocus, IUnknown*, EventRegistrationToken*)
    NOT_USED(remove_GotFocus, EventRegistrationToken)
    NOT_USED(add_LostFocus, IUnknown*, EventRegistrationToken*)
    NOT_USED(remove_LostFocus, EventRegistrationToken)
    NOT_USED(add_AcceleratorKeyPressed, IUnknown*, EventRegistrationToken*)
    NOT_USED(remove_AcceleratorKeyPressed, EventRegistrationToken)
    NOT_USED(get_ParentWindow, HWND*)
    NOT_USED(put_ParentWindow, HWND)
    NOT_USED(NotifyParentWindowPositionChanged)
    HRESULT STDMETHODCALLTYPE Close() override {
        record({{"event", "closed"}});
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** view) override {
        view_->AddRef();
        *view = view_;
        return S_OK;
    }

  private:
    View* view_;
};

class Environment final : public ComObject<ICoreWebView2Environment> {
  public:
    Environment() : ComObject(IID_ICoreWebView2Environment) {}
    HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
        HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* done) override {
        wchar_t title[256];
        GetWindowTextW(parent, title, 256);
        // WM_GETMINMAXINFO is how the system asks a window for its size limits, so sending it
        // shows the least size that the program enforces. The struct starts zeroed, and what the
        // window procedure leaves alone stays 0.
        MINMAXINFO least{};
        SendMessageW(parent, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&least));
        RECT frame{};
        GetWindowRect(parent, &frame);
        record({{"event", "controller"},
                {"title", narrow(title)},
                {"least", {least.ptMinTrackSize.x, least.ptMinTrackSize.y}},
                {"size", {frame.right - frame.left, frame.bottom - frame.top}},
                {"style_resizable", (GetWindowLongPtrW(parent, GWL_STYLE) & WS_THICKFRAME) != 0}});
        auto* controller = new Controller(parent);
        // Called before this method returns. The handler has to take a reference to keep the
        // controller; otherwise the Release below ends it, and the actions with it.
        done->Invoke(S_OK, controller);
        controller->Release();
        return S_OK;
    }
};

}  // namespace

// Answers through `handler` before it returns, and returns S_OK in both cases, so the program
// learns of success or failure from the handler's first argument.
extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE CreateWebViewEnvironmentWithOptionsInternal(
    bool check_running_instance, int runtime_type, LPCWSTR user_data_folder, IUnknown* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
    std::string target;
    ICoreWebView2EnvironmentOptions* asked = nullptr;
    // The options may be null or lack this interface; the target then stays empty and is recorded
    // as "".
    if (options && SUCCEEDED(options->QueryInterface(IID_ICoreWebView2EnvironmentOptions,
                                                     reinterpret_cast<void**>(&asked)))) {
        LPWSTR version = nullptr;
        if (SUCCEEDED(asked->get_TargetCompatibleBrowserVersion(&version)) && version) {
            target = narrow(version);
            CoTaskMemFree(version);
        }
        asked->Release();
    }
    // Written before the failure branch, so a run that is made to fail still shows what the
    // program asked for.
    record({{"event", "environment"},
            {"check_running_instance", check_running_instance},
            {"runtime_type", runtime_type},
            {"user_data_folder", user_data_folder ? narrow(user_data_folder) : ""},
            {"target_version", target}});
    if (variable("KELVORA_STAND_IN_FAIL") == "environment") {
        handler->Invoke(E_FAIL, nullptr);
        return S_OK;
    }
    auto* environment = new Environment();
    handler->Invoke(S_OK, environment);
    environment->Release();
    return S_OK;
}
