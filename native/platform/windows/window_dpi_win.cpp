/*
 * Sets the process's DPI awareness and computes window sizes and positions in physical pixels.
 * Placement takes the window's DPI, scales the logical client size, adds the frame, centres the
 * result in the monitor's work area and then fits it vertically. Newer user32 calls are looked up
 * by name, and each has an older call to fall back on.
 */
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
    // Awareness that is already set cannot be changed, so the fallback is skipped here too.
    if (GetLastError() == ERROR_ACCESS_DENIED) return;  // already set, e.g. by a manifest
  }
  SetProcessDPIAware();
}

UINT window_dpi(HWND window) {
  using GetDpi = UINT(WINAPI*)(HWND);
  if (auto get = user32<GetDpi>("GetDpiForWindow")) {
    // Zero means the call failed; the device context is asked instead.
    if (UINT dpi = get(window)) return dpi;
  }
  HDC dc = GetDC(window);
  int dpi = dc ? GetDeviceCaps(dc, LOGPIXELSX) : 96;
  if (dc) ReleaseDC(window, dc);
  return dpi > 0 ? static_cast<UINT>(dpi) : 96;
}

SIZE frame_size(DWORD style, int width, int height, UINT dpi) {
  // At 144 DPI a logical width of 400 becomes 600 physical pixels, before borders and caption are
  // added.
  RECT frame{0, 0, MulDiv(width, static_cast<int>(dpi), 96), MulDiv(height, static_cast<int>(dpi), 96)};
  using Adjust = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);
  auto adjust = user32<Adjust>("AdjustWindowRectExForDpi");
  if (!adjust || !adjust(&frame, style, FALSE, 0, dpi)) AdjustWindowRectEx(&frame, style, FALSE, 0);
  return {frame.right - frame.left, frame.bottom - frame.top};
}

RECT work_area(HMONITOR monitor) {
  MONITORINFO info{};
  // GetMonitorInfoW fails unless the structure's size is filled in first.
  info.cbSize = sizeof info;
  RECT work{};
  if (monitor && GetMonitorInfoW(monitor, &info))
    work = info.rcWork;
  else
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  return work;
}

RECT fit_to_work_area(RECT frame, const RECT& work) {
  const LONG work_height = work.bottom - work.top;
  LONG height = frame.bottom - frame.top;
  // Shorter, never narrower: the page has a layout for short windows, not for narrow ones.
  if (work_height > 0 && height > work_height) height = work_height;
  if (frame.top + height > work.bottom) frame.top = work.bottom - height;
  // Runs after the height is capped. With a work area from 0 to 1040, a frame 1200 high centred at
  // -80 is cut to 1040 and moved to 0, so it ends at 1040.
  if (frame.top < work.top) frame.top = work.top;
  frame.bottom = frame.top + height;
  return frame;
}

void place_window(HWND window, DWORD style, int width, int height) {
  // The DPI comes from the window itself, so it must already exist, on the monitor it is meant
  // for.
  const SIZE size = frame_size(style, width, height, window_dpi(window));
  const RECT work = work_area(MonitorFromWindow(window, MONITOR_DEFAULTTOPRIMARY));
  const LONG x = work.left + ((work.right - work.left) - size.cx) / 2;
  const LONG y = work.top + ((work.bottom - work.top) - size.cy) / 2;
  const RECT frame = fit_to_work_area({x, y, x + size.cx, y + size.cy}, work);
  SetWindowPos(window, nullptr, frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top,
               SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace quorvel::platform
