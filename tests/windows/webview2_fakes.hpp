#pragma once
// Test doubles of the web view's COM objects, just enough for the host to run its own handlers
// without the runtime. Each records what the host did with it; tests fire events through the
// handlers the host registered.
#include <windows.h>

#include <atomic>
#include <string>
#include <vector>

#include "webview2_stubs.hpp"  // generated: every method E_NOTIMPL

namespace quorvel::test {

template <typename Interface>
const IID& iid_of();
#define QUORVEL_TEST_IID(I)       \
  template <>                     \
  inline const IID& iid_of<I>() { \
    return IID_##I;               \
  }
QUORVEL_TEST_IID(ICoreWebView2Environment)
QUORVEL_TEST_IID(ICoreWebView2Controller)
QUORVEL_TEST_IID(ICoreWebView2)
QUORVEL_TEST_IID(ICoreWebView2Settings)
QUORVEL_TEST_IID(ICoreWebView2WebResourceRequestedEventArgs)
QUORVEL_TEST_IID(ICoreWebView2WebResourceRequest)
QUORVEL_TEST_IID(ICoreWebView2WebResourceResponse)
QUORVEL_TEST_IID(ICoreWebView2NavigationStartingEventArgs)
QUORVEL_TEST_IID(ICoreWebView2NewWindowRequestedEventArgs)
QUORVEL_TEST_IID(ICoreWebView2WebMessageReceivedEventArgs)
#undef QUORVEL_TEST_IID

// Reference counting on top of a generated stub.
template <typename Interface, typename StubType>
class Counted : public StubType {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (riid == IID_IUnknown || riid == iid_of<Interface>()) {
      *out = static_cast<Interface*>(this);
      this->AddRef();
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

 protected:
  virtual ~Counted() = default;

 private:
  std::atomic<ULONG> refs_{1};
};

// Holds one reference.
template <typename T>
class Ref {
 public:
  Ref() = default;
  explicit Ref(T* adopted) : p_(adopted) {}
  Ref(const Ref& o) : p_(o.p_) {
    if (p_) p_->AddRef();
  }
  Ref& operator=(const Ref& o) {
    if (o.p_) o.p_->AddRef();
    if (p_) p_->Release();
    p_ = o.p_;
    return *this;
  }
  ~Ref() {
    if (p_) p_->Release();
  }
  static Ref share(T* p) {
    if (p) p->AddRef();
    return Ref(p);
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};

inline LPWSTR co_string(const std::wstring& s) {
  auto* out = static_cast<LPWSTR>(CoTaskMemAlloc((s.size() + 1) * sizeof(wchar_t)));
  std::copy(s.c_str(), s.c_str() + s.size() + 1, out);
  return out;
}

class FakeSettings final : public Counted<ICoreWebView2Settings, StubICoreWebView2Settings> {
 public:
  BOOL zoom_control = TRUE;
  BOOL web_messages = TRUE;
  HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL v) override {
    zoom_control = v;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_IsWebMessageEnabled(BOOL v) override {
    web_messages = v;
    return S_OK;
  }
};

class FakeResponse final : public Counted<ICoreWebView2WebResourceResponse, StubICoreWebView2WebResourceResponse> {
 public:
  int status = 0;
  std::wstring reason;
  std::wstring headers;
  std::string body;
};

class FakeRequest final : public Counted<ICoreWebView2WebResourceRequest, StubICoreWebView2WebResourceRequest> {
 public:
  explicit FakeRequest(std::wstring uri) : uri_(std::move(uri)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
    *uri = co_string(uri_);
    return S_OK;
  }

 private:
  std::wstring uri_;
};

class FakeResourceArgs final
    : public Counted<ICoreWebView2WebResourceRequestedEventArgs, StubICoreWebView2WebResourceRequestedEventArgs> {
 public:
  explicit FakeResourceArgs(std::wstring uri) : request_(new FakeRequest(std::move(uri))) {}
  Ref<ICoreWebView2WebResourceResponse> response;
  HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** out) override {
    request_->AddRef();
    *out = request_.get();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* r) override {
    response = Ref<ICoreWebView2WebResourceResponse>::share(r);
    return S_OK;
  }
  FakeResponse* answer() const { return static_cast<FakeResponse*>(response.get()); }

