/*
 * Imitates the web view runtime with in-memory objects that the host reaches the way it reaches
 * the real ones: the environment yields a controller, the controller a view, the view its
 * settings. Setters and event registrations store their argument in a public field through keep,
 * and a test then reads the field or invokes the stored handler with one of the argument doubles.
 * Getters that return an interface add a reference first and string getters return a fresh
 * allocation, so the caller owns what it receives. Creation calls its completion handler before
 * returning and nothing is locked, so the doubles belong on the window thread.
 */
#pragma once
// Test doubles of the web view's COM objects, just enough for the host to run its own handlers
// without the runtime. Each records what the host did with it; tests fire events through the
// handlers the host registered.
#include <windows.h>

#include <string>
#include <vector>

#include "com_object_win.hpp"
#include "webview2_stubs.hpp"  // generated: every method E_NOTIMPL

namespace quorvel::platform {
QUORVEL_COM_IID(ICoreWebView2Environment)
QUORVEL_COM_IID(ICoreWebView2Controller)
QUORVEL_COM_IID(ICoreWebView2Settings6)
QUORVEL_COM_IID(ICoreWebView2_11)
QUORVEL_COM_IID(ICoreWebView2WebResourceRequestedEventArgs)
QUORVEL_COM_IID(ICoreWebView2WebResourceRequest)
QUORVEL_COM_IID(ICoreWebView2WebResourceResponse)
QUORVEL_COM_IID(ICoreWebView2NavigationStartingEventArgs)
QUORVEL_COM_IID(ICoreWebView2NewWindowRequestedEventArgs)
QUORVEL_COM_IID(ICoreWebView2WebMessageReceivedEventArgs)
QUORVEL_COM_IID(ICoreWebView2ProcessFailedEventArgs)
QUORVEL_COM_IID(ICoreWebView2ContextMenuRequestedEventArgs)
QUORVEL_COM_IID(ICoreWebView2ContextMenuItemCollection)
QUORVEL_COM_IID(ICoreWebView2ContextMenuItem)
QUORVEL_COM_IID(ICoreWebView2ContextMenuTarget)
QUORVEL_COM_IID(ICoreWebView2DownloadStartingEventArgs)
}  // namespace quorvel::platform

namespace quorvel::test {

using platform::Com;
using platform::ComObject;

// Out-strings of COM methods are freed by the caller with CoTaskMemFree, so the copy has to come
// from CoTaskMemAlloc. The extra character carries the terminator: L"copy" takes 5 wchar_t, and an
// empty string still gives a valid one-character allocation.
inline LPWSTR co_string(const std::wstring& s) {
  auto* out = static_cast<LPWSTR>(CoTaskMemAlloc((s.size() + 1) * sizeof(wchar_t)));
  std::copy(s.c_str(), s.c_str() + s.size() + 1, out);
  return out;
}

// What the host hands over through a setter, kept for the test to read.
template <typename T>
HRESULT keep(T& field, T value) {
  // T is deduced from both arguments, so field and value must have the same type, as a BOOL field
  // with a BOOL parameter does. Success is the only result, so the host's error paths for setters
  // are not exercised here.
  field = std::move(value);
  return S_OK;
}
// Takes the setters whose field is a Com but whose argument is a raw interface pointer, where the
// template above cannot deduce one T. Once the pointer is wrapped both arguments are Com<H>, so
// the inner call picks that template and does not recurse.
template <typename H>
HRESULT keep(Com<H>& field, H* handler) {
  return keep(field, Com<H>::share(handler));
}

// A double of the newest interface of a chain (ICoreWebView2_11, say) that answers QueryInterface
// for every interface of the chain, as the runtime does.
template <typename Interface, typename Stub>
class Chained : public ComObject<Interface, Stub> {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    // One pointer can serve each id of the chain because every newer interface derives from the
    // one before it and so begins with its methods. Ids the stub does not list get the base
    // class's answer.
    if (!Stub::implements(riid)) return ComObject<Interface, Stub>::QueryInterface(riid, out);
    *out = static_cast<Interface*>(this);
    // QueryInterface hands out an owned reference; without this the caller's Release would take
    // away somebody else's. The base depends on a template parameter, so the name is only found
    // through this->.
    this->AddRef();
    return S_OK;
  }
};

