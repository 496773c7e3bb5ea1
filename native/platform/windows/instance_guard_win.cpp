#include "instance_guard_win.hpp"

#include <shellapi.h>

#include "win_text.hpp"

namespace quorvel::platform {

InstanceNames InstanceNames::for_identifier(std::string_view identifier) {
  std::wstring id = to_wide(identifier);
  return {id + L"-sim", id + L"-sic", id + L"-siw"};
}

std::unique_ptr<InstanceGuard> InstanceGuard::claim(const InstanceNames& names, bool& already_running) {
  HANDLE mutex = CreateMutexW(nullptr, TRUE, names.mutex.c_str());
  already_running = mutex != nullptr && GetLastError() == ERROR_ALREADY_EXISTS;
  if (mutex == nullptr) {
    // Another user's or a higher-integrity instance may own it; treat it as running.
    already_running = GetLastError() == ERROR_ACCESS_DENIED;
    return nullptr;
  }
  if (already_running) {
    CloseHandle(mutex);
    return nullptr;
  }
  return std::make_unique<InstanceGuard>(Claimed{}, names, mutex);
}

InstanceGuard::~InstanceGuard() {
  if (window_) DestroyWindow(window_);
  if (class_atom_) UnregisterClassW(names_.window_class.c_str(), GetModuleHandleW(nullptr));
  if (mutex_) {
    ReleaseMutex(mutex_);
    CloseHandle(mutex_);
  }
}

std::string InstanceGuard::listen(LaunchHandler handler) {
  handler_ = std::move(handler);
  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = &InstanceGuard::window_proc;
  wc.hInstance = instance;
  wc.lpszClassName = names_.window_class.c_str();
  class_atom_ = RegisterClassExW(&wc);
  if (class_atom_)
    window_ = CreateWindowExW(WS_EX_NOACTIVATE | WS_EX_LAYERED | WS_EX_TOOLWINDOW | WS_EX_TRANSPARENT,
                              names_.window_class.c_str(), names_.window_title.c_str(), WS_POPUP | WS_VISIBLE, 0, 0, 0,
                              0, nullptr, nullptr, instance, this);
  if (window_ == nullptr) return "single-instance window: " + system_message(GetLastError());
  return {};
}

LRESULT CALLBACK InstanceGuard::window_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  } else if (msg == WM_COPYDATA) {
    auto* self = reinterpret_cast<InstanceGuard*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
    // Any process of the desktop can send this message, with anything in it.
    if (data == nullptr) return FALSE;
    const auto tag = static_cast<std::uint32_t>(data->dwData);
    if (tag != kLaunchRecordTag && tag != kLegacyLaunchRecordTag) return DefWindowProcW(hwnd, msg, wparam, lparam);
    // A malformed or oversized record is dropped: it is still "handled", nothing else happens.
    if (self && self->handler_ && (data->lpData != nullptr || data->cbData == 0)) {
      std::string_view payload(static_cast<const char*>(data->lpData), data->cbData);
      if (auto record = decode_launch_record(tag, payload)) self->handler_(*record);
    }
    return TRUE;
  }
  return DefWindowProcW(hwnd, msg, wparam, lparam);
}

LaunchRecord current_launch_record() {
  LaunchRecord record;
  DWORD n = GetCurrentDirectoryW(0, nullptr);
  std::wstring cwd(n, L'\0');
  n = GetCurrentDirectoryW(n, cwd.data());
  cwd.resize(n);
  record.working_directory = to_utf8(cwd);
  int argc = 0;
  if (LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc)) {
    for (int i = 0; i < argc; ++i) record.arguments.push_back(to_utf8(argv[i]));
    LocalFree(argv);
  }
  return record;
}

bool forward_launch(const InstanceNames& names, const LaunchRecord& record) {
  HWND target = nullptr;
  for (int look = 0; look < kFindWindowLooks; ++look) {
    target = FindWindowW(names.window_class.c_str(), names.window_title.c_str());
    if (target) break;
    Sleep(kFindWindowPauseMs);
  }
  if (!target) return false;

  DWORD owner = 0;
  GetWindowThreadProcessId(target, &owner);
  if (owner) AllowSetForegroundWindow(owner);

  std::string payload = encode_launch_record(record);
  COPYDATASTRUCT data{};
  data.dwData = kLaunchRecordTag;
  data.cbData = static_cast<DWORD>(payload.size());
  data.lpData = payload.data();
  DWORD_PTR result = 0;
  SendMessageTimeoutW(target, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_NORMAL, kForwardTimeoutMs, &result);
  return true;
}

}  // namespace quorvel::platform

namespace quorvel {

InstanceClaim claim_single_instance(std::string_view identifier, const LaunchRecord& launch) {
  using namespace platform;
  const InstanceNames names = InstanceNames::for_identifier(identifier);
  InstanceClaim claim;
  bool already_running = false;
  claim.first = InstanceGuard::claim(names, already_running);
  if (already_running) {
    forward_launch(names, launch);
    claim.second = true;
  } else if (!claim.first) {
    claim.error = "single-instance mutex: " + system_message(GetLastError());
  }
  return claim;
}

}  // namespace quorvel
