// The web-view host, written against the WebView2 SDK's COM interfaces.
#include "webview2_host_win.hpp"

#include <shlobj.h>
#include <shlwapi.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>
#include <utility>

#include "app_profile.hpp"
#include "bridge/page_scripts.hpp"
#include "com_object_win.hpp"
#include "origin_handler.hpp"
#include "win_text.hpp"

namespace quorvel::platform {

QUORVEL_COM_IID(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler)
QUORVEL_COM_IID(ICoreWebView2CreateCoreWebView2ControllerCompletedHandler)
QUORVEL_COM_IID(ICoreWebView2WebResourceRequestedEventHandler)
QUORVEL_COM_IID(ICoreWebView2WebMessageReceivedEventHandler)
QUORVEL_COM_IID(ICoreWebView2NavigationStartingEventHandler)
QUORVEL_COM_IID(ICoreWebView2NewWindowRequestedEventHandler)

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

struct PendingReply {
  std::uint64_t id;
  std::uint64_t document;
  bridge::Reply reply;
};

// Runs bridge commands one at a time, in order of arrival, away from the window's thread.
class CommandQueue {
 public:
  CommandQueue() : worker_([this] { run(); }) {}
  ~CommandQueue() { finish(); }
  void push(std::function<void()> job) {
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
      jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
  }
  // Queued commands still run (a secret being stored is not dropped); then the worker ends.
  void finish() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_one();
    if (worker_.joinable()) worker_.join();
  }

 private:
  void run() {
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
        if (jobs_.empty()) return;
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      job();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  std::thread worker_;
};

}  // namespace

struct WebViewHost::Impl : std::enable_shared_from_this<WebViewHost::Impl> {
  WebViewHostConfig config;
  FailureHandler on_failure;
  Com<ICoreWebView2Environment> environment;
  Com<ICoreWebView2Controller> controller;
  Com<ICoreWebView2> view;
  HWND reply_window = nullptr;
  std::uint64_t document = 0;  // bumped by every top-level navigation; replies to older ones are dropped
  bool failed = false;
  bool closed = false;
  CommandQueue commands;

  void fail(HRESULT hr) {
    if (failed || closed) return;
    failed = true;
    on_failure(hresult_text(hr));
  }

  // A handler of `Interface` that calls `method` while this host lives; it holds the host weakly,
  // since the view may call it after the host is gone.
  template <typename Interface, typename... Args>
  Com<Interface> forward(HRESULT (Impl::*method)(Args...)) {
    return Com<Interface>(new Handler<Interface, Args...>([weak = weak_from_this(), method](Args... args) {
      auto self = weak.lock();
      return self ? ((*self).*method)(args...) : S_OK;
    }));
  }

  HRESULT environment_ready(HRESULT result, ICoreWebView2Environment* created);
  HRESULT view_ready(HRESULT result, ICoreWebView2Controller* created);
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
  void deliver(const PendingReply& pending);
  std::string current_document() const;
  void close();

  static LRESULT CALLBACK reply_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    if (msg == kReplyMessage) {
      std::unique_ptr<PendingReply> pending(reinterpret_cast<PendingReply*>(lparam));
      if (auto* self = reinterpret_cast<Impl*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA))) self->deliver(*pending);
      return 0;
    }
    return DefWindowProcW(hwnd, msg, wparam, lparam);
  }
};

