// The web-view host, written against the WebView2 SDK's COM interfaces.
#include "webview2_host_win.hpp"

#include <commctrl.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <array>
#include <deque>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <utility>

#include "app_profile.hpp"
#include "bridge/page_scripts.hpp"
#include "bridge_win.hpp"
#include "com_object_win.hpp"
#include "command_worker.hpp"
#include "origin_handler.hpp"
#include "win_handles.hpp"
#include "win_text.hpp"

namespace quorvel::platform {

QUORVEL_COM_IID(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler)
QUORVEL_COM_IID(ICoreWebView2CreateCoreWebView2ControllerCompletedHandler)
QUORVEL_COM_IID(ICoreWebView2WebResourceRequestedEventHandler)
QUORVEL_COM_IID(ICoreWebView2WebMessageReceivedEventHandler)
QUORVEL_COM_IID(ICoreWebView2NavigationStartingEventHandler)
QUORVEL_COM_IID(ICoreWebView2NewWindowRequestedEventHandler)
QUORVEL_COM_IID(ICoreWebView2ProcessFailedEventHandler)
QUORVEL_COM_IID(ICoreWebView2ContextMenuRequestedEventHandler)
QUORVEL_COM_IID(ICoreWebView2DownloadStartingEventHandler)
QUORVEL_COM_IID(ICoreWebView2_4)
QUORVEL_COM_IID(ICoreWebView2_11)
QUORVEL_COM_IID(ICoreWebView2Settings3)
QUORVEL_COM_IID(ICoreWebView2Settings4)
QUORVEL_COM_IID(ICoreWebView2Settings5)
QUORVEL_COM_IID(ICoreWebView2Settings6)

namespace {

// One completion or event handler: Invoke forwards to a function.
template <typename Interface, typename... Args>
class Handler final : public ComObject<Interface> {
 public:
  explicit Handler(std::function<HRESULT(Args...)> fn) : fn_(std::move(fn)) {}
  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return fn_(args...); }

 private:
  std::function<HRESULT(Args...)> fn_;
};

struct CoString {
  LPWSTR p = nullptr;
  CoString() = default;
  CoString(const CoString&) = delete;
  ~CoString() { CoTaskMemFree(p); }
  std::string utf8() const { return p ? to_utf8(p) : std::string(); }
};

// The newer interface of an object, when the runtime has it.
template <typename Interface>
Com<Interface> query(IUnknown* object) {
  Com<Interface> out;
  if (object) object->QueryInterface(iid_of<Interface>(), reinterpret_cast<void**>(out.put()));
  return out;
}

std::string hresult_text(HRESULT hr) {
  if (HRESULT_FACILITY(hr) == FACILITY_WIN32) return system_message(HRESULT_CODE(hr));
  return system_message(static_cast<DWORD>(hr));
}

bool is_app_origin(std::string_view url) { return bridge::origin_of(url) == kAppOrigin; }

// Only app documents get the bridge scripts; other frames keep the view's default behaviour.
std::wstring guarded(std::string_view script) {
  std::string text = "if (location.origin === '" + std::string(kAppOrigin) + "') {\n";
  text += script;
  text += "\n}";
  return to_wide(text);
}

constexpr UINT kReplyMessage = WM_APP + 40;
constexpr wchar_t kReplyClass[] = L"quorvel-bridge-replies";
constexpr DWORD kBrowserExitWaitMs = 3000;
constexpr UINT_PTR kSubclassId = 0x7176;  // one subclass of ours per window
constexpr UINT_PTR kCloseTimer = 0x7176;
constexpr UINT kCloseTickMs = 20;

// Tasks for the window thread wait here; the reply window's message only says "look here", so
// nothing a message carries is ever taken for one of our objects.
struct UiQueue {
  std::mutex mutex;
  std::deque<CommandWorker::UiTask> tasks;
  HWND window = nullptr;  // set once, before any command runs

