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
QUORVEL_COM_IID(ICoreWebView2)
QUORVEL_COM_IID(ICoreWebView2Settings)
QUORVEL_COM_IID(ICoreWebView2WebResourceRequestedEventArgs)
QUORVEL_COM_IID(ICoreWebView2WebResourceRequest)
QUORVEL_COM_IID(ICoreWebView2WebResourceResponse)
QUORVEL_COM_IID(ICoreWebView2NavigationStartingEventArgs)
QUORVEL_COM_IID(ICoreWebView2NewWindowRequestedEventArgs)
QUORVEL_COM_IID(ICoreWebView2WebMessageReceivedEventArgs)
}  // namespace quorvel::platform

namespace quorvel::test {

using platform::Com;
using platform::ComObject;

inline LPWSTR co_string(const std::wstring& s) {
  auto* out = static_cast<LPWSTR>(CoTaskMemAlloc((s.size() + 1) * sizeof(wchar_t)));
  std::copy(s.c_str(), s.c_str() + s.size() + 1, out);
  return out;
}

// What the host hands over through a setter, kept for the test to read.
template <typename T>
HRESULT keep(T& field, T value) {
  field = std::move(value);
  return S_OK;
}
template <typename H>
HRESULT keep(Com<H>& field, H* handler) {
  return keep(field, Com<H>::share(handler));
}

// An object that reports one address.
template <typename Interface, typename Stub>
class WithUri : public ComObject<Interface, Stub> {
 public:
  explicit WithUri(std::wstring uri) : uri_(std::move(uri)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
    *uri = co_string(uri_);
    return S_OK;
  }

 private:
  std::wstring uri_;
};

class FakeSettings final : public ComObject<ICoreWebView2Settings, StubICoreWebView2Settings> {
 public:
  BOOL zoom_control = TRUE;
  BOOL web_messages = TRUE;
  HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL v) override { return keep(zoom_control, v); }
  HRESULT STDMETHODCALLTYPE put_IsWebMessageEnabled(BOOL v) override { return keep(web_messages, v); }
};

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
  Com<ICoreWebView2WebResourceResponse> response;
  HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** out) override {
    request_->AddRef();
    *out = request_.get();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* r) override { return keep(response, r); }
  FakeResponse* answer() const { return static_cast<FakeResponse*>(response.get()); }

 private:
  Com<FakeRequest> request_;
};

class FakeNavigationArgs final
    : public WithUri<ICoreWebView2NavigationStartingEventArgs, StubICoreWebView2NavigationStartingEventArgs> {
 public:
  using WithUri::WithUri;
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

class FakeView final : public ComObject<ICoreWebView2, StubICoreWebView2> {
 public:
  Com<FakeSettings> settings{new FakeSettings};
  std::vector<std::wstring> filters;
  std::vector<std::wstring> scripts;
  std::vector<std::wstring> navigations;
  std::vector<std::wstring> posted;  // PostWebMessageAsJson, in order
  std::wstring source;
  Com<ICoreWebView2WebResourceRequestedEventHandler> on_request;
  Com<ICoreWebView2WebMessageReceivedEventHandler> on_message;
  Com<ICoreWebView2NavigationStartingEventHandler> on_navigation;
  Com<ICoreWebView2NavigationStartingEventHandler> on_frame_navigation;
  Com<ICoreWebView2NewWindowRequestedEventHandler> on_new_window;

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

class FakeController final : public ComObject<ICoreWebView2Controller, StubICoreWebView2Controller> {
 public:
  Com<FakeView> view{new FakeView};
  RECT bounds{};
  BOOL visible = FALSE;
  bool closed = false;
  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** out) override {
    view->AddRef();
    *out = view.get();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT r) override { return keep(bounds, r); }
  HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL v) override { return keep(visible, v); }
  HRESULT STDMETHODCALLTYPE Close() override { return keep(closed, true); }
};

class FakeEnvironment final : public ComObject<ICoreWebView2Environment, StubICoreWebView2Environment> {
 public:
  Com<FakeController> controller{new FakeController};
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
