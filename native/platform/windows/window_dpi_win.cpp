#include "window_dpi_win.hpp"

namespace quorvel::platform {
namespace {

// Looked up at run time: the calls exist only on newer systems.
template <typename Fn>
Fn user32(const char* name) {
  HMODULE user = GetModuleHandleW(L"user32.dll");
  return user ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(user, name))) : nullptr;
}

}  // namespace

void enable_per_monitor_dpi_awareness() {
  using SetContext = BOOL(WINAPI*)(HANDLE);
  if (auto set = user32<SetContext>("SetProcessDpiAwarenessContext")) {
    if (set(reinterpret_cast<HANDLE>(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2))) return;
    if (GetLastError() == ERROR_ACCESS_DENIED) return;  // already set, e.g. by a manifest
  }
  SetProcessDPIAware();
}

UINT window_dpi(HWND window) {
  using GetDpi = UINT(WINAPI*)(HWND);
  if (auto get = user32<GetDpi>("GetDpiForWindow")) {
    if (UINT dpi = get(window)) return dpi;
  }
  HDC dc = GetDC(window);
  int dpi = dc ? GetDeviceCaps(dc, LOGPIXELSX) : 96;
  if (dc) ReleaseDC(window, dc);
  return dpi > 0 ? static_cast<UINT>(dpi) : 96;
}

SIZE frame_size(DWORD style, int width, int height, UINT dpi) {
  RECT frame{0, 0, MulDiv(width, static_cast<int>(dpi), 96), MulDiv(height, static_cast<int>(dpi), 96)};
  using Adjust = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);
  auto adjust = user32<Adjust>("AdjustWindowRectExForDpi");
  if (!adjust || !adjust(&frame, style, FALSE, 0, dpi)) AdjustWindowRectEx(&frame, style, FALSE, 0);
  return {frame.right - frame.left, frame.bottom - frame.top};
}

void place_window(HWND window, DWORD style, int width, int height) {
  const SIZE size = frame_size(style, width, height, window_dpi(window));
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  RECT work{};
  if (GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTOPRIMARY), &monitor))
    work = monitor.rcWork;
  else
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  const int x = work.left + ((work.right - work.left) - size.cx) / 2;
  int y = work.top + ((work.bottom - work.top) - size.cy) / 2;
  if (y < work.top) y = work.top;
  SetWindowPos(window, nullptr, x, y, size.cx, size.cy, SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace quorvel::platform
