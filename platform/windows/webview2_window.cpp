// The web-view facility on Windows: the page in a window of its own, shown by the Microsoft Edge
// WebView2 runtime that Windows 10 and 11 carry. The runtime is found as its own loader finds it
// (no WebView2Loader.dll is shipped), and its COM objects are used on the UI thread only.
#include <windows.h>

#include <commctrl.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <utility>

#include <nlohmann/json.hpp>

#include "platform/web_view.h"
#include "platform/web_view_base.h"
#include "platform/windows/com_object.h"
#include "platform/windows/webview2.h"
#include "platform/windows/wide.h"

namespace platform {
namespace {

using namespace webview2;

// Messages by which work reaches the UI thread. EVALUATE, REPLY and BATCH carry an owning pointer
// in lparam: after a successful post the receiving case deletes it, after a failed one the sender
// does. WITHDRAW carries nothing.
constexpr UINT WM_KELVORA_EVALUATE = WM_APP + 1;
constexpr UINT WM_KELVORA_REPLY = WM_APP + 2;
constexpr UINT WM_KELVORA_WITHDRAW = WM_APP + 3;
constexpr UINT WM_KELVORA_BATCH = WM_APP + 4;
const wchar_t* const WINDOW_CLASS = L"KelvoraToolsManagerWindow";

// A COM object of the program's own: one interface, counted references, and a function that does
// the work. The runtime holds it as long as it needs it.
template <typename Interface, typename... Args>
class Handler final : public ComObject<Interface> {
  public:
    Handler(const IID& iid, std::function<HRESULT(Args...)> work)
        : ComObject<Interface>(iid), work_(std::move(work)) {}
    // The arguments are lent for the length of the call. Work that keeps an interface must take a
    // reference of its own, as start_runtime does with the controller.
    HRESULT STDMETHODCALLTYPE Invoke(Args... args) override {
        try {
            return work_(args...);
        } catch (...) {
            return E_FAIL;  // nothing unwinds into the runtime
        }
    }

  private:
    // Whatever the function captured lives as long as the handler does, which is how a pending
    // evaluation survives until its script has ended.
    std::function<HRESULT(Args...)> work_;
};

// Holds one reference of a COM object and gives it back.
template <typename T>
class Com {
  public:
    Com() = default;
    // Takes over a reference the caller already has; it does not add one.
    explicit Com(T* held) : held_(held) {}
    ~Com() { reset(); }
    // A copy would release the same single reference a second time.
    Com(const Com&) = delete;
    Com& operator=(const Com&) = delete;
    T* get() const { return held_; }
    T* operator->() const { return held_; }
    // For out parameters. The old reference is released first, since the call that fills the
    // pointer would overwrite it and lose it.
    T** put() {
        reset();
        return &held_;
    }
    // Takes over the reference of the new pointer without AddRef, so a pointer that was only lent
    // needs an AddRef before it is passed here.
    void reset(T* held = nullptr) {
        if (held_) {
            held_->Release();
        }
        held_ = held;
    }
    explicit operator bool() const { return held_ != nullptr; }

  private:
    T* held_ = nullptr;
};

// A text the runtime allocated, given back to it.
std::string take_text(LPWSTR text) {
    if (!text) {
        return {};
    }
    std::string utf8 = utf8_from_wide(text);
    // The runtime's strings come from COM's task allocator, so this is the matching way to free
    // them.
    CoTaskMemFree(text);
    return utf8;
}

// The options the runtime asks of the program: only the version it must at least be.
class EnvironmentOptions final : public ComObject<ICoreWebView2EnvironmentOptions> {
  public:
    explicit EnvironmentOptions(std::wstring version)
        : ComObject(IID_ICoreWebView2EnvironmentOptions), version_(std::move(version)) {}
    HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override {
        return copy(L"", value);
    }
    // The options set here are accepted and dropped, so the getter goes on answering with an empty
    // text.
    HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override { return copy(L"", value); }
    HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override {
        return copy(version_, value);
    }
    HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) override {
        version_ = value ? value : L"";
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) override {
        if (!allow) {
            return E_POINTER;
        }
        *allow = FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL) override {
        return S_OK;
    }

