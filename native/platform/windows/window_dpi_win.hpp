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

// Sizes the window so that its client area is `width` x `height` logical pixels at its
// monitor's DPI and centres it on that monitor's work area (a window taller than the work area
// keeps its title bar on it).
void place_window(HWND window, DWORD style, int width, int height);

}  // namespace quorvel::platform