  void push(CommandWorker::UiTask task) {
    {
      const std::lock_guard lock(mutex);
      tasks.push_back(std::move(task));
    }
    PostMessageW(window, kReplyMessage, 0, 0);
  }
  std::deque<CommandWorker::UiTask> take() {
    const std::lock_guard lock(mutex);
    return std::exchange(tasks, {});
  }
};

// The page is an application, not a document: no navigation, saving, printing or inspection from
// its menu. Editable fields keep their editing actions, and selected text can be copied.
bool offered(std::wstring_view item, bool editable, bool selection) {
  if (editable) return item == L"cut" || item == L"copy" || item == L"paste" || item == L"selectAll";
  return selection && item == L"copy";
}

const char* failure_reason(COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
  switch (kind) {
    case COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED:
      return "The web view's browser process ended unexpectedly.";
    case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED:
      return "The page's process ended unexpectedly.";
    case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE:
      return "The page stopped responding.";
    default:
      return nullptr;  // the runtime restarts the others itself
  }
}

}  // namespace

struct WebViewHost::Impl : std::enable_shared_from_this<WebViewHost::Impl> {
  WebViewHostConfig config;
  FailureHandler on_failure;
  EnvironmentFactory create_environment;
  Com<ICoreWebView2Environment> environment;
  Com<ICoreWebView2Controller> controller;
  Com<ICoreWebView2> view;
  WindowHandle reply_window;
  std::shared_ptr<UiQueue> ui_tasks = std::make_shared<UiQueue>();
  std::uint64_t document = 0;         // bumped by every top-level navigation; replies to older ones are dropped
  std::uint64_t caller_document = 1;  // the number calls of a newly seen document carry
  // The page's tags of recent documents with their numbers: a document that called before a
  // navigation keeps its own number for calls it sends while the next one loads.
  std::deque<std::pair<std::wstring, std::uint64_t>> tagged;
  std::deque<std::chrono::steady_clock::time_point> crashes;  // recent recoveries
  bool failed = false;
  bool closed = false;
  bool minimised = false;
  bool subclassed = false;
  bool closing = false;  // the window was closed and waits to end
  std::chrono::steady_clock::time_point closed_at;
  CommandWorker commands{[queue = ui_tasks](CommandWorker::UiTask task) { queue->push(std::move(task)); }};

  void fail(HostFailure kind, const std::string& cause) {
    if (failed || closed) return;
    failed = true;
    on_failure(kind, cause);
  }
  void fail(HRESULT hr) { fail(HostFailure::start, hresult_text(hr)); }

  // A handler of `Interface` that calls `method` while this host lives; it holds the host weakly,
  // since the view may call it after the host is gone.
  template <typename Interface, typename... Args>
  Com<Interface> forward(HRESULT (Impl::*method)(Args...)) {
    return Com<Interface>(new Handler<Interface, Args...>([weak = weak_from_this(), method](Args... args) {
      auto self = weak.lock();
      return self ? ((*self).*method)(args...) : S_OK;
    }));
  }

