#include "opener_win.hpp"

#include <objbase.h>

#include "bridge/external_address.hpp"

#include "win_text.hpp"

namespace quorvel::platform {

namespace {

// The system error behind a failed launch: the thread's last error, or else the shell's own
// SE_ERR_ code from hInstApp, which is not always mirrored in the last error.
DWORD launch_error(DWORD last_error, HINSTANCE inst_app) {
  if (last_error != ERROR_SUCCESS) return last_error;
  switch (static_cast<int>(reinterpret_cast<INT_PTR>(inst_app))) {
    case SE_ERR_FNF:
    case SE_ERR_PNF:
    case SE_ERR_ACCESSDENIED:
    case SE_ERR_OOM:
      return static_cast<DWORD>(reinterpret_cast<INT_PTR>(inst_app));  // the same numbers as the system's
    case SE_ERR_SHARE:
      return ERROR_SHARING_VIOLATION;
    case SE_ERR_DDETIMEOUT:
    case SE_ERR_DDEFAIL:
    case SE_ERR_DDEBUSY:
      return ERROR_DDE_FAIL;
    case SE_ERR_DLLNOTFOUND:
      return ERROR_DLL_NOT_FOUND;
    default:
      return ERROR_NO_ASSOCIATION;
  }
}

}  // namespace

Result<void> shell_open_url(std::string_view url, ShellExecuteFn execute) {
  // The shell wants an apartment-threaded caller; in any other it moves the launch to a thread of
  // its own and its outcome would be lost.
  HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  std::wstring file = to_wide(url);
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  // No message loop on this thread: without NOASYNC a DDE launch would be left to a pump that
  // never runs, and the call would return success for a launch that then fails.
  info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
  info.lpVerb = nullptr;  // the default verb
  info.lpFile = file.c_str();
  info.nShow = SW_SHOWNORMAL;
  Result<void> outcome;
  SetLastError(ERROR_SUCCESS);
  if (!execute(&info)) outcome = Error{system_message(launch_error(GetLastError(), info.hInstApp))};
  if (SUCCEEDED(com)) CoUninitialize();
  return outcome;
}

Result<void> ShellOpener::open(const std::string& url) {
  const Result<std::string> address = bridge::external_address_for_opening(url);
  if (!address) return address.error();
  return shell_open_url(address.value(), execute_);
}

}  // namespace quorvel::platform
