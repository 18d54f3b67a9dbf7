// The part of the WebView2 runtime's COM interfaces that this program uses, declared here because
// no Debian package carries the SDK's header. Each interface lists its methods in the SDK's order
// up to the last one the program calls; a method the program never calls keeps its slot with
// opaque pointer arguments. The interface IDs are the SDK's.
#pragma once

#include <windows.h>

#include <objbase.h>
#include <unknwn.h>

namespace webview2 {

// Names one registration of an event handler. The add_ methods fill it in and the remove_ methods
// take it back by value, so it must keep the runtime's layout: one 64-bit number and nothing else.
struct EventRegistrationToken {
    __int64 value;
};

// {MIDL text} as an IID, for QueryInterface and __uuidof-free comparisons.
constexpr IID make_iid(unsigned long a, unsigned short b, unsigned short c, unsigned char d0,
                       unsigned char d1, unsigned char d2, unsigned char d3, unsigned char d4,
                       unsigned char d5, unsigned char d6, unsigned char d7) {
    // The arguments follow the printed form of an ID from left to right.
    // {76eceacb-0462-4d94-ac83-423a6793775e} is passed as 0x76eceacb, 0x0462, 0x4d94, then the
    // last eight bytes 0xac, 0x83, 0x42 and so on to 0x5e. Being constexpr, it lets the IDs below
    // be compile-time constants.
    return IID{a, b, c, {d0, d1, d2, d3, d4, d5, d6, d7}};
}

// Declared ahead because the handlers below name these types, by pointer only, before their method
// tables are given.
struct ICoreWebView2;
struct ICoreWebView2Controller;
struct ICoreWebView2Environment;
struct ICoreWebView2Settings;
struct ICoreWebView2WebMessageReceivedEventArgs;
struct ICoreWebView2NavigationStartingEventArgs;
struct ICoreWebView2NewWindowRequestedEventArgs;

// Handlers: objects the program makes and the runtime calls.
struct ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler : IUnknown {
    // The environment is only lent for the length of the call: code that wants to keep it must
    // AddRef it. It means something only when error is a success code, so that is checked first.
    virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT error, ICoreWebView2Environment* created) = 0;
};
struct ICoreWebView2CreateCoreWebView2ControllerCompletedHandler : IUnknown {
    // Lent like the environment above. The window does keep this one, and therefore takes a
    // reference of its own before storing the pointer.
    virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT error, ICoreWebView2Controller* created) = 0;
};
struct ICoreWebView2ExecuteScriptCompletedHandler : IUnknown {
    // The script's value arrives as JSON text, but the window looks only at error: an evaluation
    // reports that it worked or why it did not, and the value is dropped.
    virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT error, LPCWSTR result_as_json) = 0;
};
struct ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler : IUnknown {
    // id is what RemoveScriptToExecuteOnDocumentCreated would take. The window ignores it, since
    // its script stays for the whole life of the view.
    virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT error, LPCWSTR id) = 0;
};
struct ICoreWebView2WebMessageReceivedEventHandler : IUnknown {
    // The text is not passed here; it is asked of args, which is valid during the call. What is
    // needed later must be copied out before returning.
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                             ICoreWebView2WebMessageReceivedEventArgs* args) = 0;
};
struct ICoreWebView2NavigationStartingEventHandler : IUnknown {
    // One type serves both the page's and the frames' navigations, so the window registers a
    // single object with two add_ methods.
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                             ICoreWebView2NavigationStartingEventArgs* args) = 0;
};
struct ICoreWebView2NewWindowRequestedEventHandler : IUnknown {
    // The decision is made through args before Invoke returns: once put_Handled(TRUE) is set, the
    // runtime opens no window itself.
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                             ICoreWebView2NewWindowRequestedEventArgs* args) = 0;
};
struct ICoreWebView2ZoomFactorChangedEventHandler : IUnknown {
    // args carries nothing for this event, hence the plain IUnknown. The new factor is read from
    // sender with get_ZoomFactor.
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2Controller* sender, IUnknown* args) = 0;
};

// The options given to the environment's creation; the runtime asks them of the program.
struct ICoreWebView2EnvironmentOptions : IUnknown {
    // Here the roles are turned round: the program implements the table and the runtime calls it.
    // Texts given out by the getters must come from CoTaskMemAlloc, because the caller frees them
    // with CoTaskMemFree.
    virtual HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) = 0;
    // The one option that the program fills with something of its own: the version taken from the
    // name of the runtime's folder.
    virtual HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) = 0;
    // BOOL is a four-byte int. Writing bool here would change what is stored through the pointer,
    // so the Win32 type has to stay.
    virtual HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL allow) = 0;
};