  void create();
  HRESULT environment_ready(HRESULT result, ICoreWebView2Environment* created);
  HRESULT view_ready(HRESULT result, ICoreWebView2Controller* created);
  void apply_settings();
  HRESULT serve(ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args);
  HRESULT message(ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args);
  HRESULT top_navigation(ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
    return navigation(args, true);
  }
  HRESULT frame_navigation(ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
    return navigation(args, false);
  }
  HRESULT navigation(ICoreWebView2NavigationStartingEventArgs* args, bool top_level);
  HRESULT new_window(ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args);
  HRESULT process_failed(ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args);
  HRESULT context_menu(ICoreWebView2*, ICoreWebView2ContextMenuRequestedEventArgs* args);
  HRESULT download(ICoreWebView2*, ICoreWebView2DownloadStartingEventArgs* args);
  void deliver(const std::wstring& tag, std::uint64_t id, std::uint64_t asked_in, const bridge::Answer& answer);
  // Runs only from this host's reply window, which goes before the host does.
  void drain() {
    for (const CommandWorker::UiTask& task : ui_tasks->take()) task();
  }
  std::string current_document() const;
  void focus_view() {
    if (controller) controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
  }
  void resize() {
    if (!controller) return;
    RECT bounds{};
    GetClientRect(config.window, &bounds);
    controller->put_Bounds(bounds);
  }
  void new_document() {
    ++document;
    caller_document = config.on_document_changed ? config.on_document_changed() : caller_document + 1;
  }
  std::uint64_t document_of(std::wstring_view tag) {
    for (const auto& [known, number] : tagged)
      if (known == tag) return number;
    tagged.emplace_back(tag, caller_document);
    if (tagged.size() > 8) tagged.pop_front();
    return caller_document;
  }
  void drop_view() {
    if (controller) controller->Close();
    view.reset();
    controller.reset();
    environment.reset();
  }
  bool close(std::chrono::milliseconds command_bound);

  void close_requested(HWND hwnd) {
    if (!closing) {
      closing = true;
      closed_at = config.now();
      ShowWindow(hwnd, SW_HIDE);
      SetTimer(hwnd, kCloseTimer, kCloseTickMs, nullptr);
      if (config.on_close_requested) config.on_close_requested(closed_at);
    }
    end_if_allowed(hwnd);
  }
  void end_if_allowed(HWND hwnd) {
    if (!closing) return;
    const auto now = config.now();
    const bool calls_done = commands.in_flight() == 0 || now - closed_at >= kCloseDrain;
    if (!calls_done || (config.may_end && !config.may_end(now))) return;
    KillTimer(hwnd, kCloseTimer);
    DestroyWindow(hwnd);
  }
  void cancel_close() {
    if (!closing) return;
    closing = false;
    KillTimer(config.window, kCloseTimer);
    if (config.on_close_cancelled) config.on_close_cancelled();
  }

  static LRESULT CALLBACK reply_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    if (msg == kReplyMessage) {
      // Whatever the message carries is ignored: anyone can post it.
      if (auto* self = reinterpret_cast<Impl*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA))) self->drain();
      return 0;
    }
    return DefWindowProcW(hwnd, msg, wparam, lparam);
  }

  // The window's own messages, seen before its procedure.
  static LRESULT CALLBACK window_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, UINT_PTR, DWORD_PTR data) {
    auto* self = reinterpret_cast<Impl*>(data);
    if (msg == WM_NCDESTROY) {
      RemoveWindowSubclass(hwnd, &Impl::window_proc, kSubclassId);
      self->subclassed = false;
      return DefSubclassProc(hwnd, msg, wparam, lparam);
    }
    // Closing hides the window at once; it is destroyed once the page's work allows.
    if (msg == WM_CLOSE) {
      self->close_requested(hwnd);
      return 0;
    }
    if (msg == WM_TIMER && wparam == kCloseTimer) {
      self->end_if_allowed(hwnd);
      return 0;
    }
    const LRESULT result = DefSubclassProc(hwnd, msg, wparam, lparam);
    switch (msg) {
      case WM_MOVE:
      case WM_MOVING:
        // Popups such as an open <select> are placed from the parent's position.
        if (self->controller) self->controller->NotifyParentWindowPositionChanged();
        break;
      case WM_SIZE:
        self->resize();
        if (wparam == SIZE_MINIMIZED) {
          self->minimised = true;
        } else if (self->minimised) {
          self->minimised = false;
          if (GetActiveWindow() == hwnd) self->focus_view();
        }
        break;
      case WM_ACTIVATE:
        // Alt+Tab and the taskbar activate the frame; the keyboard belongs to the page.
        if (LOWORD(wparam) != WA_INACTIVE && HIWORD(wparam) == 0) self->focus_view();
        break;
      case WM_SETFOCUS:
        self->focus_view();
        break;
      default:
        break;
    }
    return result;
  }
};

