#pragma once

#include <windows.h>

#include "second_launch.hpp"

namespace quorvel::platform {

// The forwarded-launch steps on the program's one Win32 window (null until it exists).
class Win32WindowControl final : public WindowControl {
 public:
  explicit Win32WindowControl(HWND* main) : main_(main) {}
  bool has_window(std::string_view label) override;
  void unminimise() override;
  void show() override;
  void focus() override;

 private:
  HWND* main_;
};

}  // namespace quorvel::platform
