#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include "bridge/dispatcher.hpp"
#include "start.hpp"

namespace quorvel::platform {

// Hosts the system web view in a window's client area and serves the app origin to it.
// Built only with the WebView2 SDK.
struct WebViewHostConfig {
  HWND window = nullptr;
  const AppContext* context = nullptr;
  const bridge::Dispatcher* dispatcher = nullptr;
  std::wstring user_data_folder;  // persistent: local storage survives restarts
};

// Starts creating the web view; creation completes asynchronously on the window's thread.
// `on_failure` receives the cause when the environment or the view cannot be created.
void create_web_view(const WebViewHostConfig& config, std::function<void(const std::string&)> on_failure);

// Keeps the view covering the client area (called on WM_SIZE).
void resize_web_view();

}  // namespace quorvel::platform