void WebViewHost::Impl::create() {
  auto done = forward<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(&Impl::environment_ready);
  HRESULT hr = create_environment(config.user_data_folder, done.get());
  if (FAILED(hr)) fail(hr);
}

HRESULT WebViewHost::Impl::environment_ready(HRESULT result, ICoreWebView2Environment* created) {
  if (closed || failed) return S_OK;
  if (FAILED(result) || !created) {
    fail(FAILED(result) ? result : E_FAIL);
    return S_OK;
  }
  environment = Com<ICoreWebView2Environment>::share(created);
  auto done = forward<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(&Impl::view_ready);
  HRESULT hr = environment->CreateCoreWebView2Controller(config.window, done.get());
  if (FAILED(hr)) fail(hr);
  return S_OK;
}

void WebViewHost::Impl::apply_settings() {
  Com<ICoreWebView2Settings> settings;
  if (FAILED(view->get_Settings(settings.put())) || !settings) return;
  settings->put_IsZoomControlEnabled(FALSE);
  settings->put_IsWebMessageEnabled(TRUE);
  settings->put_AreDevToolsEnabled(config.dev_tools ? TRUE : FALSE);
  settings->put_IsStatusBarEnabled(FALSE);
  // Without the menu event (older runtimes) no menu at all rather than the browser's.
  settings->put_AreDefaultContextMenusEnabled(query<ICoreWebView2_11>(view.get()) ? TRUE : FALSE);
  // F5, Ctrl+P/S/F/R and the like; editing keys stay. DevTools' F12 is one of them.
  if (auto s3 = query<ICoreWebView2Settings3>(settings.get()))
    s3->put_AreBrowserAcceleratorKeysEnabled(config.dev_tools ? TRUE : FALSE);
  if (auto s4 = query<ICoreWebView2Settings4>(settings.get())) {
    s4->put_IsPasswordAutosaveEnabled(FALSE);
    s4->put_IsGeneralAutofillEnabled(FALSE);
  }
  if (auto s5 = query<ICoreWebView2Settings5>(settings.get())) s5->put_IsPinchZoomEnabled(FALSE);
  if (auto s6 = query<ICoreWebView2Settings6>(settings.get())) s6->put_IsSwipeNavigationEnabled(FALSE);
}