  private:
    // The caller frees what a getter returns, so each call makes a fresh copy with COM's
    // allocator. The size includes the closing null: "120" takes (3 + 1) * 2 = 8 bytes.
    static HRESULT copy(const std::wstring& text, LPWSTR* value) {
        if (!value) {
            return E_POINTER;
        }
        const size_t bytes = (text.size() + 1) * sizeof(wchar_t);
        *value = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
        if (!*value) {
            return E_OUTOFMEMORY;
        }
        std::copy(text.c_str(), text.c_str() + text.size() + 1, *value);
        return S_OK;
    }
    std::wstring version_;
};

using Pending = PendingEvaluation;

std::string hresult_text(HRESULT result) {
    // "0x", eight digits and the closing null take 11 of the 16 characters, as in "0x80004005".
    char text[16];
    wsprintfA(text, "0x%08lX", static_cast<unsigned long>(result));
    return text;
}

// "file:///C:/Program%20Files/..." for a local file, as the runtime reports it back.
std::wstring file_uri(const std::wstring& path) {
    std::wstring uri = L"file:///";
    const wchar_t* hex = L"0123456789ABCDEF";
    for (const wchar_t c : path) {
        if (c == L'\\') {
            uri += L'/';
        } else if ((c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') ||
                   (c >= L'0' && c <= L'9') || c == L'/' || c == L':' || c == L'.' || c == L'-' ||
                   c == L'_' || c == L'~') {
            uri += c;
        } else {
            // UTF-8 bytes, each escaped.
            for (const unsigned char byte : utf8_from_wide(std::wstring(1, c))) {
                uri += L'%';
                uri += hex[byte >> 4];
                uri += hex[byte & 15];
            }
        }
    }
    return uri;
}

// The thread that constructs the window is its UI thread and must also call run, because Windows
// delivers a window's messages to the thread that made it. The expected order is construction,
// install_bridge, then run. Other threads reach the window through posted messages: evaluate,
// withdraw_question, show_batch and the answers to page calls work that way, and the runtime's
// objects are touched while those messages or its own callbacks are handled.
class WebView2Window final : public WebViewBase {
  public:
    WebView2Window(const WebViewOptions& options, CreateEnvironmentFunction create,
                   std::wstring runtime_version, std::wstring user_data_folder)
        : create_(create),
          runtime_version_(std::move(runtime_version)),
          user_data_folder_(std::move(user_data_folder)),
          zoom_(usable_zoom(options.zoom)),
          ui_thread_(GetCurrentThreadId()) {
        // Kept in the runtime's spelling, because navigation and page messages are checked against
        // it.
        page_uri_ = file_uri(wide_from_utf8(options.page_path));
        desktop_record_ = wide_from_utf8(options.desktop_record);
        WNDCLASSEXW window_class{};
        window_class.cbSize = sizeof(window_class);
        window_class.lpfnWndProc = &WebView2Window::window_procedure;
        window_class.hInstance = GetModuleHandleW(nullptr);
        window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
        window_class.lpszClassName = WINDOW_CLASS;
        window_class.hIcon = LoadIconW(window_class.hInstance, MAKEINTRESOURCEW(1));
        window_class.hIconSm = window_class.hIcon;
        RegisterClassExW(&window_class);  // already registered: the same class serves
        // The last argument is how window_procedure learns which object the window belongs to. The
        // size of 100 by 100 is provisional: the monitor and its scaling are known only once the
        // window exists, and fit then sets the real size. The window stays hidden until run shows
        // it.
        window_ = CreateWindowExW(0, WINDOW_CLASS, wide_from_utf8(options.title).c_str(),
                                  WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT, 100, 100,
                                  nullptr, nullptr, window_class.hInstance, this);
        if (!window_) {
            throw std::runtime_error("the window could not be made (error " +
                                     std::to_string(GetLastError()) + ")");
        }
        fit(options);
    }
    ~WebView2Window() override {
        // Null once on_destroy has run, so a window the user closed is not destroyed twice.
        // Otherwise DestroyWindow calls on_destroy before it returns, while the members still
        // exist.
        if (window_) {
            DestroyWindow(window_);
        }
    }

    void install_bridge(const std::string& script) override {
        // The page's promise API on the runtime's web messages, with the operations' names.
        bridge_script_ = wide_from_utf8(script);
    }

    Answer ask(const std::string& title, const std::string& message, const std::string& first,
               const std::string& second) override {
        // The dialog's structures hold bare pointers into these texts, so they are named locals
        // that outlive the call.
        const std::wstring wide_title = wide_from_utf8(title);
        const std::wstring wide_message = wide_from_utf8(message);
        const std::wstring wide_first = wide_from_utf8(first);
        const std::wstring wide_second = wide_from_utf8(second);
        const TASKDIALOG_BUTTON buttons[] = {{IDYES, wide_first.c_str()},
                                             {IDNO, wide_second.c_str()}};
        TASKDIALOGCONFIG config{};
        config.cbSize = sizeof(config);
        config.hwndParent = window_;
        config.pszWindowTitle = wide_title.c_str();
        config.pszMainIcon = TD_WARNING_ICON;
        config.pszContent = wide_message.c_str();
        config.cButtons = 2;
        config.pButtons = buttons;
        // The safe answer is the one a stray Return gives.
        config.nDefaultButton = IDNO;
        // The box's handle while it shows, so that the question can be withdrawn.
        config.pfCallback = &WebView2Window::question_event;
        config.lpCallbackData = reinterpret_cast<LONG_PTR>(this);
        question_shown();
        // Starts as the answer that a stray Return would give, so nothing but a press of the first
        // button yields Answer::first.
        int pressed = IDNO;
        if (SUCCEEDED(TaskDialogIndirect(&config, &pressed, nullptr, nullptr))) {
            question_ = nullptr;
            // A withdrawal presses the second button, so the button alone cannot tell it from an
            // answer; the withdrawal is therefore looked at first.
            return withdrawn()        ? Answer::withdrawn
                   : pressed == IDYES ? Answer::first
                                      : Answer::second;
        }
        // Without the task dialog: a message box whose buttons say Yes and No. It has no handle
        // to withdraw it by, and stays until it is answered.
        const std::wstring text =
            wide_message + L"\n\nYes: " + wide_first + L"\nNo: " + wide_second;
        // MB_DEFBUTTON2 makes No the default, as IDNO is in the task dialog.
        return MessageBoxW(window_, text.c_str(), wide_title.c_str(),
                           MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) == IDYES
                   ? Answer::first
                   : Answer::second;
    }

    void withdraw_question() override {
        // The question runs its own loop on the UI thread, which still dispatches this window's
        // messages.
        PostMessageW(window_, WM_KELVORA_WITHDRAW, 0, 0);
    }

    void show_batch(const BatchView& view) override {
        // The taskbar's interface belongs to the UI thread.
        auto* posted = new BatchView(view);
        if (!PostMessageW(window_, WM_KELVORA_BATCH, 0, reinterpret_cast<LPARAM>(posted))) {
            delete posted;
        }
    }

    void run() override {
        // This only begins the start. The environment and then the view arrive through callbacks
        // while the loop below dispatches messages, so the window appears before its page does.
        start_runtime();
        ShowWindow(window_, SW_SHOWNORMAL);
        UpdateWindow(window_);
        MSG message;
        // Zero is the quit message that on_destroy posts, and -1 is an error; both end the loop.
        while (GetMessageW(&message, nullptr, 0, 0) > 0) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        // A callback cannot throw to the caller of run. It goes through fail, which stores the
        // reason and destroys the window; that ends the loop, and the reason is thrown from here.
        if (failure_) {
            throw std::runtime_error(*failure_);
        }
    }

    // From a worker thread this blocks until the UI thread has finished the evaluation; on the UI
    // thread it returns once the script is started or queued. A worker must therefore not hold
    // anything the UI thread needs in order to go on.
    void evaluate(const std::string& script) override {
        if (GetCurrentThreadId() == ui_thread_) {
            // The UI thread cannot wait for itself: the evaluation is started, in order with the
            // others, and not waited for.
            if (destroyed_) {
                throw std::runtime_error("the window has been closed");
            }
            auto pending = std::make_shared<Pending>();
            pending->script = script;
            start_or_queue(pending);
            return;
        }
        auto pending = hold_evaluation(script);
        // The runtime is used on the UI thread only; the worker waits here for the answer.
        auto* ticket = new std::shared_ptr<Pending>(pending);
        // Once the window is destroyed the post fails. No message will then free the ticket or
        // finish the evaluation, so both are cleaned up here and the wait below is not entered.
        if (!PostMessageW(window_, WM_KELVORA_EVALUATE, 0, reinterpret_cast<LPARAM>(ticket))) {
            delete ticket;
            forget(pending);
            throw std::runtime_error("the window has been closed");
        }
        pending->wait();
    }

  private:
    // The first size fitted to the work area of the window's monitor, in its pixels; the least
    // size kept for WM_GETMINMAXINFO.
    void fit(const WebViewOptions& options) {
        // 96 dots per inch is a scaling of 100 percent. The sizes in the options are in such
        // units: at 144 a width of 1000 becomes 1500 pixels. The floor also covers a result of
        // zero from a failed call.
        const UINT dpi = std::max<UINT>(GetDpiForWindow(window_), 96);
        MONITORINFO monitor{};
        monitor.cbSize = sizeof(monitor);
        GetMonitorInfoW(MonitorFromWindow(window_, MONITOR_DEFAULTTOPRIMARY), &monitor);
        const RECT work = monitor.rcWork;
        // The floors keep the sizes usable when the monitor's data could not be read and the work
        // area is all zeros.
        const int room_width = std::max<int>(work.right - work.left, 320);
        const int room_height = std::max<int>(work.bottom - work.top, 240);
        // On a large screen the window takes a share of it, as on Linux.
        const int wide =
            std::clamp<int>(MulDiv(room_width, 7, 10), MulDiv(options.width, dpi, 96),
                            std::max(MulDiv(options.width, dpi, 96), MulDiv(1600, dpi, 96)));
        const int width = std::min(wide, room_width);
        const int height = std::min(MulDiv(options.height, dpi, 96), room_height);
        // Limited to the room as well, or a small screen could not hold the window at its least
        // size.
        min_width_ = std::min(MulDiv(options.min_width, dpi, 96), room_width);
        min_height_ = std::min(MulDiv(options.min_height, dpi, 96), room_height);
        // Centred in the work area. Its left and top are added because they are not zero on a
        // second monitor or beside a taskbar at the left or top.
        SetWindowPos(window_, nullptr, work.left + (room_width - width) / 2,
                     work.top + (room_height - height) / 2, width, height,
                     SWP_NOZORDER | SWP_NOACTIVATE);
    }

    // Keeps the first reason, since later failures may just follow from it. DestroyWindow runs
    // on_destroy before it returns, which sets window_ to null, so a second call finds no window
    // to destroy. It must run on the UI thread, as DestroyWindow works only on the thread that
    // made the window.
    void fail(const std::string& why) {
        if (!failure_) {
            failure_ = why;
        }
        if (window_) {
            DestroyWindow(window_);
        }
    }

    // Two steps, each answered by a callback: first the environment, then a controller for this
    // window, after which show_page takes over. The value returned by each call tells only whether
    // the step was begun; its outcome comes to the handler.
    void start_runtime() {
        auto* options = new EnvironmentOptions(runtime_version_);
        auto* created = new Handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                                    HRESULT, ICoreWebView2Environment*>(
            IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
            [this](HRESULT result, ICoreWebView2Environment* environment) {
                // The user may close the window before the environment arrives, so destroyed_ is
                // looked at before a view is asked for.
                if (FAILED(result) || !environment || destroyed_) {
                    fail("the WebView2 runtime could not start (" + hresult_text(result) + ")");
                    return S_OK;
                }
                auto* made = new Handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                                         HRESULT, ICoreWebView2Controller*>(
                    IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                    [this](HRESULT result, ICoreWebView2Controller* controller) {
                        if (FAILED(result) || !controller || destroyed_) {
                            fail("the WebView2 runtime could not show the page (" +
                                 hresult_text(result) + ")");
                            return S_OK;
                        }
                        // The controller is lent for the length of the callback, and the holder
                        // will release one reference, so one is taken first. Without it the
                        // controller could vanish when the callback returns.
                        controller->AddRef();
                        controller_.reset(controller);
                        show_page();
                        return S_OK;
                    });
                const HRESULT started = environment->CreateCoreWebView2Controller(window_, made);
                // Gives back the reference held since new. From here the handler lives as long as
                // the runtime keeps its own, and goes at once if the runtime took none.
                made->Release();
                if (FAILED(started)) {
                    fail("the WebView2 runtime could not make a view (" + hresult_text(started) +
                         ")");
                }
                return S_OK;
            });
        const HRESULT result = create_(true, 0, user_data_folder_.c_str(), options, created);
        created->Release();
        options->Release();
        // No message loop is running yet, so this failure can be thrown straight to the caller of
        // run.
        if (FAILED(result)) {
            throw std::runtime_error("the WebView2 runtime could not start (" +
                                     hresult_text(result) + ")");
        }
    }

    // Runs once, when the controller has arrived. The settings, the handlers and the bridge script
    // are put in place before Navigate, so that the first page already finds them; the evaluations
    // that were waiting are started last.
    void show_page() {
        if (FAILED(controller_->get_CoreWebView2(view_.put())) || !view_) {
            fail("the WebView2 runtime gave no view");
            return;
        }
        Com<ICoreWebView2Settings> settings;
        if (SUCCEEDED(view_->get_Settings(settings.put())) && settings) {
            settings->put_AreDevToolsEnabled(FALSE);
            settings->put_AreDefaultContextMenusEnabled(FALSE);
            settings->put_IsStatusBarEnabled(FALSE);
            settings->put_IsZoomControlEnabled(TRUE);  // Ctrl+plus, Ctrl+minus, Ctrl+0
        }
        // Size messages that came before the controller existed had no effect, so the view gets
        // its first bounds here.
        resize();
        controller_->put_ZoomFactor(zoom_);
        // The registrations below all write to this one token, because no handler is removed
        // singly: they stay until the view is closed.
        EventRegistrationToken token{};
        auto* zoomed =
            new Handler<ICoreWebView2ZoomFactorChangedEventHandler, ICoreWebView2Controller*,
                        IUnknown*>(IID_ICoreWebView2ZoomFactorChangedEventHandler,
                                   [this](ICoreWebView2Controller* sender, IUnknown*) {
                                       double zoom = 1.0;
                                       if (sender && SUCCEEDED(sender->get_ZoomFactor(&zoom))) {
                                           // Reached only with a value that was really read, so a
                                           // failed read does not pass on the default of 1.0 as
                                           // the user's choice.
                                           zoom_changed(zoom);
                                       }
                                       return S_OK;
                                   });
        controller_->add_ZoomFactorChanged(zoomed, &token);
        zoomed->Release();
        auto* navigating = new Handler<ICoreWebView2NavigationStartingEventHandler, ICoreWebView2*,
                                       ICoreWebView2NavigationStartingEventArgs*>(
            IID_ICoreWebView2NavigationStartingEventHandler,
            [this](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
                LPWSTR uri = nullptr;
                if (!args || FAILED(args->get_Uri(&uri))) {
                    return S_OK;
                }
                const std::string target = take_text(uri);
                const std::string page = utf8_from_wide(page_uri_);
                // The part from "#" on is cut before comparing, so a jump within the page, such as
                // "index.html#log", still counts as the page itself. Without a "#", find gives
                // npos and substr keeps the whole address.
                if (target.substr(0, target.find('#')) == page) {
                    return S_OK;  // the page itself
                }
                // Everything else goes to the user's browser, never into this window.
                args->put_Cancel(TRUE);
                open_outside(target);
                return S_OK;
            });
        view_->add_NavigationStarting(navigating, &token);
        // The same handler serves frames, so a frame inside the page cannot load another address
        // either: it is cancelled and opened outside.
        view_->add_FrameNavigationStarting(navigating, &token);
        navigating->Release();
        auto* new_window = new Handler<ICoreWebView2NewWindowRequestedEventHandler, ICoreWebView2*,
                                       ICoreWebView2NewWindowRequestedEventArgs*>(
            IID_ICoreWebView2NewWindowRequestedEventHandler,
            [this](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
                LPWSTR uri = nullptr;
                if (!args) {
                    return S_OK;
                }
                // Set before the address is read, so no window opens even when reading it fails.
                args->put_Handled(TRUE);  // no window of the runtime's own
                if (SUCCEEDED(args->get_Uri(&uri))) {
                    open_outside(take_text(uri));
                }
                return S_OK;
            });
        view_->add_NewWindowRequested(new_window, &token);
        new_window->Release();
        auto* message = new Handler<ICoreWebView2WebMessageReceivedEventHandler, ICoreWebView2*,
                                    ICoreWebView2WebMessageReceivedEventArgs*>(
            IID_ICoreWebView2WebMessageReceivedEventHandler,
            [this](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
                on_page_message(args);
                return S_OK;
            });
        view_->add_WebMessageReceived(message, &token);
        message->Release();
        // Registered ahead of Navigate, because it runs in documents created after it was added,
        // not in one already there. The completion handler has nothing to do.
        if (!bridge_script_.empty()) {
            auto* added =
                new Handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
                            HRESULT, LPCWSTR>(
                    IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
                    [](HRESULT, LPCWSTR) { return S_OK; });
            view_->AddScriptToExecuteOnDocumentCreated(bridge_script_.c_str(), added);
            added->Release();
        }
        view_->Navigate(page_uri_.c_str());
        // What workers asked for before the view was there, in order.
        while (!queued_.empty()) {
            // Taken out of the queue before it is started, so the queue never holds an evaluation
            // that is already under way.
            auto pending = std::move(queued_.front());
            queued_.pop_front();
            start_evaluation(pending);
        }
    }

    // One call of the page: {"id", "name", "args"}; its answer goes back with its number. Only
    // the program's own page is answered: a document it was never navigated to (one that got in
    // through a frame, say) has no say.
    void on_page_message(ICoreWebView2WebMessageReceivedEventArgs* args) {
        LPWSTR source = nullptr;
        if (!args || FAILED(args->get_Source(&source))) {
            return;
        }
        const std::string from = take_text(source);
        // Compared without the "#" part, as in the navigation handler, so the page keeps its voice
        // after a jump within itself.
        if (from.substr(0, from.find('#')) != utf8_from_wide(page_uri_)) {
            return;
        }
        LPWSTR text = nullptr;
        if (FAILED(args->TryGetWebMessageAsString(&text))) {
            return;  // not the bridge's: the page posts only texts
        }
        const std::string message = take_text(text);
        const std::optional<nlohmann::json> id = page_call_number(message);
        // Without a number no answer could be matched to the call, so the message is dropped.
        if (!id) {
            return;
        }
        // The handle is copied because the answer may come on another thread and after the window
        // is gone. The function below captures the handle and the number, not this object, so it
        // touches none of its members.
        HWND window = window_;
        // The message as the page wrote it goes on: its "id" is not read there.
        answer_page_call(message, [window, id = *id](bool ok, const std::string& answer) {
            // The answer goes to the UI thread, which owns it from then on.
            auto* posted = new std::wstring(wide_from_utf8(page_call_answer(id, ok, answer)));
            if (!PostMessageW(window, WM_KELVORA_REPLY, 0, reinterpret_cast<LPARAM>(posted))) {
                delete posted;  // the window is gone: nobody waits for the answer
            }
        });
    }

    // UI thread. Before the view exists, evaluations wait in queued_ in the order they came;
    // show_page starts them in that order.
    void start_or_queue(const std::shared_ptr<Pending>& pending) {
        if (view_) {
            start_evaluation(pending);
        } else {
            queued_.push_back(pending);
        }
    }

    void start_evaluation(const std::shared_ptr<Pending>& pending) {
        // An evaluation finished while it waited is not run, and after on_destroy there is no view
        // to run it in.
        if (pending->done || destroyed_) {
            return;
        }
        std::wstring script;
        // Caught here because a worker may be blocked on this evaluation: an exception leaving
        // this method would let it wait on, so the evaluation is finished with an error instead.
        try {
            script = wide_from_utf8(pending->script);
        } catch (...) {
            pending->finish("the script is not UTF-8 text");
            forget(pending);
            return;
        }
        // The handler holds its own shared pointer, which keeps the evaluation alive until the
        // runtime reports back. The script's value, the second argument, is not used: only success
        // or failure is passed on.
        auto* done = new Handler<ICoreWebView2ExecuteScriptCompletedHandler, HRESULT, LPCWSTR>(
            IID_ICoreWebView2ExecuteScriptCompletedHandler,
            [this, pending](HRESULT result, LPCWSTR) {
                pending->finish(FAILED(result)
                                    ? std::optional<std::string>("the script failed (" +
                                                                 hresult_text(result) + ")")
                                    : std::nullopt);
                forget(pending);
                return S_OK;
            });
        const HRESULT result = view_->ExecuteScript(script.c_str(), done);
        done->Release();
        // The script was not started, so the evaluation is finished here instead of in the
        // completion handler, which would otherwise do it.
        if (FAILED(result)) {
            pending->finish("the script could not be started (" + hresult_text(result) + ")");
            forget(pending);
        }
    }

    void resize() {
        // The window gets its first size messages before the runtime has delivered a controller;
        // those are passed over, and show_page calls this again.
        if (controller_) {
            RECT bounds{};
            GetClientRect(window_, &bounds);
            controller_->put_Bounds(bounds);
        }
    }

    // Runs inside DestroyWindow, whoever called it. Evaluations are ended first, so that workers
    // waiting for them wake up, then the view is released and the controller closed, and last the
    // message loop is told to stop.
    void on_destroy() {
        close_evaluations();
        destroyed_ = true;
        // These were never started, so no completion handler will finish them.
        for (const auto& pending : queued_) {
            pending->finish("the window has been closed");
        }
        queued_.clear();
        view_.reset();
        if (controller_) {
            // Closing shuts the view down; releasing the reference alone would leave that to
            // whoever else still holds one.
            controller_->Close();
            controller_.reset();
        }
        // From now on window_procedure gives the window's remaining messages to the default
        // handling, and neither fail nor the destructor destroys it again.
        window_ = nullptr;
        PostQuitMessage(0);
    }

    LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam) {
        // Handling WM_CLOSE or WM_DESTROY sets window_ to null on the way, so the handle is kept
        // in a local.
        HWND window = window_;
        switch (message) {
            case WM_SIZE:
                resize();
                return 0;
            case WM_GETMINMAXINFO: {
                auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
                // The system's own minimum is kept where it is larger. Until fit has run, the
                // least sizes are zero and change nothing.
                info->ptMinTrackSize.x = std::max<LONG>(info->ptMinTrackSize.x, min_width_);
                info->ptMinTrackSize.y = std::max<LONG>(info->ptMinTrackSize.y, min_height_);
                return 0;
            }
            case WM_DPICHANGED: {
                // The size the system suggests for the new monitor.
                const auto* suggested = reinterpret_cast<const RECT*>(lparam);
                SetWindowPos(window, nullptr, suggested->left, suggested->top,
                             suggested->right - suggested->left, suggested->bottom - suggested->top,
                             SWP_NOZORDER | SWP_NOACTIVATE);
                return 0;
            }
            case WM_CLOSE:
                // Returning without the default handling is what keeps the window, since that
                // handling would destroy it.
                if (!may_close()) {
                    return 0;  // the window stays
                }
                DestroyWindow(window);
                return 0;
            case WM_DESTROY:
                on_destroy();
                return 0;
            case WM_KELVORA_EVALUATE: {
                // Takes over the pointer posted by evaluate, so it is freed even if starting the
                // evaluation throws. Deleting the ticket drops one share, not the evaluation
                // itself.
                std::unique_ptr<std::shared_ptr<Pending>> ticket(
                    reinterpret_cast<std::shared_ptr<Pending>*>(lparam));
                start_or_queue(*ticket);
                return 0;
            }
            case WM_KELVORA_BATCH: {
                std::unique_ptr<BatchView> view(reinterpret_cast<BatchView*>(lparam));
                show_batch_now(*view);
                return 0;
            }
            case WM_KELVORA_WITHDRAW:
                // The question may have been answered before this message came, and the fallback
                // message box has no handle; in both cases nothing is withdrawn.
                if (question_) {
                    // Marked before the click, because the click ends the dialog and ask then
                    // looks at the mark to tell a withdrawal from a real answer.
                    mark_withdrawn();
                    SendMessageW(question_, TDM_CLICK_BUTTON, IDNO, 0);
                }
                return 0;
            case WM_KELVORA_REPLY: {
                std::unique_ptr<std::wstring> json(reinterpret_cast<std::wstring*>(lparam));
                // An answer can arrive when there is no view to take it; its text is freed all the
                // same.
                if (view_) {
                    view_->PostWebMessageAsJson(json->c_str());
                }
                return 0;
            }
            default:
                return DefWindowProcW(window, message, wparam, lparam);
        }
    }

    // The taskbar button's progress while a batch runs, and a flash when it ends while the
    // window is not in front. UI thread.
    void show_batch_now(const BatchView& view) {
        // Made on first use and kept. The interface may not be used before HrInit has succeeded,
        // so it is dropped when that fails, and the next call tries again.
        if (!taskbar_) {
            if (SUCCEEDED(CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER,
                                           IID_ITaskbarList3,
                                           reinterpret_cast<void**>(taskbar_.put()))) &&
                FAILED(taskbar_->HrInit())) {
                taskbar_.reset();
            }
        }
        // Stays so for a batch that is neither waiting nor running, which clears the progress left
        // from before.
        TBPFLAG flag = TBPF_NOPROGRESS;
        const char* name = "none";
        if (view.state == BatchView::State::waiting) {
            flag = TBPF_PAUSED;
            name = "paused";
        } else if (view.state == BatchView::State::running) {
            // A failure comes before the other two. A negative fraction means that the share done
            // is not known, which shows as a bar without a length.
            flag = view.failed ? TBPF_ERROR : view.fraction < 0 ? TBPF_INDETERMINATE : TBPF_NORMAL;
            name = view.failed ? "error" : view.fraction < 0 ? "indeterminate" : "normal";
        }
        // Where the shell has no taskbar (or Wine none that answers), nothing is shown there.
        const HRESULT state = taskbar_ ? taskbar_->SetProgressState(window_, flag) : E_NOINTERFACE;
        // Recorded even where there is no taskbar, with "shown" as false, so the record tells what
        // was asked for as well as whether it worked.
        record({{"call", "taskbar_state"}, {"state", name}, {"shown", SUCCEEDED(state)}});
        // Setting a value would turn a cleared or indeterminate button back into a normal bar, so
        // those two states get none.
        if (flag != TBPF_NOPROGRESS && flag != TBPF_INDETERMINATE && view.fraction >= 0) {
            // In thousandths, cut to the range first: 0.25 gives 250 and 1.3 gives 1000.
            const auto done = static_cast<ULONGLONG>(std::clamp(view.fraction, 0.0, 1.0) * 1000);
            const HRESULT value =
                taskbar_ ? taskbar_->SetProgressValue(window_, done, 1000) : E_NOINTERFACE;
            record({{"call", "taskbar_value"},
                    {"done", done},
                    {"of", 1000},
                    {"shown", SUCCEEDED(value)}});
        }
        // A window already in front needs no call for attention.
        if (view.state == BatchView::State::ended && GetForegroundWindow() != window_) {
            FLASHWINFO flash{};
            flash.cbSize = sizeof(flash);
            flash.hwnd = window_;
            flash.dwFlags = FLASHW_ALL | FLASHW_TIMERNOFG;  // until the window comes to the front
            FlashWindowEx(&flash);
            record({{"call", "flash"}, {"title", view.title}});
        }
    }