 private:
  Ref<FakeRequest> request_;
};

class FakeNavigationArgs final
    : public Counted<ICoreWebView2NavigationStartingEventArgs, StubICoreWebView2NavigationStartingEventArgs> {
 public:
  explicit FakeNavigationArgs(std::wstring uri) : uri_(std::move(uri)) {}
  BOOL cancelled = FALSE;
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
    *uri = co_string(uri_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL v) override {
    cancelled = v;
    return S_OK;
  }

 private:
  std::wstring uri_;
};

class FakeNewWindowArgs final
    : public Counted<ICoreWebView2NewWindowRequestedEventArgs, StubICoreWebView2NewWindowRequestedEventArgs> {
 public:
  explicit FakeNewWindowArgs(std::wstring uri) : uri_(std::move(uri)) {}
  BOOL handled = FALSE;
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
    *uri = co_string(uri_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL v) override {
    handled = v;
    return S_OK;
  }

 private:
  std::wstring uri_;
};

class FakeMessageArgs final
    : public Counted<ICoreWebView2WebMessageReceivedEventArgs, StubICoreWebView2WebMessageReceivedEventArgs> {
 public:
  FakeMessageArgs(std::wstring source, std::wstring text) : source_(std::move(source)), text_(std::move(text)) {}
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) override {
    *source = co_string(source_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* text) override {
    *text = co_string(text_);
    return S_OK;
  }

 private:
  std::wstring source_, text_;
};

class FakeView final : public Counted<ICoreWebView2, StubICoreWebView2> {
 public:
  Ref<FakeSettings> settings{new FakeSettings};
  std::vector<std::wstring> filters;
  std::vector<std::wstring> scripts;
  std::vector<std::wstring> navigations;
  std::vector<std::wstring> posted;  // PostWebMessageAsJson, in order
  std::wstring source;
  Ref<ICoreWebView2WebResourceRequestedEventHandler> on_request;
  Ref<ICoreWebView2WebMessageReceivedEventHandler> on_message;
  Ref<ICoreWebView2NavigationStartingEventHandler> on_navigation;
  Ref<ICoreWebView2NavigationStartingEventHandler> on_frame_navigation;
  Ref<ICoreWebView2NewWindowRequestedEventHandler> on_new_window;

  HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** out) override {
    settings->AddRef();
    *out = settings.get();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT) override {
    filters.emplace_back(uri);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler* h,
                                                     EventRegistrationToken*) override {
    on_request = decltype(on_request)::share(h);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* h,
                                                   EventRegistrationToken*) override {
    on_message = decltype(on_message)::share(h);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* h,
                                                   EventRegistrationToken*) override {
    on_navigation = decltype(on_navigation)::share(h);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_FrameNavigationStarting(ICoreWebView2NavigationStartingEventHandler* h,
                                                        EventRegistrationToken*) override {
    on_frame_navigation = decltype(on_frame_navigation)::share(h);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* h,
                                                   EventRegistrationToken*) override {
    on_new_window = decltype(on_new_window)::share(h);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler*) override {
    scripts.emplace_back(script);
    return S_OK;
  }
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
  HRESULT STDMETHODCALLTYPE get_BrowserProcessId(UINT32* pid) override {
    *pid = 0;
    return S_OK;
  }
};

class FakeController final : public Counted<ICoreWebView2Controller, StubICoreWebView2Controller> {
 public:
  Ref<FakeView> view{new FakeView};
  RECT bounds{};
  BOOL visible = FALSE;
  bool closed = false;
  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** out) override {
    view->AddRef();
    *out = view.get();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT r) override {
    bounds = r;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL v) override {
    visible = v;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Close() override {
    closed = true;
    return S_OK;
  }
};

class FakeEnvironment final : public Counted<ICoreWebView2Environment, StubICoreWebView2Environment> {
 public:
  Ref<FakeController> controller{new FakeController};
  HWND parent = nullptr;
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parent_window, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* done) override {
    parent = parent_window;
    return done->Invoke(S_OK, controller.get());
  }
  HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                                                      ICoreWebView2WebResourceResponse** out) override {
    auto* r = new FakeResponse;
    r->status = status;
    r->reason = reason ? reason : L"";
    r->headers = headers ? headers : L"";
    if (content) {
      LARGE_INTEGER zero{};
      content->Seek(zero, STREAM_SEEK_SET, nullptr);
      char buf[4096];
      ULONG n = 0;
      while (SUCCEEDED(content->Read(buf, sizeof buf, &n)) && n > 0) r->body.append(buf, n);
    }
    *out = r;
    return S_OK;
  }
};

}  // namespace quorvel::test
