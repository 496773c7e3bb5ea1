#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace quorvel::platform {

inline constexpr int kAppIconGroup = 32512;

struct IconImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;  // top-down rows
};

struct IconLoad {
  IconImage image;
  std::string error;  // non-empty: no icon
};

// The window icon at the system's large-icon size, read from an icon group of `module`.
IconLoad load_window_icon(HMODULE module, int group = kAppIconGroup);

// Turns the image back into an icon handle for WM_SETICON; the caller destroys it.
HICON make_icon(const IconImage& image);

}  // namespace quorvel::platform
