/*
 * Checks, restores, shows and focuses the main window, reading its handle through a shared pointer
 * on each call, so a window created after this object is still found.
 */
#include "window_control_win.hpp"

#include "app_profile.hpp"

namespace quorvel::platform {

bool Win32WindowControl::has_window(std::string_view label) {
  return label == app_profile().window.label && *main_ != nullptr && IsWindow(*main_);
}

void Win32WindowControl::unminimise() {
  if (IsIconic(*main_)) ShowWindow(*main_, SW_RESTORE);
}

void Win32WindowControl::show() { ShowWindow(*main_, SW_SHOW); }

void Win32WindowControl::focus() {
  SetForegroundWindow(*main_);
  SetFocus(*main_);
}

}  // namespace quorvel::platform