// An object that reports one address.
template <typename Interface, typename Stub>
class WithUri : public ComObject<Interface, Stub> {
 public:
  explicit WithUri(std::wstring uri) : uri_(std::move(uri)) {}
  // Each call allocates a new copy, so a host may ask repeatedly and must free each result.
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
    *uri = co_string(uri_);
    return S_OK;
  }

 private:
  std::wstring uri_;
};

// Every setting starts as the runtime's default (on).
class FakeSettings final : public Chained<ICoreWebView2Settings6, StubICoreWebView2Settings6> {
 public:
  // Starting from TRUE makes a FALSE meaningful: it can only come from a put_ call, while a
  // setting the host forgot still reads TRUE.
  BOOL zoom_control = TRUE;
  BOOL web_messages = TRUE;
  BOOL dev_tools = TRUE;
  BOOL status_bar = TRUE;
  BOOL default_context_menus = TRUE;
  BOOL accelerator_keys = TRUE;
  BOOL password_autosave = TRUE;
  BOOL general_autofill = TRUE;
  BOOL pinch_zoom = TRUE;
  BOOL swipe_navigation = TRUE;
  HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL v) override { return keep(zoom_control, v); }
  HRESULT STDMETHODCALLTYPE put_IsWebMessageEnabled(BOOL v) override { return keep(web_messages, v); }
  HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL v) override { return keep(dev_tools, v); }
  HRESULT STDMETHODCALLTYPE put_IsStatusBarEnabled(BOOL v) override { return keep(status_bar, v); }
  HRESULT STDMETHODCALLTYPE put_AreDefaultContextMenusEnabled(BOOL v) override {
    return keep(default_context_menus, v);
  }
  HRESULT STDMETHODCALLTYPE put_AreBrowserAcceleratorKeysEnabled(BOOL v) override { return keep(accelerator_keys, v); }
  HRESULT STDMETHODCALLTYPE put_IsPasswordAutosaveEnabled(BOOL v) override { return keep(password_autosave, v); }
  HRESULT STDMETHODCALLTYPE put_IsGeneralAutofillEnabled(BOOL v) override { return keep(general_autofill, v); }
  HRESULT STDMETHODCALLTYPE put_IsPinchZoomEnabled(BOOL v) override { return keep(pinch_zoom, v); }
  HRESULT STDMETHODCALLTYPE put_IsSwipeNavigationEnabled(BOOL v) override { return keep(swipe_navigation, v); }
};

// Filled in by FakeEnvironment::CreateWebResourceResponse and read through its fields. The body is
// a byte string with its own length, so zero bytes and other binary content survive.
class FakeResponse final : public ComObject<ICoreWebView2WebResourceResponse, StubICoreWebView2WebResourceResponse> {
 public:
  int status = 0;
  std::wstring reason;
  std::wstring headers;
  std::string body;
};

using FakeRequest = WithUri<ICoreWebView2WebResourceRequest, StubICoreWebView2WebResourceRequest>;

class FakeResourceArgs final
    : public ComObject<ICoreWebView2WebResourceRequestedEventArgs, StubICoreWebView2WebResourceRequestedEventArgs> {
 public:
  explicit FakeResourceArgs(std::wstring uri) : request_(new FakeRequest(std::move(uri))) {}
  // Stays null until the handler answers, which is how a test tells an answered request from one
  // that was let through to the network.
  Com<ICoreWebView2WebResourceResponse> response;
  HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** out) override {
    // The caller releases what it gets while request_ keeps its own reference, so the count must
    // go up before the pointer is handed out.
    request_->AddRef();
    *out = request_.get();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* r) override { return keep(response, r); }
  // The downcast holds because responses are made by FakeEnvironment, which creates nothing but
  // FakeResponse. An unanswered request gives null.
  FakeResponse* answer() const { return static_cast<FakeResponse*>(response.get()); }

 private:
  Com<FakeRequest> request_;
};