    // For the tests: each call to the desktop, as one JSON line of the record file.
    void record(const nlohmann::json& call) {
        if (desktop_record_.empty()) {
            return;
        }
        // Opened and closed for each call, so a reader finds whole lines while the program still
        // runs. Binary mode keeps the line ends as "\n". A file that cannot be opened is passed
        // over.
        if (FILE* file = _wfopen(desktop_record_.c_str(), L"ab")) {
            std::fputs((call.dump() + "\n").c_str(), file);
            std::fclose(file);
        }
    }

    static HRESULT CALLBACK question_event(HWND box, UINT notification, WPARAM, LPARAM,
                                           LONG_PTR data) {
        // The pointer that ask put into lpCallbackData. The callback is static because Windows
        // calls it as a plain function.
        auto* self = reinterpret_cast<WebView2Window*>(data);
        if (notification == TDN_CREATED) {
            self->question_ = box;
        } else if (notification == TDN_DESTROYED) {
            // Cleared as the box goes, so that a late withdrawal sends nothing to a handle that is
            // no longer valid.
            self->question_ = nullptr;
        }
        return S_OK;
    }

    static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam,
                                             LPARAM lparam) {
        // The first message that carries the pointer given to CreateWindowExW. It is stored with
        // the window, so later messages find their object.
        if (message == WM_NCCREATE) {
            const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
            SetWindowLongPtrW(window, GWLP_USERDATA,
                              reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        }
        auto* self = reinterpret_cast<WebView2Window*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        // While CreateWindowExW is still running, window_ is not yet set, and after on_destroy it
        // is null again. Messages at both ends of the window's life therefore get the default
        // handling and do not reach a half-made or finished object.
        if (!self || !self->window_) {
            return DefWindowProcW(window, message, wparam, lparam);
        }
        // An exception must not unwind through the system code that called this, so it ends here
        // and the message gets the default handling.
        try {
            return self->handle(message, wparam, lparam);
        } catch (...) {
            return DefWindowProcW(window, message, wparam, lparam);
        }
    }

    // The runtime's entry point, found by load_web_view_facility; start_runtime calls it once.
    CreateEnvironmentFunction create_;
    std::wstring runtime_version_;
    std::wstring user_data_folder_;
    double zoom_;
    // The constructing thread, by which evaluate decides between starting a script itself and
    // posting it.
    DWORD ui_thread_;
    HWND window_ = nullptr;
    // In pixels of the monitor the window was first fitted to; set by fit.
    int min_width_ = 0;
    int min_height_ = 0;
    std::wstring page_uri_;
    // Empty unless install_bridge was called, and then no script is added to the page. It is read
    // in show_page, so a later change has no effect.
    std::wstring bridge_script_;
    // Declared before view_, so that, members being destroyed in reverse order, the view is
    // released before its controller.
    Com<ICoreWebView2Controller> controller_;
    Com<ICoreWebView2> view_;
    // The first reason given to fail; run throws it after the loop has ended.
    std::optional<std::string> failure_;
    std::deque<std::shared_ptr<Pending>> queued_;  // UI thread only
    bool destroyed_ = false;                       // UI thread only
    Com<ITaskbarList3> taskbar_;                   // UI thread only
    // Empty when no record is wanted.
    std::wstring desktop_record_;
    HWND question_ = nullptr;  // the question's box while it shows; UI thread
};

