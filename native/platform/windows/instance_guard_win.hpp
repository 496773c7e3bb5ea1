#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>

#include "launch_record.hpp"
#include "single_instance.hpp"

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

// The first instance's hold on the named mutex and, once listening, its hidden message window.
// Copy-data messages are dispatched by the thread's message loop, so the handler runs there.
class InstanceGuard final : public SingleInstance {
  struct Claimed {};  // only claim() makes a guard

 public:
  InstanceGuard(Claimed, InstanceNames names, HANDLE mutex) : names_(std::move(names)), mutex_(mutex) {}
  ~InstanceGuard() override;
  InstanceGuard(const InstanceGuard&) = delete;
  InstanceGuard& operator=(const InstanceGuard&) = delete;

  // Creates the mutex. `already_running` tells whether another process held it first.
  static std::unique_ptr<InstanceGuard> claim(const InstanceNames& names, bool& already_running);
  // Creates the hidden window that receives forwarded launches; the system's text when it cannot
  // be made.
  std::string listen(LaunchHandler handler) override;

 private:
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

}  // namespace quorvel::platform