class FakeNavigationArgs final
    : public WithUri<ICoreWebView2NavigationStartingEventArgs, StubICoreWebView2NavigationStartingEventArgs> {
 public:
  using WithUri::WithUri;
  // Read after the handler has returned: FALSE means the navigation was let go ahead.
  BOOL cancelled = FALSE;
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL v) override { return keep(cancelled, v); }
};

class FakeNewWindowArgs final
    : public WithUri<ICoreWebView2NewWindowRequestedEventArgs, StubICoreWebView2NewWindowRequestedEventArgs> {
 public:
  using WithUri::WithUri;
  BOOL handled = FALSE;
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL v) override { return keep(handled, v); }
};

class FakeMessageArgs final
    : public ComObject<ICoreWebView2WebMessageReceivedEventArgs, StubICoreWebView2WebMessageReceivedEventArgs> {
 public:
  // The source is given apart from the text, so a test can deliver a well-formed message that
  // claims to come from another origin.
  FakeMessageArgs(std::wstring source, std::wstring text) : source_(std::move(source)), text_(std::move(text)) {}
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) override {
    *source = co_string(source_);
    return S_OK;
  }
  // Succeeds for any text. The runtime's failure for messages that are not strings is not
  // modelled.
  HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* text) override {
    *text = co_string(text_);
    return S_OK;
  }

 private:
  std::wstring source_, text_;
};

class FakeProcessFailedArgs final
    : public ComObject<ICoreWebView2ProcessFailedEventArgs, StubICoreWebView2ProcessFailedEventArgs> {
 public:
  explicit FakeProcessFailedArgs(COREWEBVIEW2_PROCESS_FAILED_KIND kind) : kind_(kind) {}
  HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* kind) override {
    *kind = kind_;
    return S_OK;
  }

 private:
  COREWEBVIEW2_PROCESS_FAILED_KIND kind_;
};

class FakeDownloadArgs final
    : public ComObject<ICoreWebView2DownloadStartingEventArgs, StubICoreWebView2DownloadStartingEventArgs> {
 public:
  BOOL cancelled = FALSE;
  BOOL handled = FALSE;
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL v) override { return keep(cancelled, v); }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL v) override { return keep(handled, v); }
};

class FakeMenuItem final : public ComObject<ICoreWebView2ContextMenuItem, StubICoreWebView2ContextMenuItem> {
 public:
  // Inside the initialiser's parentheses name is the parameter, outside them the field, so the
  // argument is moved into the member of the same name.
  explicit FakeMenuItem(std::wstring name) : name(std::move(name)) {}
  std::wstring name;
  HRESULT STDMETHODCALLTYPE get_Name(LPWSTR* out) override {
    *out = co_string(name);
    return S_OK;
  }
};

