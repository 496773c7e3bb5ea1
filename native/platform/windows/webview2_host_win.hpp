#pragma once

#include <windows.h>
#include <WebView2.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "bridge/dispatcher.hpp"
#include "command_worker.hpp"
#include "start.hpp"

namespace quorvel::platform {

struct WebViewHostConfig {
  HWND window = nullptr;
  const AppContext* context = nullptr;
  const bridge::Dispatcher* dispatcher = nullptr;
  std::wstring user_data_folder;  // persistent: local storage survives restarts
  // Release builds never offer DevTools (they could read the remembered token through the bridge).
  bool dev_tools = false;
  // The clock of crash recoveries and of the close wait; tests hand in their own.
  std::function<std::chrono::steady_clock::time_point()> now = [] { return std::chrono::steady_clock::now(); };
  // Asked while a closed window waits, besides the bridge calls in flight: whether the process may
  // end now. Null: only the calls count.
  std::function<bool(std::chrono::steady_clock::time_point)> may_end = nullptr;
  // Told when the window was closed (hidden), and when a closed window was brought back.
  std::function<void(std::chrono::steady_clock::time_point)> on_close_requested = nullptr;
  std::function<void()> on_close_cancelled = nullptr;
  // Told of every new top-level document (navigation, reload, a view made anew); returns that
  // document's number, which the bridge calls of the document then carry. Null: the host counts.
  std::function<std::uint64_t()> on_document_changed = nullptr;
};

// Starts creating the web-view environment; `done` runs on the calling thread's message loop.
using EnvironmentFactory = std::function<HRESULT(const std::wstring& user_data_folder,
                                                 ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done)>;

// The real environment, through WebView2Loader.dll beside the executable.
EnvironmentFactory loader_environment_factory();

// "<local application data>\<identifier>": where the web view keeps local storage.
std::wstring user_data_folder(std::string_view identifier);

// Why the host gave up: the view could not be created, or its processes kept failing.
enum class HostFailure { start, crashed };

// Recoveries allowed within kCrashWindow before the host gives up.
inline constexpr int kCrashesBeforeGivingUp = 3;
inline constexpr std::chrono::seconds kCrashWindow{60};
// How long a closed window waits for bridge calls the page has already made.
inline constexpr std::chrono::milliseconds kCloseDrain = kCommandDrainBound;

// Hosts the web view in a window's client area: serves the app origin, keeps the view on it and
// carries the bridge. Lives on the window's thread; bridge commands run on one worker thread in
// order of arrival and their replies come back through that thread's message loop. Watches the
// window's own messages (moves, activation, focus, size, close) through a subclass: closing hides
// the window at once and destroys it when the calls in flight (and `may_end`) allow.
class WebViewHost {
 public:
  using FailureHandler = std::function<void(HostFailure kind, const std::string& cause)>;

  WebViewHost(WebViewHostConfig config, FailureHandler on_failure);
  ~WebViewHost();
  WebViewHost(const WebViewHost&) = delete;
  WebViewHost& operator=(const WebViewHost&) = delete;

  // Creation completes asynchronously; `on_failure` gets the system's text when the environment
  // or the view cannot be created.
  void start(const EnvironmentFactory& create_environment);

  // Keeps the view covering the client area (WM_SIZE, WM_DPICHANGED).
  void resize();

  // Bridge commands queued or running.
  std::size_t commands_in_flight() const;

  // Whether a closed window is waiting to end; cancel_close() keeps it (the caller shows it again).
  bool closing() const;
  void cancel_close();

  // Closes the view, waits for queued commands (up to kCloseDrain, or not at all when the close
  // wait already ran out) and a bounded time for the browser process, so that local storage
  // reaches the disk before the program exits. False when a command was still running at the
  // bound: the process must then end without running static destructors under it.
  bool close();

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace quorvel::platform
