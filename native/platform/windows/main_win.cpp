// Process entry on Windows: context thread, single-instance guard, the one window with its web
// view, and the message loop. Arguments are only forwarded to a running instance.
#include <windows.h>
#include <shlobj.h>

#include <string>

#include "app_profile.hpp"
#include "bridge/dispatcher.hpp"
#include "bridge_win.hpp"
#include "instance_guard_win.hpp"
#include "second_launch.hpp"
#include "start_win.hpp"
#include "webview2_host_win.hpp"
#include "win_text.hpp"
#include "window_control_win.hpp"
#include "window_icon_win.hpp"

namespace {

using namespace quorvel;
using namespace quorvel::platform;

constexpr UINT kLoopReady = WM_APP + 1;
constexpr wchar_t kMainClass[] = L"quorvel-main";

HWND g_main = nullptr;
const AppContext* g_context = nullptr;
const bridge::Dispatcher* g_dispatcher = nullptr;

std::optional<AppContext> compiled_in_context() {
  AppContext c{&app_profile(), &embedded_asset_table(), &embedded_content_hashes()};
  if (c.assets->find("/index.html") == nullptr) return std::nullopt;
  return c;
}

std::wstring user_data_folder(std::string_view identifier) {
  PWSTR base = nullptr;
  std::wstring folder;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &base))) folder = base;
  CoTaskMemFree(base);
  return folder + L"\\" + to_wide(identifier);
}

LRESULT CALLBACK main_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  switch (msg) {
    case WM_SIZE:
      resize_web_view();
      return 0;
    case WM_DESTROY:
      g_main = nullptr;
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(hwnd, msg, wparam, lparam);
  }
}

// The window entry "main": fixed inner size, centred, minimisable and closable only.
std::string create_main_window() {
  const WindowEntry& entry = g_context->profile->window;
  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = main_proc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.lpszClassName = kMainClass;
  if (!RegisterClassExW(&wc)) return system_message(GetLastError());

  DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
  RECT frame{0, 0, entry.inner_width, entry.inner_height};
  AdjustWindowRectEx(&frame, style, FALSE, 0);
  const int width = frame.right - frame.left;
  const int height = frame.bottom - frame.top;
  RECT work{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  const int x = work.left + ((work.right - work.left) - width) / 2;
  const int y = work.top + ((work.bottom - work.top) - height) / 2;

  g_main = CreateWindowExW(0, kMainClass, to_wide(entry.title).c_str(), style, x, y, width, height, nullptr,
                           nullptr, instance, nullptr);
  if (!g_main) return system_message(GetLastError());

  IconLoad icon = load_window_icon(instance);
  if (icon.error.empty()) {
    if (HICON h = make_icon(icon.image)) {
      SendMessageW(g_main, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(h));
      SendMessageW(g_main, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(h));
    }
  }
  ShowWindow(g_main, SW_SHOWNORMAL);
  SetForegroundWindow(g_main);

  WebViewHostConfig config{g_main, g_context, g_dispatcher, user_data_folder(g_context->profile->identifier)};
  create_web_view(config, [](const std::string& cause) { fatal("Failed to setup app: " + cause); });
  return {};
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  static const AppContext context = build_context_on_worker(compiled_in_context);
  g_context = &context;

  static WindowsSecretStore secrets{std::string(context.profile->identifier)};
  static WindowsOpener opener;
  static const bridge::Dispatcher dispatcher{context.profile->capability, secrets, opener};
  g_dispatcher = &dispatcher;

  if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)))
    fatal("error while building the application: COM is unavailable");

  static Win32WindowControl control{&g_main};
  std::string error;
  static auto guard = init_single_instance(
      context.profile->identifier, [](const LaunchRecord& record) { second_launch_handler(control, record); },
      error);
  if (!guard) fatal("error while building the application: " + error);

  // The window is created once the loop runs, as its ready step.
  PostThreadMessageW(GetCurrentThreadId(), kLoopReady, 0, 0);
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    if (msg.hwnd == nullptr && msg.message == kLoopReady) {
      if (std::string cause = create_main_window(); !cause.empty()) fatal("Failed to setup app: " + cause);
      continue;
    }
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return static_cast<int>(msg.wParam);
}