HRESULT WebViewHost::Impl::view_ready(HRESULT result, ICoreWebView2Controller* created) {
  if (closed || failed) {
    if (created) created->Close();
    return S_OK;
  }
  if (FAILED(result) || !created) {
    fail(FAILED(result) ? result : E_FAIL);
    return S_OK;
  }
  controller = Com<ICoreWebView2Controller>::share(created);
  if (FAILED(controller->get_CoreWebView2(view.put())) || !view) {
    fail(E_NOINTERFACE);
    return S_OK;
  }
  apply_settings();

  EventRegistrationToken token{};
  const std::wstring filter = to_wide(std::string(kAppOrigin) + "/*");
  view->AddWebResourceRequestedFilter(filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
  view->add_WebResourceRequested(forward<ICoreWebView2WebResourceRequestedEventHandler>(&Impl::serve).get(), &token);
  view->add_WebMessageReceived(forward<ICoreWebView2WebMessageReceivedEventHandler>(&Impl::message).get(), &token);
  // The view never leaves the app origin and never opens windows of its own.
  view->add_NavigationStarting(forward<ICoreWebView2NavigationStartingEventHandler>(&Impl::top_navigation).get(),
                               &token);
  view->add_FrameNavigationStarting(forward<ICoreWebView2NavigationStartingEventHandler>(&Impl::frame_navigation).get(),
                                    &token);
  view->add_NewWindowRequested(forward<ICoreWebView2NewWindowRequestedEventHandler>(&Impl::new_window).get(), &token);
  view->add_ProcessFailed(forward<ICoreWebView2ProcessFailedEventHandler>(&Impl::process_failed).get(), &token);
  if (auto v11 = query<ICoreWebView2_11>(view.get()))
    v11->add_ContextMenuRequested(forward<ICoreWebView2ContextMenuRequestedEventHandler>(&Impl::context_menu).get(),
                                  &token);
  if (auto v4 = query<ICoreWebView2_4>(view.get()))
    v4->add_DownloadStarting(forward<ICoreWebView2DownloadStartingEventHandler>(&Impl::download).get(), &token);

  view->AddScriptToExecuteOnDocumentCreated(guarded(bridge::kWindowsPageScript).c_str(), nullptr);
  view->AddScriptToExecuteOnDocumentCreated(guarded(bridge::kLinkInterceptorScript).c_str(), nullptr);

  resize();
  controller->put_IsVisible(TRUE);
  const std::wstring root = to_wide(std::string(kAppOrigin) + "/");
  view->Navigate(root.c_str());
  // The frame was shown and activated before the view existed: hand the keyboard to the page.
  focus_view();
  return S_OK;
}

HRESULT WebViewHost::Impl::process_failed(ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
  COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
  if (closed || failed || FAILED(args->get_ProcessFailedKind(&kind))) return S_OK;
  const char* reason = failure_reason(kind);
  if (!reason) return S_OK;
  const auto now = config.now();
  while (!crashes.empty() && now - crashes.front() >= kCrashWindow) crashes.pop_front();
  crashes.push_back(now);
  if (crashes.size() >= static_cast<std::size_t>(kCrashesBeforeGivingUp)) {
    fail(HostFailure::crashed, reason);
    return S_OK;
  }
  if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED) {
    // The view is closed with its browser process: start over with a new environment. The
    // remembered session lives in the credential store and is read again by the new page.
    new_document();
    drop_view();
    create();
  } else if (view) {
    view->Reload();
  }
  return S_OK;
}

HRESULT WebViewHost::Impl::context_menu(ICoreWebView2*, ICoreWebView2ContextMenuRequestedEventArgs* args) {
  Com<ICoreWebView2ContextMenuTarget> target;
  BOOL editable = FALSE, selection = FALSE;
  if (SUCCEEDED(args->get_ContextMenuTarget(target.put())) && target) {
    target->get_IsEditable(&editable);
    target->get_HasSelection(&selection);
  }
  Com<ICoreWebView2ContextMenuItemCollection> items;
  UINT32 count = 0;
  if (SUCCEEDED(args->get_MenuItems(items.put())) && items) items->get_Count(&count);
  for (UINT32 i = count; i-- > 0;) {
    Com<ICoreWebView2ContextMenuItem> item;
    CoString name;
    if (SUCCEEDED(items->GetValueAtIndex(i, item.put())) && item) item->get_Name(&name.p);
    if (!name.p || !offered(name.p, editable, selection)) items->RemoveValueAtIndex(i);
  }
  if (items) items->get_Count(&count);
  // An empty menu is not shown at all.
  if (!items || count == 0) args->put_Handled(TRUE);
  return S_OK;
}

HRESULT WebViewHost::Impl::download(ICoreWebView2*, ICoreWebView2DownloadStartingEventArgs* args) {
  // Nothing the page links to is saved into the user's folders.
  args->put_Cancel(TRUE);
  args->put_Handled(TRUE);
  return S_OK;
}