class FakeMenuItems final
    : public ComObject<ICoreWebView2ContextMenuItemCollection, StubICoreWebView2ContextMenuItemCollection> {
 public:
  std::vector<Com<FakeMenuItem>> items;
  HRESULT STDMETHODCALLTYPE get_Count(UINT32* n) override {
    *n = static_cast<UINT32>(items.size());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetValueAtIndex(UINT32 i, ICoreWebView2ContextMenuItem** out) override {
    // The index is unsigned, so one that went below zero wraps to a large number and is refused
    // here too.
    if (i >= items.size()) return E_INVALIDARG;
    items[i]->AddRef();
    *out = items[i].get();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE RemoveValueAtIndex(UINT32 i) override {
    if (i >= items.size()) return E_INVALIDARG;
    // Later items move down by one. With cut, copy, paste, removing index 0 puts copy at 0, so a
    // loop that removes while counting upwards must not advance after a removal.
    items.erase(items.begin() + i);
    return S_OK;
  }
  std::vector<std::wstring> names() const {
    std::vector<std::wstring> out;
    for (const auto& item : items) out.push_back(item->name);
    return out;
  }
};

class FakeMenuTarget final : public ComObject<ICoreWebView2ContextMenuTarget, StubICoreWebView2ContextMenuTarget> {
 public:
  FakeMenuTarget(BOOL editable, BOOL selection) : editable_(editable), selection_(selection) {}
  HRESULT STDMETHODCALLTYPE get_IsEditable(BOOL* v) override {
    *v = editable_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_HasSelection(BOOL* v) override {
    *v = selection_;
    return S_OK;
  }

 private:
  BOOL editable_, selection_;
};

class FakeMenuArgs final
    : public ComObject<ICoreWebView2ContextMenuRequestedEventArgs, StubICoreWebView2ContextMenuRequestedEventArgs> {
 public:
  FakeMenuArgs(std::vector<std::wstring> names, BOOL editable, BOOL selection)
      : target_(new FakeMenuTarget(editable, selection)) {
    // items is initialised by its default member initialiser before this body runs, so it can be
    // filled here. The names were taken by value and can be moved out one by one.
    for (auto& name : names) items->items.emplace_back(new FakeMenuItem(std::move(name)));
  }
  Com<FakeMenuItems> items{new FakeMenuItems};
  BOOL handled = FALSE;
  HRESULT STDMETHODCALLTYPE get_MenuItems(ICoreWebView2ContextMenuItemCollection** out) override {
    // Hands out the live collection and not a copy, so what the host removes is gone from
    // args->items when the test looks.
    items->AddRef();
    *out = items.get();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ContextMenuTarget(ICoreWebView2ContextMenuTarget** out) override {
    target_->AddRef();
    *out = target_.get();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL v) override { return keep(handled, v); }

 private:
  Com<FakeMenuTarget> target_;
};

class FakeView final : public Chained<ICoreWebView2_11, StubICoreWebView2_11> {
 public:
  Com<FakeSettings> settings{new FakeSettings};
  // The lists only grow, in call order, so a test can check both how often and in what order the
  // host called.
  std::vector<std::wstring> filters;
  std::vector<std::wstring> scripts;
  std::vector<std::wstring> navigations;
  std::vector<std::wstring> posted;  // PostWebMessageAsJson, in order
  std::wstring source;
  // One slot per event: registering again replaces the earlier handler, and the registration token
  // is left unwritten. A null slot means the host did not register for that event.
  Com<ICoreWebView2WebResourceRequestedEventHandler> on_request;
  Com<ICoreWebView2WebMessageReceivedEventHandler> on_message;
  Com<ICoreWebView2NavigationStartingEventHandler> on_navigation;
  Com<ICoreWebView2NavigationStartingEventHandler> on_frame_navigation;
  Com<ICoreWebView2NewWindowRequestedEventHandler> on_new_window;
  Com<ICoreWebView2ProcessFailedEventHandler> on_process_failed;
  Com<ICoreWebView2ContextMenuRequestedEventHandler> on_context_menu;
  Com<ICoreWebView2DownloadStartingEventHandler> on_download;
  int reloads = 0;

  HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** out) override {
    // Every call returns the same object, so changes made through any settings pointer add up in
    // one place. Newer settings interfaces are reached from it by QueryInterface, which Chained
    // answers.
    settings->AddRef();
    *out = settings.get();
    return S_OK;
  }
  // The pattern is recorded but not applied: a test can invoke on_request with any address,
  // including ones the pattern would not match.
  HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT) override {
    filters.emplace_back(uri);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler* h,
                                                     EventRegistrationToken*) override {
    return keep(on_request, h);
  }
  HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* h,
                                                   EventRegistrationToken*) override {
    return keep(on_message, h);
  }
  HRESULT STDMETHODCALLTYPE add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* h,
                                                   EventRegistrationToken*) override {
    return keep(on_navigation, h);
  }
  HRESULT STDMETHODCALLTYPE add_FrameNavigationStarting(ICoreWebView2NavigationStartingEventHandler* h,
                                                        EventRegistrationToken*) override {
    return keep(on_frame_navigation, h);
  }
  HRESULT STDMETHODCALLTYPE add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* h,
                                                   EventRegistrationToken*) override {
    return keep(on_new_window, h);
  }
  HRESULT STDMETHODCALLTYPE add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* h,
                                              EventRegistrationToken*) override {
    return keep(on_process_failed, h);
  }
  HRESULT STDMETHODCALLTYPE add_ContextMenuRequested(ICoreWebView2ContextMenuRequestedEventHandler* h,
                                                     EventRegistrationToken*) override {
    return keep(on_context_menu, h);
  }
  HRESULT STDMETHODCALLTYPE add_DownloadStarting(ICoreWebView2DownloadStartingEventHandler* h,
                                                 EventRegistrationToken*) override {
    return keep(on_download, h);
  }
  HRESULT STDMETHODCALLTYPE Reload() override {
    ++reloads;
    return S_OK;
  }
  // The script is kept as text and not run, and the completion handler is not called, so a host
  // must not wait for it.
  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler*) override {
    scripts.emplace_back(script);
    return S_OK;
  }
  // Only records the address and makes it the current source. No NavigationStarting is raised, so
  // a test that needs the event fires it itself.
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
    navigations.emplace_back(uri);
    source = uri;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) override {
    *uri = co_string(source);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR json) override {
    posted.emplace_back(json);
    return S_OK;
  }
  // No browser process stands behind the double, yet the call succeeds so that the host's code
  // after it still runs.
  HRESULT STDMETHODCALLTYPE get_BrowserProcessId(UINT32* pid) override {
    *pid = 0;
    return S_OK;
  }
};

