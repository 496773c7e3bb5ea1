#pragma once

#include <windows.h>
#include <WebView2.h>

#include <functional>
#include <memory>
#include <string>

#include "bridge/dispatcher.hpp"
#include "start.hpp"

namespace quorvel::platform {

struct WebViewHostConfig {
  HWND window = nullptr;
  const AppContext* context = nullptr;
  const bridge::Dispatcher* dispatcher = nullptr;
  std::wstring user_data_folder;  // persistent: local storage survives restarts
};

// Starts creating the web-view environment; `done` runs on the calling thread's message loop.
using EnvironmentFactory = std::function<HRESULT(const std::wstring& user_data_folder,
                                                 ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done)>;

// The real environment, through WebView2Loader.dll beside the executable.
EnvironmentFactory loader_environment_factory();

// "<local application data>\<identifier>": where the web view keeps local storage.
std::wstring user_data_folder(std::string_view identifier);

// Hosts the web view in a window's client area: serves the app origin, keeps the view on it and
// carries the bridge. Lives on the window's thread; bridge commands run on one worker thread in
// order of arrival and their replies come back through that thread's message loop.
class WebViewHost {
 public:
  using FailureHandler = std::function<void(const std::string& cause)>;

  WebViewHost(WebViewHostConfig config, FailureHandler on_failure);
  ~WebViewHost();
  WebViewHost(const WebViewHost&) = delete;
  WebViewHost& operator=(const WebViewHost&) = delete;

  // Creation completes asynchronously; `on_failure` gets the system's text when the environment
  // or the view cannot be created.
  void start(const EnvironmentFactory& create_environment);

  // Keeps the view covering the client area (WM_SIZE, WM_DPICHANGED).
  void resize();

  // Closes the view, finishes queued commands and waits a bounded time for the browser process,
  // so that local storage reaches the disk before the program exits.
  void close();

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace quorvel::platform
