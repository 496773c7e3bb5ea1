// Process entry on Windows: context thread, single-instance guard, the one window with its web
// view, and the message loop. Arguments are only forwarded to a running instance.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

#include "app_profile.hpp"
#include "bridge/dispatcher.hpp"
#include "close_gate.hpp"
#include "instance_guard_win.hpp"
#include "opener_win.hpp"
#include "second_launch.hpp"
#include "secret_store_win.hpp"
#include "single_instance.hpp"
#include "start.hpp"
#include "webview2_host_win.hpp"
#include "win_text.hpp"
#include "window_control_win.hpp"
#include "window_dpi_win.hpp"
#include "window_icon_win.hpp"

namespace {

using namespace quorvel;
using namespace quorvel::platform;

constexpr UINT kLoopReady = WM_APP + 1;
constexpr wchar_t kMainClass[] = L"quorvel-main";
constexpr DWORD kMainStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;

HWND g_main = nullptr;
const AppContext* g_context = nullptr;
const bridge::Dispatcher* g_dispatcher = nullptr;
CloseGate* g_close_gate = nullptr;
std::unique_ptr<WebViewHost> g_host;
bool g_commands_finished = true;
// Set once the window is being destroyed: from then on a second launch cannot be shown here.
bool g_ending = false;

// A GUI program's standard error reaches nobody: the cause is shown before the fatal exit.
[[noreturn]] void fatal_shown(const std::string& message) {
  MessageBoxW(g_main, to_wide(message).c_str(), to_wide(g_context->profile->product_name).c_str(),
              MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
  fatal(message);
}

// A second launch reached a closing instance: the window comes back instead.
void cancel_close() {
  if (g_host) g_host->cancel_close();
}

LRESULT CALLBACK main_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  switch (msg) {
    case WM_GETMINMAXINFO: {
      // The default limit is the screen: the fixed width wins even on a narrow screen (the
      // height is fitted to the work area instead).
      if (g_context) {
        const WindowEntry& entry = g_context->profile->window;
        SIZE size = frame_size(kMainStyle, entry.inner_width, entry.inner_height, window_dpi(hwnd));
        auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
        info->ptMaxTrackSize.x = std::max(info->ptMaxTrackSize.x, size.cx);
      }
      return 0;
    }
    case WM_DPICHANGED: {
      // The suggested frame keeps the client area at the same logical size on the new monitor;
      // it still has to fit that monitor's work area.
      const RECT* r = reinterpret_cast<const RECT*>(lparam);
      const RECT frame = fit_to_work_area(*r, work_area(MonitorFromRect(r, MONITOR_DEFAULTTONEAREST)));
      SetWindowPos(hwnd, nullptr, frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_DESTROY:
      g_ending = true;
      // Local storage is written by the browser process: let it finish before the loop ends.
      if (g_host) g_commands_finished = g_host->close();
      g_main = nullptr;
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(hwnd, msg, wparam, lparam);
  }
}

// The window entry "main": fixed inner size in logical pixels, centred on the work area of its
// monitor, minimisable and closable only.
Result<void> create_main_window() {
  const WindowEntry& entry = g_context->profile->window;
  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = main_proc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.lpszClassName = kMainClass;
  if (!RegisterClassExW(&wc)) return Error{system_message(GetLastError())};

  g_main = CreateWindowExW(0, kMainClass, to_wide(entry.title).c_str(), kMainStyle, CW_USEDEFAULT, CW_USEDEFAULT,
                           entry.inner_width, entry.inner_height, nullptr, nullptr, instance, nullptr);
  if (!g_main) return Error{system_message(GetLastError())};
  place_window(g_main, kMainStyle, entry.inner_width, entry.inner_height);

  // The window uses the icon as long as it lives, which is as long as the program does.
  static IconHandle window_icon;
  if (Result<IconImage> icon = load_window_icon(instance)) window_icon = make_icon(icon.value());
  if (window_icon) {
    SendMessageW(g_main, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(window_icon.get()));
    SendMessageW(g_main, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(window_icon.get()));
  }
  ShowWindow(g_main, SW_SHOWNORMAL);
  SetForegroundWindow(g_main);

  WebViewHostConfig config{g_main, g_context, g_dispatcher, user_data_folder(g_context->profile->identifier)};
#ifndef NDEBUG
  config.dev_tools = true;
#endif
  // The close waits for the page's hold on the session and for store writes, each bounded.
  config.may_end = [](std::chrono::steady_clock::time_point now) { return g_close_gate->may_end(now); };
  config.on_close_requested = [](std::chrono::steady_clock::time_point now) { g_close_gate->close_requested(now); };
  config.on_close_cancelled = [] { g_close_gate->close_cancelled(); };
  config.on_document_changed = [] { return g_close_gate->document_changed(); };
  g_host = std::make_unique<WebViewHost>(config, [](HostFailure kind, const std::string& cause) {
    if (kind == HostFailure::start)
      fatal_shown("Failed to setup app: the WebView2 runtime is missing or broken.\n" + cause);
    fatal_shown("The interface stopped working and could not be restored.\n" + cause);
  });
  g_host->start(loader_environment_factory());
  return {};
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  // Before any window exists: sizes are then in physical pixels and nothing is stretched.
  enable_per_monitor_dpi_awareness();
  static const AppContext context = build_context(compiled_in_context);
  g_context = &context;

  static CredentialStore secrets{std::string(context.profile->identifier)};
  static ShellOpener opener;
  static CloseGate close_gate;
  static const bridge::Dispatcher dispatcher{context.profile->capability, secrets, opener, close_gate};
  g_dispatcher = &dispatcher;
  g_close_gate = &close_gate;

  if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)))
    fatal("error while building the application: COM is unavailable");

  static InstanceClaim instance = claim_single_instance(context.profile->identifier, current_launch_record());
  if (instance.second) return 0;
  // A guard that cannot be trusted would make every later start do nothing: the user is told.
  if (!instance.first) fatal_shown("error while building the application: " + instance.error);
  static Win32WindowControl control{&g_main};
  const std::string not_listening = instance.first->listen([](const LaunchRecord& record) {
    // Past the close's point of no return the launch is declined: it waits for this process to end
    // and becomes the instance itself.
    if (g_ending) return false;
    cancel_close();
    second_launch_handler(control, record);
    return true;
  });
  if (!not_listening.empty()) fatal("error while building the application: " + not_listening);

  // The window is created once the loop runs, as its ready step.
  PostThreadMessageW(GetCurrentThreadId(), kLoopReady, 0, 0);
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    if (msg.hwnd == nullptr && msg.message == kLoopReady) {
      if (Result<void> created = create_main_window(); !created)
        fatal_shown("Failed to setup app: " + created.error().message);
      continue;
    }
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  // A store call that outlived the close wait must not meet the static destructors of the store.
  if (!g_commands_finished) _exit(static_cast<int>(msg.wParam));
  g_host.reset();
  return static_cast<int>(msg.wParam);
}