HRESULT WebViewHost::Impl::environment_ready(HRESULT result, ICoreWebView2Environment* created) {
  if (closed) return S_OK;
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

HRESULT WebViewHost::Impl::view_ready(HRESULT result, ICoreWebView2Controller* created) {
  if (closed) {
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

  Com<ICoreWebView2Settings> settings;
  if (SUCCEEDED(view->get_Settings(settings.put())) && settings) {
    settings->put_IsZoomControlEnabled(FALSE);
    settings->put_IsWebMessageEnabled(TRUE);
  }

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

  view->AddScriptToExecuteOnDocumentCreated(guarded(bridge::kWindowsPageScript).c_str(), nullptr);
  view->AddScriptToExecuteOnDocumentCreated(guarded(bridge::kLinkInterceptorScript).c_str(), nullptr);

  RECT bounds{};
  GetClientRect(config.window, &bounds);
  controller->put_Bounds(bounds);
  controller->put_IsVisible(TRUE);
  const std::wstring root = to_wide(std::string(kAppOrigin) + "/");
  view->Navigate(root.c_str());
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
  // "<id>:<json>"; without an id there is nobody to answer.
  const std::wstring_view raw(text.p);
  std::size_t colon = raw.find(L':');
  if (colon == std::wstring_view::npos || colon == 0 || colon > 15) return S_OK;
  std::uint64_t id = 0;
  for (wchar_t c : raw.substr(0, colon)) {
    if (c < L'0' || c > L'9') return S_OK;
    id = id * 10 + static_cast<std::uint64_t>(c - L'0');
  }
  const std::uint64_t asked_by = document;
  std::weak_ptr<Impl> weak = weak_from_this();
  HWND replies = reply_window;
  const bridge::Dispatcher* dispatcher = config.dispatcher;
  std::wstring_view body = raw.substr(colon + 1);
  auto post = [replies, id, asked_by](bridge::Reply reply) {
    // The reply window's procedure takes over what was posted; what could not be posted stays ours.
    auto pending = std::make_unique<PendingReply>(PendingReply{id, asked_by, std::move(reply)});
    if (PostMessageW(replies, kReplyMessage, 0, reinterpret_cast<LPARAM>(pending.get()))) pending.release();
  };
  // The message goes to the dispatcher as the page wrote it. Counted in UTF-16 units, anything
  // longer than the limit is over the byte limit too: only enough of it to show that is converted.
  commands.push([post, dispatcher, page, call = to_utf8(body.substr(0, bridge::kMaxMessageBytes + 1))] {
    post(dispatcher->handle_message({app_profile().window.label, page}, call));
  });
  return S_OK;
}

void WebViewHost::Impl::deliver(const PendingReply& pending) {
  if (closed || !view || pending.document != document) return;
  nlohmann::json out = {{"id", pending.id}, {"ok", pending.reply.ok}};
  if (pending.reply.ok) {
    nlohmann::json result = nlohmann::json::parse(pending.reply.text, nullptr, false);
    out["result"] = result.is_discarded() ? nlohmann::json() : result;
  } else {
    out["error"] = pending.reply.text;
  }
  view->PostWebMessageAsJson(to_wide(out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)).c_str());
}

HRESULT WebViewHost::Impl::navigation(ICoreWebView2NavigationStartingEventArgs* args, bool top_level) {
  CoString uri;
  args->get_Uri(&uri.p);
  if (!is_app_origin(uri.utf8())) {
    args->put_Cancel(TRUE);
    return S_OK;
  }
  if (top_level) ++document;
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
  commands.push([dispatcher, page = current_document(), url] {
    dispatcher->dispatch({app_profile().window.label, page}, bridge::kOpenUrl, nlohmann::json{{"url", url}});
  });
  return S_OK;
}

void WebViewHost::Impl::close() {
  if (closed) return;
  closed = true;
  UINT32 browser = 0;
  if (view) view->get_BrowserProcessId(&browser);
  if (controller) controller->Close();
  view.reset();
  controller.reset();
  environment.reset();
  commands.finish();
  if (reply_window) {
    SetWindowLongPtrW(reply_window, GWLP_USERDATA, 0);
    DestroyWindow(reply_window);
    reply_window = nullptr;
  }
  if (browser != 0) {
    if (HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, browser)) {
      WaitForSingleObject(process, kBrowserExitWaitMs);
      CloseHandle(process);
    }
  }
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
  impl_->reply_window = CreateWindowExW(0, kReplyClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, nullptr);
  if (impl_->reply_window)
    SetWindowLongPtrW(impl_->reply_window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(impl_.get()));
}

WebViewHost::~WebViewHost() { impl_->close(); }

void WebViewHost::start(const EnvironmentFactory& create_environment) {
  if (!impl_->reply_window) {
    impl_->fail(HRESULT_FROM_WIN32(GetLastError()));
    return;
  }
  auto done = impl_->forward<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(&Impl::environment_ready);
  HRESULT hr = create_environment(impl_->config.user_data_folder, done.get());
  if (FAILED(hr)) impl_->fail(hr);
}

void WebViewHost::resize() {
  if (!impl_->controller) return;
  RECT bounds{};
  GetClientRect(impl_->config.window, &bounds);
  impl_->controller->put_Bounds(bounds);
}

void WebViewHost::close() { impl_->close(); }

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