// Objects of the runtime.
struct ICoreWebView2Environment : IUnknown {
    // The table may stop here because callers reach methods by position. IUnknown takes slots 0 to
    // 2, so this is slot 3, and methods the runtime has after it are simply not visible to the
    // program. The view is made asynchronously; the HRESULT tells only whether the work was
    // started.
    virtual HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
        HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) = 0;
};

// Order is everything in this table. Counting IUnknown's three methods from slot 0, get_IsVisible
// is slot 3 and get_CoreWebView2 is slot 25; removing or swapping an unused line would make a
// later call land in another method without any compile error. For the same reason no virtual
// destructor or other virtual member may be added.
struct ICoreWebView2Controller : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* visible) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Bounds(RECT* bounds) = 0;
    // The rectangle is in the parent's client coordinates and does not follow the parent by
    // itself, so the window sets it again at each WM_SIZE.
    virtual HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ZoomFactor(double* zoom) = 0;
    // The factor is a ratio, not a percentage: 1.0 is the natural size and 1.5 is half as large
    // again.
    virtual HRESULT STDMETHODCALLTYPE put_ZoomFactor(double zoom) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_ZoomFactorChanged(
        ICoreWebView2ZoomFactorChangedEventHandler* handler, EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_ZoomFactorChanged(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetBoundsAndZoomFactor(RECT bounds, double zoom) = 0;
    virtual HRESULT STDMETHODCALLTYPE MoveFocus(int reason) = 0;
    // From here on, methods that the program does not call take IUnknown* where the runtime has a
    // specific handler type. Any interface pointer has the same size, so the slot is kept without
    // declaring the type.
    virtual HRESULT STDMETHODCALLTYPE add_MoveFocusRequested(IUnknown*,
                                                             EventRegistrationToken*) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_MoveFocusRequested(EventRegistrationToken) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_GotFocus(IUnknown*, EventRegistrationToken*) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_GotFocus(EventRegistrationToken) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_LostFocus(IUnknown*, EventRegistrationToken*) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_LostFocus(EventRegistrationToken) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_AcceleratorKeyPressed(IUnknown*,
                                                                EventRegistrationToken*) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_AcceleratorKeyPressed(EventRegistrationToken) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND* parent) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_ParentWindow(HWND parent) = 0;
    virtual HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() = 0;
    // Shuts the view down, which dropping the last reference does not do in an orderly way if
    // others still hold one. The window calls it before it releases the controller.
    virtual HRESULT STDMETHODCALLTYPE Close() = 0;
    // The view comes back with a reference that belongs to the caller, so it can be stored
    // straight into an owning pointer without AddRef.
    virtual HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** view) = 0;
};

// Getters and setters alternate, and both must be listed although only setters are called:
// put_AreDevToolsEnabled is slot 12 only because the nine entries before it are present after
// IUnknown's three.
struct ICoreWebView2Settings : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_IsScriptEnabled(BOOL*) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_IsScriptEnabled(BOOL) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IsWebMessageEnabled(BOOL*) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_IsWebMessageEnabled(BOOL) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_AreDefaultScriptDialogsEnabled(BOOL*) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_AreDefaultScriptDialogsEnabled(BOOL) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IsStatusBarEnabled(BOOL*) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_IsStatusBarEnabled(BOOL) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_AreDevToolsEnabled(BOOL*) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_AreDefaultContextMenusEnabled(BOOL*) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_AreDefaultContextMenusEnabled(BOOL) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_AreHostObjectsAllowed(BOOL*) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_AreHostObjectsAllowed(BOOL) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IsZoomControlEnabled(BOOL*) = 0;
    // The last setting the program changes, at slot 18, so the table ends here.
    virtual HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL) = 0;
};

