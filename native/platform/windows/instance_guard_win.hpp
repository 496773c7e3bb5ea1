#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>

#include "launch_record.hpp"

namespace quorvel::platform {

// Names of the single-instance objects, each the application identifier plus a suffix.
struct InstanceNames {
  std::wstring mutex;         // "-sim"
  std::wstring window_class;  // "-sic"
  std::wstring window_title;  // "-siw"
  static InstanceNames for_identifier(std::string_view identifier);
};

inline constexpr int kFindWindowLooks = 40;
inline constexpr DWORD kFindWindowPauseMs = 25;
inline constexpr UINT kForwardTimeoutMs = 10'000;

using LaunchHandler = std::function<void(const LaunchRecord&)>;

// The first instance's hold on the named mutex and, once listening, its hidden message window.
// Copy-data messages are dispatched by the thread's message loop, so the handler runs there.
class InstanceGuard {
 public:
  ~InstanceGuard();
  InstanceGuard(const InstanceGuard&) = delete;
  InstanceGuard& operator=(const InstanceGuard&) = delete;

  // Creates the mutex. `already_running` tells whether another process held it first.
  static std::unique_ptr<InstanceGuard> claim(const InstanceNames& names, bool& already_running);
  // Creates the hidden window that receives forwarded launches. False when it cannot be made.
  bool listen(LaunchHandler handler);
  HWND window() const { return window_; }

 private:
  explicit InstanceGuard(InstanceNames names, HANDLE mutex) : names_(std::move(names)), mutex_(mutex) {}
  static LRESULT CALLBACK window_proc(HWND, UINT, WPARAM, LPARAM);

  InstanceNames names_;
  HANDLE mutex_ = nullptr;
  HWND window_ = nullptr;
  ATOM class_atom_ = 0;
  LaunchHandler handler_;
};

// This process's working directory and command line, as a second launch forwards them.
LaunchRecord current_launch_record();

// Second instance: looks for the first instance's window and forwards `record` to it.
// Returns false when no window turned up within the 40 looks (nothing was sent).
bool forward_launch(const InstanceNames& names, const LaunchRecord& record);

// The whole guard as start-up runs it: in a second instance this forwards the launch and ends
// the process with status 0; in the first it returns the guard, already listening. Null with
// `error` set when the mutex or the window cannot be made.
std::unique_ptr<InstanceGuard> init_single_instance(std::string_view identifier, LaunchHandler handler,
                                                    std::string& error);

}  // namespace quorvel::platform
