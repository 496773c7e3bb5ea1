/*
 * Asks whether the profile's window exists and, if so, restores, shows and focuses it.
 */
#include "second_launch.hpp"

#include "app_profile.hpp"

namespace quorvel {

namespace {

template <typename F>
void ignore_failure(F&& step) {
  try {
    step();
  } catch (...) {
  }
}

}  // namespace

void second_launch_handler(WindowControl& window, const LaunchRecord&) {
  // Stays false when the lookup itself throws, so the handler then returns early.
  bool found = false;
  ignore_failure([&] { found = window.has_window(app_profile().window.label); });
  if (!found) return;
  ignore_failure([&] { window.unminimise(); });
  ignore_failure([&] { window.show(); });
  ignore_failure([&] { window.focus(); });
}

}  // namespace quorvel