class FakeController final : public ComObject<ICoreWebView2Controller, StubICoreWebView2Controller> {
 public:
  Com<FakeView> view{new FakeView};
  RECT bounds{};
  // Begins hidden, so TRUE shows that the host made the view visible.
  BOOL visible = FALSE;
  bool closed = false;
  int focus_moves = 0;          // MoveFocus, programmatic
  HWND focus_target = nullptr;  // stands for the view's own window, which MoveFocus focuses
  int position_notices = 0;     // NotifyParentWindowPositionChanged
  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** out) override {
    view->AddRef();
    *out = view.get();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT r) override { return keep(bounds, r); }
  HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL v) override { return keep(visible, v); }
  // Only sets the flag; the view and its records stay readable. FakeEnvironment looks at this flag
  // to decide whether a new controller is due.
  HRESULT STDMETHODCALLTYPE Close() override { return keep(closed, true); }
  HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) override {
    if (reason == COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC) ++focus_moves;
    // SetFocus delivers the focus messages before it returns, so the host's window procedure may
    // run inside this call. With no target set, the move is counted and the focus stays where it
    // was.
    if (focus_target) SetFocus(focus_target);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override {
    ++position_notices;
    return S_OK;
  }
};

class FakeEnvironment final : public ComObject<ICoreWebView2Environment, StubICoreWebView2Environment> {
 public:
  Com<FakeController> controller{new FakeController};
  HWND parent = nullptr;
  int controllers_made = 0;
  // A closed controller is not handed out again: a new one stands in, as a new view would.
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parent_window, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* done) override {
    parent = parent_window;
    // Replaced before the handler runs, so the host receives the new controller and its empty
    // view. The old one lives on only if someone else holds a reference.
    if (controller->closed) controller = Com<FakeController>(new FakeController);
    ++controllers_made;
    // Runs the handler inside this call, so a host has its controller by the time creation
    // returns, and the handler's own result becomes the result of the call.
    return done->Invoke(S_OK, controller.get());
  }
  HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                                                      ICoreWebView2WebResourceResponse** out) override {
    // The pointer goes to the caller alone. Unlike the getters, this object keeps none for itself,
    // so there is no second owner to count with AddRef.
    auto* r = new FakeResponse;
    r->status = status;
    // A std::wstring must not be built from a null pointer, so a missing reason or header block
    // becomes empty text.
    r->reason = reason ? reason : L"";
    r->headers = headers ? headers : L"";
    if (content) {
      LARGE_INTEGER zero{};
      // A stream that was just written stands at its end, and reading from there would give an
      // empty body.
      content->Seek(zero, STREAM_SEEK_SET, nullptr);
      char buf[4096];
      // The count decides the end, since a read at the end of a stream may still report success. A
      // body of 5000 bytes comes as 4096, then 904, then 0, which stops the loop.
      ULONG n = 0;
      while (SUCCEEDED(content->Read(buf, sizeof buf, &n)) && n > 0) r->body.append(buf, n);
    }
    *out = r;
    return S_OK;
  }
};

}  // namespace quorvel::test