// The page itself: navigation, scripts, messages and their events. Like the other runtime objects
// it belongs to the UI thread, and the window reaches it from workers only by posting to that
// thread.
struct ICoreWebView2 : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) = 0;
    // As with the other LPWSTR* results of the runtime, the text is allocated for the caller, who
    // must free it with CoTaskMemFree.
    virtual HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) = 0;
    // Only starts the navigation. Handlers and document scripts that must see the first page
    // therefore have to be registered before this call.
    virtual HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) = 0;
    virtual HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR html) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_NavigationStarting(
        ICoreWebView2NavigationStartingEventHandler* handler, EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_NavigationStarting(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_ContentLoading(IUnknown*, EventRegistrationToken*) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_ContentLoading(EventRegistrationToken) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_SourceChanged(IUnknown*, EventRegistrationToken*) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_SourceChanged(EventRegistrationToken) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_HistoryChanged(IUnknown*, EventRegistrationToken*) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_HistoryChanged(EventRegistrationToken) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_NavigationCompleted(IUnknown*,
                                                              EventRegistrationToken*) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_NavigationCompleted(EventRegistrationToken) = 0;
    // Frames are navigated through the same decision as the page.
    virtual HRESULT STDMETHODCALLTYPE add_FrameNavigationStarting(
        ICoreWebView2NavigationStartingEventHandler* handler, EventRegistrationToken* token) = 0;
    // Takes the token given by add_FrameNavigationStarting. Page and frame registrations are
    // separate even when they share one handler object, so each has its own token.
    virtual HRESULT STDMETHODCALLTYPE remove_FrameNavigationStarting(EventRegistrationToken) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_FrameNavigationCompleted(IUnknown*,
                                                                   EventRegistrationToken*) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_FrameNavigationCompleted(EventRegistrationToken) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_ScriptDialogOpening(IUnknown*,
                                                              EventRegistrationToken*) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_ScriptDialogOpening(EventRegistrationToken) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_PermissionRequested(IUnknown*,
                                                              EventRegistrationToken*) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_PermissionRequested(EventRegistrationToken) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_ProcessFailed(IUnknown*, EventRegistrationToken*) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_ProcessFailed(EventRegistrationToken) = 0;
    // Applies to documents created after the registration, not to the one already loaded, and runs
    // before the document's own scripts. That is what lets the page find the bridge ready when its
    // code starts.
    virtual HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
        LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* done) = 0;
    virtual HRESULT STDMETHODCALLTYPE RemoveScriptToExecuteOnDocumentCreated(LPCWSTR id) = 0;
    // Returns before the script has run. A failed HRESULT means that it was never started; a
    // failure later on is told to done instead, and a caller must deal with both.
    virtual HRESULT STDMETHODCALLTYPE
    ExecuteScript(LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler* done) = 0;
    // The int stands in the place of an enumeration, which is passed in the same way.
    virtual HRESULT STDMETHODCALLTYPE CapturePreview(int, IUnknown*, IUnknown*) = 0;
    virtual HRESULT STDMETHODCALLTYPE Reload() = 0;
    // The page receives the parsed value, not the text, so json must be well formed.
    // PostWebMessageAsString below would deliver the same characters as a string.
    virtual HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR json) = 0;
    virtual HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR text) = 0;
    // Fires for messages posted by a document in the view, whichever document that is; the handler
    // has to ask args for the source if it matters.
    virtual HRESULT STDMETHODCALLTYPE add_WebMessageReceived(
        ICoreWebView2WebMessageReceivedEventHandler* handler, EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(EventRegistrationToken) = 0;
    virtual HRESULT STDMETHODCALLTYPE CallDevToolsProtocolMethod(LPCWSTR, LPCWSTR, IUnknown*) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_BrowserProcessId(UINT32*) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_CanGoBack(BOOL*) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_CanGoForward(BOOL*) = 0;
    virtual HRESULT STDMETHODCALLTYPE GoBack() = 0;
    virtual HRESULT STDMETHODCALLTYPE GoForward() = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDevToolsProtocolEventReceiver(LPCWSTR, IUnknown**) = 0;
    virtual HRESULT STDMETHODCALLTYPE Stop() = 0;
    // The last event the program registers for. Its slot depends on every line above, including
    // the process, history and developer tools methods that are never called.
    virtual HRESULT STDMETHODCALLTYPE add_NewWindowRequested(
        ICoreWebView2NewWindowRequestedEventHandler* handler, EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_NewWindowRequested(EventRegistrationToken) = 0;
};

// Describes one posted message. The two texts differ in what they accept: the JSON form works for
// any posted value, the string form only for a value that was a string.
struct ICoreWebView2WebMessageReceivedEventArgs : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* json) = 0;
    // Fails when the page posted something other than a string, which the window uses to pass over
    // messages that are not the bridge's.
    virtual HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* text) = 0;
};

// Lets a handler look at a navigation and stop it. The entries between get_Uri and put_Cancel only
// hold their places.
struct ICoreWebView2NavigationStartingEventArgs : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL*) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL*) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_RequestHeaders(IUnknown**) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) = 0;
    // Has effect only when set before the handler returns, since the runtime goes on with the
    // navigation after that.
    virtual HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) = 0;
};

// Describes a window the page asked for. put_NewWindow could supply a view for it; the program
// leaves that alone and only reads the address and marks the request handled.
struct ICoreWebView2NewWindowRequestedEventArgs : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2*) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_NewWindow(ICoreWebView2**) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) = 0;
};

// The interface IDs, as the SDK's header gives them.
inline constexpr IID IID_ICoreWebView2 =
    make_iid(0x76eceacb, 0x0462, 0x4d94, 0xac, 0x83, 0x42, 0x3a, 0x67, 0x93, 0x77, 0x5e);
// The runtime's own objects reach the window through typed out-parameters and callbacks, so it
// does not need QueryInterface to get at them.
inline constexpr IID IID_ICoreWebView2Controller =
    make_iid(0x4d00c0d1, 0x9434, 0x4eb6, 0x80, 0x78, 0x86, 0x97, 0xa5, 0x60, 0x33, 0x4f);
