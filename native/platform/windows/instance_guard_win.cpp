#include "instance_guard_win.hpp"

#include <aclapi.h>
#include <sddl.h>
#include <shellapi.h>

#include <vector>

#include "win_text.hpp"

namespace quorvel::platform {

namespace {

struct LocalFreer {
  void operator()(void* p) const { LocalFree(p); }
};

// The SID in `sid_text` owns the object behind `handle` (READ_CONTROL needed).
bool owned_by(HANDLE handle, const std::wstring& sid_text) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (GetSecurityInfo(handle, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr, &sd) !=
      ERROR_SUCCESS)
    return false;
  std::unique_ptr<void, LocalFreer> hold_sd(sd);
  PSID user = nullptr;
  if (!ConvertStringSidToSidW(sid_text.c_str(), &user)) return false;
  std::unique_ptr<void, LocalFreer> hold_user(user);
  return owner != nullptr && EqualSid(owner, user);
}

}  // namespace

std::wstring current_user_sid() {
  HANDLE raw = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw)) return {};
  const KernelHandle token(raw);
  DWORD size = 0;
  GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
  if (size == 0) return {};
  std::vector<unsigned char> buffer(size);
  if (!GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size)) return {};
  wchar_t* text = nullptr;
  if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text)) return {};
  std::wstring sid(text);
  LocalFree(text);
  return sid;
}

InstanceNames InstanceNames::for_identifier(std::string_view identifier) {
  return for_identifier(identifier, current_user_sid());
}

InstanceNames InstanceNames::for_identifier(std::string_view identifier, std::wstring user_sid) {
  if (user_sid.empty()) return {};
  std::wstring id = to_wide(identifier);
  return {L"Local\\" + id + L"-sim-" + user_sid, id + L"-sic", id + L"-siw", std::move(user_sid)};
}

InstanceGuard::Claim InstanceGuard::claim(const InstanceNames& names) {
  using Outcome = Claim::Outcome;
  if (names.user_sid.empty()) return {Outcome::failed, nullptr, "cannot read the user's identity", {}};
  // Owned by the user and open to nobody else: another user cannot take it over or hold it open.
  const std::wstring sddl = L"O:" + names.user_sid + L"D:P(A;;GA;;;" + names.user_sid + L")";
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &sd, nullptr))
    return {Outcome::failed, nullptr, system_message(GetLastError()), {}};
  std::unique_ptr<void, LocalFreer> hold_sd(sd);
  SECURITY_ATTRIBUTES attributes{sizeof attributes, sd, FALSE};

  HANDLE mutex = CreateMutexW(&attributes, TRUE, names.mutex.c_str());
  const DWORD code = GetLastError();
  if (mutex != nullptr && code != ERROR_ALREADY_EXISTS)
    return {Outcome::first, std::make_unique<InstanceGuard>(Claimed{}, names, OwnedMutex(mutex)), {}, {}};
  KernelHandle existing(mutex);
  if (!existing && code == ERROR_ACCESS_DENIED) {
    // Made by a process we may not write to, such as our own user's instance run as administrator:
    // reading its owner is still allowed.
    existing.reset(OpenMutexW(READ_CONTROL | SYNCHRONIZE, FALSE, names.mutex.c_str()));
    if (!existing)
      return {Outcome::untrusted, nullptr, "the single-instance lock is held by another user's program", {}};
  }
  if (!existing) return {Outcome::failed, nullptr, system_message(code), {}};
  if (!owned_by(existing.get(), names.user_sid))
    return {Outcome::untrusted, nullptr, "the single-instance lock is held by another user's program", {}};
  return {Outcome::running, nullptr, {}, std::move(existing)};
}

