#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bridge/result.hpp"
#include "win_handles.hpp"

namespace quorvel::platform {

inline constexpr int kAppIconGroup = 32512;

struct IconImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;  // top-down rows
};

// The window icon at the system's large-icon size, read from an icon group of `module`.
Result<IconImage> load_window_icon(HMODULE module, int group = kAppIconGroup);

// Turns the image back into an icon for WM_SETICON; null when that fails.
IconHandle make_icon(const IconImage& image);

}  // namespace quorvel::platform
