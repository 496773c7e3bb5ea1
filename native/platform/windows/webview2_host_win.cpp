// Written against the WebView2 SDK's documented COM interfaces; compiled only when a builder
// supplies the SDK (see webview2.cmake).
#include "webview2_host_win.hpp"

#include <shlwapi.h>
#include <WebView2.h>

#include <atomic>
#include <type_traits>
#include <nlohmann/json.hpp>
#include <utility>

#include "bridge/link_interceptor_script.hpp"
#include "origin_handler.hpp"
#include "win_text.hpp"

namespace quorvel::platform {
namespace {

// Owning COM pointer.
template <typename T>
class Com {
 public:
  Com() = default;
  Com(Com&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  Com(const Com&) = delete;
  Com& operator=(const Com&) = delete;
  ~Com() { reset(); }
  void reset() {
    if (p_) p_->Release();
    p_ = nullptr;
  }
  T** put() {
    reset();
    return &p_;
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  void adopt(T* p) {
    if (p) p->AddRef();
    reset();
    p_ = p;
  }

 private:
  T* p_ = nullptr;
};

// One completion or event handler: IUnknown plus Invoke forwarding to a function.
template <typename Interface, typename... Args>
class Handler final : public Interface {
 public:
  explicit Handler(std::function<HRESULT(Args...)> fn) : fn_(std::move(fn)) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (riid == IID_IUnknown || riid == __uuidof(Interface)) {
      *out = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG n = --refs_;
    if (n == 0) delete this;
    return n;
  }
  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return fn_(args...); }

 private:
  std::function<HRESULT(Args...)> fn_;
  std::atomic<ULONG> refs_{1};
};

// The caller's reference is dropped at the end of the full expression; the view keeps its own.
template <typename Interface, typename... Args>
Com<Interface> handler(std::type_identity_t<std::function<HRESULT(Args...)>> fn) {
  Com<Interface> out;
  *out.put() = new Handler<Interface, Args...>(std::move(fn));
  return out;
}

struct CoString {
  LPWSTR p = nullptr;
  ~CoString() { CoTaskMemFree(p); }
  std::string utf8() const { return p ? to_utf8(p) : std::string(); }
};

// The page-side bridge object over the web view's message channel, only in app documents.
// Replies carry the call's id; a rejection's text becomes the Error's message.
constexpr char kBridgeScript[] = R"JS((() => {
  if (location.origin !== '%ORIGIN%' || window !== window.top || !window.chrome || !chrome.webview) return;
  const webview = chrome.webview;
  const pending = new Map();
  let next = 1;
  webview.addEventListener('message', (event) => {
    const reply = event.data;
    if (!reply || typeof reply.id !== 'number' || !pending.has(reply.id)) return;
    const { resolve, reject } = pending.get(reply.id);
    pending.delete(reply.id);
    if (reply.ok) resolve(reply.result); else reject(new Error(String(reply.error)));
  });
  Object.defineProperty(window, '__QUORVEL_BRIDGE__', {
    value: Object.freeze({
      invoke(cmd, args = {}, options) {
        return new Promise((resolve, reject) => {
          const id = next++;
          pending.set(id, { resolve, reject });
          webview.postMessage(JSON.stringify({ id, cmd, args }));
        });
      },
    }),
  });
})();)JS";

// Only app documents get the interceptor; other frames keep the view's default behaviour.
std::wstring guarded(std::string_view script) {
  std::string text = "if (location.origin === '" + std::string(kAppOrigin) + "') {\n";
  text += script;
  text += "\n}";
  return to_wide(text);
}

struct Host {
  WebViewHostConfig config;
  Com<ICoreWebView2Environment> environment;
  Com<ICoreWebView2Controller> controller;
  Com<ICoreWebView2> view;
};
Host* g_host = nullptr;  // main thread only

bool is_app_origin(std::string_view url) { return bridge::origin_of(url) == kAppOrigin; }

HRESULT serve(ICoreWebView2WebResourceRequestedEventArgs* args) {
  Com<ICoreWebView2WebResourceRequest> request;
  if (FAILED(args->get_Request(request.put()))) return S_OK;
  CoString uri;
  request->get_Uri(&uri.p);
  const AppContext& ctx = *g_host->config.context;
  OriginResponse answer = answer_request(uri.utf8(), *ctx.assets, *ctx.hashes, *ctx.profile);

  std::wstring headers;
  for (const auto& [name, value] : answer.headers) headers += to_wide(name) + L": " + to_wide(value) + L"\r\n";
  Com<IStream> body;
  *body.put() = SHCreateMemStream(reinterpret_cast<const BYTE*>(answer.body.data()), static_cast<UINT>(answer.body.size()));
  Com<ICoreWebView2WebResourceResponse> response;
  const wchar_t* reason = answer.status == 200 ? L"OK" : L"Not Found";
  if (SUCCEEDED(g_host->environment->CreateWebResourceResponse(body.get(), answer.status, reason, headers.c_str(),
                                                               response.put())))
    args->put_Response(response.get());
  return S_OK;
}