inline constexpr IID IID_ICoreWebView2Environment =
    make_iid(0xb96d755e, 0x0319, 0x4e92, 0xa2, 0x96, 0x23, 0x43, 0x6f, 0x46, 0xa1, 0xfc);
inline constexpr IID IID_ICoreWebView2Settings =
    make_iid(0xe562e4f0, 0xd7fa, 0x43ac, 0x8d, 0x71, 0xc0, 0x51, 0x50, 0x49, 0x9f, 0x00);
// This ID and those of the handlers are given to ComObject when the program makes its objects.
// Each must belong to the interface actually implemented, because a COM caller trusts the ID and
// then uses the matching table.
inline constexpr IID IID_ICoreWebView2EnvironmentOptions =
    make_iid(0x2fde08a8, 0x1e9a, 0x4766, 0x8c, 0x05, 0x95, 0xa9, 0xce, 0xb9, 0xd1, 0xc5);
inline constexpr IID IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler =
    make_iid(0x4e8a3389, 0xc9d8, 0x4bd2, 0xb6, 0xb5, 0x12, 0x4f, 0xee, 0x6c, 0xc1, 0x4d);
inline constexpr IID IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler =
    make_iid(0x6c4819f3, 0xc9b7, 0x4260, 0x81, 0x27, 0xc9, 0xf5, 0xbd, 0xe7, 0xf6, 0x8c);
inline constexpr IID IID_ICoreWebView2ExecuteScriptCompletedHandler =
    make_iid(0x49511172, 0xcc67, 0x4bca, 0x99, 0x23, 0x13, 0x71, 0x12, 0xf4, 0xc4, 0xcc);
inline constexpr IID IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler =
    make_iid(0xb99369f3, 0x9b11, 0x47b5, 0xbc, 0x6f, 0x8e, 0x78, 0x95, 0xfc, 0xea, 0x17);
inline constexpr IID IID_ICoreWebView2WebMessageReceivedEventHandler =
    make_iid(0x57213f19, 0x00e6, 0x49fa, 0x8e, 0x07, 0x89, 0x8e, 0xa0, 0x1e, 0xcb, 0xd2);
inline constexpr IID IID_ICoreWebView2WebMessageReceivedEventArgs =
    make_iid(0x0f99a40c, 0xe962, 0x4207, 0x9e, 0x92, 0xe3, 0xd5, 0x42, 0xef, 0xf8, 0x49);
inline constexpr IID IID_ICoreWebView2NavigationStartingEventHandler =
    make_iid(0x9adbe429, 0xf36d, 0x432b, 0x9d, 0xdc, 0xf8, 0x88, 0x1f, 0xbd, 0x76, 0xe3);
inline constexpr IID IID_ICoreWebView2NavigationStartingEventArgs =
    make_iid(0x5b495469, 0xe119, 0x438a, 0x9b, 0x18, 0x76, 0x04, 0xf2, 0x5f, 0x2e, 0x49);
inline constexpr IID IID_ICoreWebView2NewWindowRequestedEventHandler =
    make_iid(0xd4c185fe, 0xc81c, 0x4989, 0x97, 0xaf, 0x2d, 0x3f, 0xa7, 0xab, 0x56, 0x51);
inline constexpr IID IID_ICoreWebView2NewWindowRequestedEventArgs =
    make_iid(0x34acb11c, 0xfc37, 0x4418, 0x91, 0x32, 0xf9, 0xc2, 0x1d, 0x1e, 0xaf, 0xb9);
inline constexpr IID IID_ICoreWebView2ZoomFactorChangedEventHandler =
    make_iid(0xb52d71d6, 0xc4df, 0x4543, 0xa9, 0x0c, 0x64, 0xa3, 0xe6, 0x0f, 0x38, 0xcb);

// The runtime's entry point, exported by EmbeddedBrowserWebView.dll: whether to use a running
// browser process of the same folder, the kind of runtime (0: the installed one), the user data
// folder, the options, and the handler told the environment.
using CreateEnvironmentFunction = HRESULT(STDAPICALLTYPE*)(
    bool check_running_instance, int runtime_type, LPCWSTR user_data_folder, IUnknown* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);
// A narrow string because GetProcAddress has no wide form. The name and CreateEnvironmentFunction
// belong together: the cast after the lookup cannot check that the signature fits.
inline constexpr const char* CREATE_ENVIRONMENT_EXPORT =
    "CreateWebViewEnvironmentWithOptionsInternal";

// The runtime's client id in EdgeUpdate's registration.
inline constexpr const wchar_t* RUNTIME_CLIENT_ID = L"{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";

}  // namespace webview2