// A value of the registry as text, or nothing: EdgeUpdate registers the runtime in the 32-bit
// view of the machine's registry; a user's registration is in the view both share.
std::optional<std::wstring> registry_text(HKEY root, const std::wstring& key, const wchar_t* name) {
    // The 32-bit view comes first, and the first value found wins.
    for (const DWORD view : {RRF_SUBKEY_WOW6432KEY, RRF_SUBKEY_WOW6464KEY}) {
        wchar_t value[1024];
        DWORD size = sizeof(value);
        // RegGetValueW makes sure the text ends in a null, so it can be read as a plain string. A
        // value too long for the buffer is an error here and counts as not found.
        if (RegGetValueW(root, key.c_str(), name, RRF_RT_REG_SZ | view, nullptr, value, &size) ==
            ERROR_SUCCESS) {
            return std::wstring(value);
        }
    }
    return std::nullopt;
}

std::wstring environment_text(const wchar_t* name) {
    wchar_t value[1024];
    const DWORD length = GetEnvironmentVariableW(name, value, 1024);
    // When the text fits, the result is its length without the null; when it does not, it is the
    // size needed, which is 1024 or more. A missing, empty or overlong variable thus gives an
    // empty string.
    return length > 0 && length < 1024 ? std::wstring(value, length) : std::wstring();
}

