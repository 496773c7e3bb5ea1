#pragma once

#include <string_view>

#include "launch_record.hpp"

namespace quorvel {

// The few window operations a forwarded launch needs; each backend implements them.
class WindowControl {
 public:
  virtual ~WindowControl() = default;
  virtual bool has_window(std::string_view label) = 0;
  virtual void unminimise() = 0;
  virtual void show() = 0;
  virtual void focus() = 0;
};

// Brings the profile's window back to the user. The forwarded record is ignored; each step's failure is
// ignored and the next step still runs.
void second_launch_handler(WindowControl& window, const LaunchRecord& record);

}  // namespace quorvel