HRESULT on_message(ICoreWebView2WebMessageReceivedEventArgs* args) {
  CoString source, text;
  args->get_Source(&source.p);
  // Messages from anything but an app document are dropped unanswered.
  if (!is_app_origin(source.utf8())) return S_OK;
  if (FAILED(args->TryGetWebMessageAsString(&text.p))) return S_OK;
  std::string raw = text.utf8();
  if (raw.size() > bridge::kMaxMessageBytes) return S_OK;
  nlohmann::json message = nlohmann::json::parse(raw, nullptr, false);
  if (!message.is_object() || !message.contains("id") || !message["id"].is_number_integer()) return S_OK;

  nlohmann::json call = {{"cmd", message.value("cmd", nlohmann::json())}, {"args", message.value("args", nlohmann::json())}};
  std::string page = source.utf8();
  bridge::Reply reply = g_host->config.dispatcher->handle_message({"main", page}, call.dump());
  nlohmann::json out = {{"id", message["id"]}, {"ok", reply.ok}};
  if (reply.ok)
    out["result"] = nlohmann::json::parse(reply.text, nullptr, false);
  else
    out["error"] = reply.text;
  g_host->view->PostWebMessageAsJson(to_wide(out.dump()).c_str());
  return S_OK;
}

HRESULT on_view_ready(const std::function<void(const std::string&)>& on_failure, HRESULT result,
                      ICoreWebView2Controller* controller) {
  if (FAILED(result) || !controller) {
    on_failure(system_message(static_cast<DWORD>(result)));
    return S_OK;
  }
  g_host->controller.adopt(controller);
  controller->get_CoreWebView2(g_host->view.put());
  ICoreWebView2* view = g_host->view.get();

  Com<ICoreWebView2Settings> settings;
  if (SUCCEEDED(view->get_Settings(settings.put()))) {
    settings->put_IsZoomControlEnabled(FALSE);
    settings->put_IsWebMessageEnabled(TRUE);
  }

  const std::wstring filter = to_wide(std::string(kAppOrigin) + "/*");
  view->AddWebResourceRequestedFilter(filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
  EventRegistrationToken token{};
  view->add_WebResourceRequested(
      handler<ICoreWebView2WebResourceRequestedEventHandler, ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs*>(
          [](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) { return serve(args); }).get(),
      &token);
  view->add_WebMessageReceived(
      handler<ICoreWebView2WebMessageReceivedEventHandler, ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs*>(
          [](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) { return on_message(args); }).get(),
      &token);

  // The view never leaves the app origin and never opens windows of its own.
  auto lock = [](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) -> HRESULT {
    CoString uri;
    args->get_Uri(&uri.p);
    if (!is_app_origin(uri.utf8())) args->put_Cancel(TRUE);
    return S_OK;
  };
  view->add_NavigationStarting(
      handler<ICoreWebView2NavigationStartingEventHandler, ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs*>(lock).get(),
      &token);
  view->add_FrameNavigationStarting(
      handler<ICoreWebView2NavigationStartingEventHandler, ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs*>(lock).get(),
      &token);
  view->add_NewWindowRequested(
      handler<ICoreWebView2NewWindowRequestedEventHandler, ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs*>(
          [](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
            args->put_Handled(TRUE);
            return S_OK;
          }).get(),
      &token);

  std::string bridge_script = kBridgeScript;
  bridge_script.replace(bridge_script.find("%ORIGIN%"), 8, kAppOrigin);
  view->AddScriptToExecuteOnDocumentCreated(to_wide(bridge_script).c_str(), nullptr);
  view->AddScriptToExecuteOnDocumentCreated(guarded(bridge::kLinkInterceptorScript).c_str(), nullptr);

  resize_web_view();
  controller->put_IsVisible(TRUE);
  const std::wstring root = to_wide(std::string(kAppOrigin) + "/");
  view->Navigate(root.c_str());
  return S_OK;
}

}  // namespace

void create_web_view(const WebViewHostConfig& config, std::function<void(const std::string&)> on_failure) {
  static Host host;
  host.config = config;
  g_host = &host;
  HRESULT hr = CreateCoreWebView2EnvironmentWithOptions(
      nullptr, config.user_data_folder.c_str(), nullptr,
      handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT, ICoreWebView2Environment*>(
          [on_failure](HRESULT result, ICoreWebView2Environment* environment) -> HRESULT {
            if (FAILED(result) || !environment) {
              on_failure(system_message(static_cast<DWORD>(result)));
              return S_OK;
            }
            g_host->environment.adopt(environment);
            return environment->CreateCoreWebView2Controller(
                g_host->config.window,
                handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT, ICoreWebView2Controller*>(
                    [on_failure](HRESULT r, ICoreWebView2Controller* c) { return on_view_ready(on_failure, r, c); }));
          }).get());
  if (FAILED(hr)) on_failure(system_message(static_cast<DWORD>(hr)));
}

void resize_web_view() {
  if (!g_host || !g_host->controller) return;
  RECT bounds{};
  GetClientRect(g_host->config.window, &bounds);
  g_host->controller->put_Bounds(bounds);
}

}  // namespace quorvel::platform
