#pragma once

#include <windows.h>

namespace quorvel::platform {

// Per-monitor (v2) awareness for the process, falling back to system awareness where the
// system lacks it. Must run before the first window is created.
void enable_per_monitor_dpi_awareness();

// The window's DPI (96 at 100 %).
UINT window_dpi(HWND window);

// The outer size of a window whose client area is `width` x `height` logical pixels at `dpi`.
SIZE frame_size(DWORD style, int width, int height, UINT dpi);

// The work area of `monitor` (the primary one's when it is null or cannot be read).
RECT work_area(HMONITOR monitor);

// `frame` moved and, when taller than the work area, shortened (width kept) so that it lies within
// the work area from top to bottom: a frame below the taskbar would hide the page's tab dock.
RECT fit_to_work_area(RECT frame, const RECT& work);

// Sizes the window so that its client area is `width` x `height` logical pixels at its
// monitor's DPI, shortened to fit that monitor's work area, and centres it there.
void place_window(HWND window, DWORD style, int width, int height);

}  // namespace quorvel::platform
