#include "shell_opener_win.hpp"

#include <windows.h>
#include <objbase.h>
#include <shellapi.h>

#include "win_text.hpp"

namespace quorvel::platform {

std::string shell_open_url(std::string_view url) {
  // Bridge commands may run on a worker thread; some handlers need COM on the calling thread.
  HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  std::wstring file = to_wide(url);
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_FLAG_NO_UI;
  info.lpVerb = nullptr;  // the default verb
  info.lpFile = file.c_str();
  info.nShow = SW_SHOWNORMAL;
  std::string error;
  if (!ShellExecuteExW(&info)) error = system_message(GetLastError());
  if (SUCCEEDED(com)) CoUninitialize();
  return error;
}

}  // namespace quorvel::platform