HRESULT WebViewHost::Impl::serve(ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
  Com<ICoreWebView2WebResourceRequest> request;
  CoString uri;
  if (SUCCEEDED(args->get_Request(request.put())) && request) request->get_Uri(&uri.p);
  const std::string url = uri.utf8();
  // Everything the filter hands us is answered here: a request let through would go to the
  // network, where "*.localhost" is this machine and any local program could pose as the app.
  OriginResponse answer;
  if (is_app_origin(url)) {
    const AppContext& ctx = *config.context;
    answer = answer_request(url, *ctx.assets, *ctx.hashes, *ctx.profile);
  } else {
    answer.status = 404;
    answer.headers.emplace_back("Content-Type", "text/plain");
  }

  std::wstring headers;
  for (const auto& [name, value] : answer.headers) {
    if (!headers.empty()) headers += L"\r\n";
    headers += to_wide(name) + L": " + to_wide(value);
  }
  const wchar_t* reason = answer.status == 200 ? L"OK" : answer.status == 404 ? L"Not Found" : L"Internal Server Error";
  Com<IStream> body(
      SHCreateMemStream(reinterpret_cast<const BYTE*>(answer.body.data()), static_cast<UINT>(answer.body.size())));
  Com<ICoreWebView2WebResourceResponse> response;
  if (body &&
      SUCCEEDED(
          environment->CreateWebResourceResponse(body.get(), answer.status, reason, headers.c_str(), response.put())) &&
      response && SUCCEEDED(args->put_Response(response.get())))
    return S_OK;
  // Still never let it through.
  if (SUCCEEDED(environment->CreateWebResourceResponse(nullptr, 404, L"Not Found", L"", response.put())) && response)
    args->put_Response(response.get());
  return S_OK;
}

HRESULT WebViewHost::Impl::message(ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
  CoString source, text;
  args->get_Source(&source.p);
  std::string page = source.utf8();
  // Messages from anything but an app document are dropped unanswered.
  if (!is_app_origin(page)) return S_OK;
  if (FAILED(args->TryGetWebMessageAsString(&text.p)) || !text.p) return S_OK;
  std::optional<BridgeCall> call = parse_bridge_call(text.p);
  if (!call) return S_OK;
  const bridge::Dispatcher* dispatcher = config.dispatcher;
  const std::uint64_t asked_by = document_of(call->document);
  commands.submit(
      [this, dispatcher, page, asked_by, asked_in = document, call = std::move(*call)]() -> CommandWorker::UiTask {
        bridge::Answer answer = dispatcher->handle_message({app_profile().window.label, page, asked_by}, call.message);
        return [this, document = call.document, id = call.id, asked_in, answer = std::move(answer)] {
          deliver(document, id, asked_in, answer);
        };
      });
  return S_OK;
}

void WebViewHost::Impl::deliver(const std::wstring& tag, std::uint64_t id, std::uint64_t asked_in,
                                const bridge::Answer& answer) {
  // A reply to a document the view has since left is dropped.
  if (closed || !view || asked_in != document) return;
  view->PostWebMessageAsJson(bridge_reply(tag, id, answer).c_str());
}

HRESULT WebViewHost::Impl::navigation(ICoreWebView2NavigationStartingEventArgs* args, bool top_level) {
  CoString uri;
  args->get_Uri(&uri.p);
  if (!is_app_origin(uri.utf8())) {
    args->put_Cancel(TRUE);
    return S_OK;
  }
  if (top_level) new_document();
  return S_OK;
}

std::string WebViewHost::Impl::current_document() const {
  CoString source;
  if (view) view->get_Source(&source.p);
  return source.utf8();
}

HRESULT WebViewHost::Impl::new_window(ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
  args->put_Handled(TRUE);
  CoString uri;
  args->get_Uri(&uri.p);
  std::string url = uri.utf8();
  if (url.empty()) return S_OK;
  // A "_blank" link the interceptor did not catch still leaves through the opener, under the
  // same permission check and URL scope as the page's own calls.
  const bridge::Dispatcher* dispatcher = config.dispatcher;
  commands.submit([dispatcher, page = current_document(), url]() -> CommandWorker::UiTask {
    // Nobody waits for this one: a refusal or failure leaves nothing to show.
    static_cast<void>(
        dispatcher->dispatch({app_profile().window.label, page}, bridge::kOpenUrl, nlohmann::json{{"url", url}}));
    return nullptr;
  });
  return S_OK;
}