// Carries what load_web_view_facility found to the windows it makes; each window gets copies and
// does not need the facility afterwards.
class WebView2Facility final : public WebViewFacility {
  public:
    WebView2Facility(CreateEnvironmentFunction create, std::wstring version,
                     std::wstring user_data_folder)
        : create_(create),
          version_(std::move(version)),
          user_data_folder_(std::move(user_data_folder)) {}
    std::unique_ptr<WebViewWindow> create_window(const WebViewOptions& options) override {
        // The calling thread becomes the window's UI thread, so this belongs on the thread that
        // will call run.
        return std::make_unique<WebView2Window>(options, create_, version_, user_data_folder_);
    }

  private:
    CreateEnvironmentFunction create_;
    std::wstring version_;
    std::wstring user_data_folder_;
};

}  // namespace

const WebEngine WEB_ENGINE = WebEngine::webview2;

std::unique_ptr<WebViewFacility> load_web_view_facility() {
    // The runtime's folder: a fixed-version one named by the environment, or the Evergreen
    // runtime that EdgeUpdate registered for the machine or for the user.
    std::wstring folder = environment_text(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER");
    if (folder.empty()) {
        const std::wstring key =
            std::wstring(L"SOFTWARE\\Microsoft\\EdgeUpdate\\ClientState\\") + RUNTIME_CLIENT_ID;
        // The machine's registration is preferred to the user's. An empty value counts as none,
        // and the search goes on.
        for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
            if (auto found = registry_text(root, key, L"EBWebView"); found && !found->empty()) {
                folder = *found;
                break;
            }
        }
    }
    if (folder.empty()) {
        throw std::runtime_error(
            "no Microsoft Edge WebView2 Runtime is registered on this computer");
    }
    // A separator at the end would make the version below an empty string.
    while (!folder.empty() && (folder.back() == L'\\' || folder.back() == L'/')) {
        folder.pop_back();
    }
    // The version is the folder's own name ("...\Application\120.0.2210.91").
    const std::wstring version = folder.substr(folder.find_last_of(L"\\/") + 1);
    const std::wstring dll = folder + L"\\EBWebView\\x64\\EmbeddedBrowserWebView.dll";
    // With this flag the libraries it depends on are looked for in its own folder, not in the
    // program's. The module stays loaded after success, since the entry point and the runtime's
    // objects live in it.
    HMODULE module = LoadLibraryExW(dll.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!module) {
        throw std::runtime_error("the WebView2 runtime " + utf8_from_wide(dll) +
                                 " could not be loaded (error " + std::to_string(GetLastError()) +
                                 ")");
    }
    auto create = reinterpret_cast<CreateEnvironmentFunction>(
        reinterpret_cast<void*>(GetProcAddress(module, CREATE_ENVIRONMENT_EXPORT)));
    if (!create) {
        throw std::runtime_error("the WebView2 runtime " + utf8_from_wide(dll) +
                                 " has no entry point " + CREATE_ENVIRONMENT_EXPORT);
    }
    // The runtime's own files for this program live in the user's local folder, never beside the
    // program, which may not be written.
    PWSTR local = nullptr;
    std::wstring user_data;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_CREATE, nullptr, &local))) {
        user_data = std::wstring(local) + L"\\Kelvora Tools Manager\\WebView2";
    }
    // Done after failure too: the pointer is then null, which CoTaskMemFree accepts.
    CoTaskMemFree(local);
    if (user_data.empty()) {
        throw std::runtime_error("the user's local application data folder is not known");
    }
    // COM is started per thread, and the runtime needs a single-threaded apartment with a message
    // loop, so this is to be called on the thread that will run the window. RPC_E_CHANGED_MODE
    // means that the thread already has COM in another mode, and is not treated as a failure here.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (FAILED(com) && com != RPC_E_CHANGED_MODE) {
        throw std::runtime_error("COM could not be started (" + hresult_text(com) + ")");
    }
    return std::make_unique<WebView2Facility>(create, version, user_data);
}

}  // namespace platform