std::unique_ptr<InstanceGuard> InstanceGuard::take_over(const InstanceNames& names, KernelHandle held, DWORD wait_ms) {
  // An instance that ends without releasing leaves the mutex abandoned, which hands it over too.
  const DWORD waited = held ? WaitForSingleObject(held.get(), wait_ms) : WAIT_FAILED;
  if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) return nullptr;
  return std::make_unique<InstanceGuard>(Claimed{}, names, OwnedMutex(held.release()));
}

void release_owned_mutex(HANDLE mutex) {
  ReleaseMutex(mutex);
  CloseHandle(mutex);
}

std::string InstanceGuard::listen(LaunchHandler handler) {
  handler_ = std::move(handler);
  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = &InstanceGuard::window_proc;
  wc.hInstance = instance;
  wc.lpszClassName = names_.window_class.c_str();
  window_class_ = WindowClass(RegisterClassExW(&wc));
  if (window_class_)
    window_ = WindowHandle(CreateWindowExW(WS_EX_NOACTIVATE | WS_EX_LAYERED | WS_EX_TOOLWINDOW | WS_EX_TRANSPARENT,
                                           names_.window_class.c_str(), names_.window_title.c_str(),
                                           WS_POPUP | WS_VISIBLE, 0, 0, 0, 0, nullptr, nullptr, instance, this));
  if (!window_) return "single-instance window: " + system_message(GetLastError());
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
      if (auto record = decode_launch_record(tag, payload)) return self->handler_(*record) ? TRUE : FALSE;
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

Forwarded forward_launch(const InstanceNames& names, const LaunchRecord& record) {
  HWND target = nullptr;
  for (int look = 0; look < kFindWindowLooks; ++look) {
    target = FindWindowW(names.window_class.c_str(), names.window_title.c_str());
    if (target) break;
    Sleep(kFindWindowPauseMs);
  }
  if (!target) return Forwarded::nobody;

  DWORD owner = 0;
  GetWindowThreadProcessId(target, &owner);
  if (owner) AllowSetForegroundWindow(owner);

  std::string payload = encode_launch_record(record);
  COPYDATASTRUCT data{};
  data.dwData = kLaunchRecordTag;
  data.cbData = static_cast<DWORD>(payload.size());
  data.lpData = payload.data();
  DWORD_PTR result = 0;
  if (SendMessageTimeoutW(target, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_NORMAL, kForwardTimeoutMs,
                          &result))
    return result == FALSE ? Forwarded::ending : Forwarded::taken;
  // No answer: a window that is gone belonged to an instance that ended; one that is still there is
  // busy and gets the launch as before.
  return IsWindow(target) ? Forwarded::taken : Forwarded::ending;
}

}  // namespace quorvel::platform

namespace quorvel {

InstanceClaim claim_single_instance(std::string_view identifier, const LaunchRecord& launch) {
  using namespace platform;
  using Outcome = InstanceGuard::Claim::Outcome;
  const InstanceNames names = InstanceNames::for_identifier(identifier);
  InstanceGuard::Claim mutex = InstanceGuard::claim(names);
  InstanceClaim claim;
  switch (mutex.outcome) {
    case Outcome::first:
      claim.first = std::move(mutex.guard);
      break;
    case Outcome::running:
      // A holder that never shows its window is no instance of ours: better said than a start
      // that silently does nothing, every time.
      switch (forward_launch(names, launch)) {
        case Forwarded::taken:
          claim.second = true;
          break;
        case Forwarded::ending:
          // The running instance is on its way out: this launch becomes the instance once it has gone.
          claim.first = InstanceGuard::take_over(names, std::move(mutex.held), kEndingWaitMs);
          if (!claim.first) claim.error = "the running instance is closing and did not end";
          break;
        case Forwarded::nobody:
          claim.error = "the single-instance lock is held, but no running instance answers";
          break;
      }
      break;
    case Outcome::untrusted:
      claim.error = mutex.why;
      break;
    case Outcome::failed:
      claim.error = "single-instance mutex: " + mutex.why;
      break;
  }
  return claim;
}

}  // namespace quorvel