bool WebViewHost::Impl::close(std::chrono::milliseconds command_bound) {
  if (closed) return true;
  closed = true;
  UINT32 browser = 0;
  if (view) view->get_BrowserProcessId(&browser);
  drop_view();
  const bool finished = commands.finish(command_bound);
  if (subclassed) {
    RemoveWindowSubclass(config.window, &Impl::window_proc, kSubclassId);
    subclassed = false;
  }
  if (reply_window) {
    SetWindowLongPtrW(reply_window.get(), GWLP_USERDATA, 0);
    reply_window.reset();
  }
  if (browser != 0) {
    if (const KernelHandle process(OpenProcess(SYNCHRONIZE, FALSE, browser)); process)
      WaitForSingleObject(process.get(), kBrowserExitWaitMs);
  }
  return finished;
}

WebViewHost::WebViewHost(WebViewHostConfig config, FailureHandler on_failure) : impl_(std::make_shared<Impl>()) {
  impl_->config = std::move(config);
  impl_->on_failure = std::move(on_failure);
  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = &Impl::reply_proc;
  wc.hInstance = instance;
  wc.lpszClassName = kReplyClass;
  RegisterClassExW(&wc);  // a second host in the same process finds it registered
  impl_->reply_window =
      WindowHandle(CreateWindowExW(0, kReplyClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, nullptr));
  if (impl_->reply_window)
    SetWindowLongPtrW(impl_->reply_window.get(), GWLP_USERDATA, reinterpret_cast<LONG_PTR>(impl_.get()));
  impl_->ui_tasks->window = impl_->reply_window.get();
  impl_->subclassed = SetWindowSubclass(impl_->config.window, &Impl::window_proc, kSubclassId,
                                        reinterpret_cast<DWORD_PTR>(impl_.get())) != FALSE;
}

WebViewHost::~WebViewHost() { impl_->close(std::chrono::milliseconds::max()); }

void WebViewHost::start(const EnvironmentFactory& create_environment) {
  if (!impl_->reply_window) {
    impl_->fail(HRESULT_FROM_WIN32(GetLastError()));
    return;
  }
  impl_->create_environment = create_environment;
  impl_->create();
}

void WebViewHost::resize() { impl_->resize(); }

std::size_t WebViewHost::commands_in_flight() const { return impl_->commands.in_flight(); }

bool WebViewHost::closing() const { return impl_->closing; }

void WebViewHost::cancel_close() { impl_->cancel_close(); }

bool WebViewHost::close() {
  // A close wait that ran out leaves nothing more to wait for.
  const bool ran_out = impl_->closing && impl_->config.now() - impl_->closed_at >= kCloseDrain;
  return impl_->close(ran_out ? std::chrono::milliseconds(0) : kCloseDrain);
}

EnvironmentFactory loader_environment_factory() {
  return [](const std::wstring& folder, ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done) -> HRESULT {
    using Create = HRESULT(STDAPICALLTYPE*)(PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*,
                                            ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);
    // Only the copy shipped beside the executable, never one found along the search path.
    std::wstring path(MAX_PATH, L'\0');
    DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0 || n >= path.size()) return HRESULT_FROM_WIN32(GetLastError());
    path.resize(n);
    path = path.substr(0, path.find_last_of(L"\\/") + 1) + L"WebView2Loader.dll";
    HMODULE loader = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!loader) return HRESULT_FROM_WIN32(GetLastError());
    auto create = reinterpret_cast<Create>(
        reinterpret_cast<void*>(GetProcAddress(loader, "CreateCoreWebView2EnvironmentWithOptions")));
    if (!create) return HRESULT_FROM_WIN32(GetLastError());
    return create(nullptr, folder.c_str(), nullptr, done);
  };
}

std::wstring user_data_folder(std::string_view identifier) {
  PWSTR base = nullptr;
  std::wstring folder;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &base))) folder = base;
  CoTaskMemFree(base);
  return folder + L"\\" + to_wide(identifier);
}

}  // namespace quorvel::platform
