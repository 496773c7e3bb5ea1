// The real quorvel.exe under wine, where no WebView2 runtime exists: the window is up while the
// program tells the user that the runtime is missing, and exits 101 once that is dismissed.
// Usage (from ctest): quorvel_exe_test [--gtest_filter=...]; QUORVEL_EXPECT_DPI selects the
// scaling the prefix was set to (96 when unset).
#include <windows.h>
#include <gtest/gtest.h>
#include <sddl.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "child_process.hpp"
#include "instance_guard_win.hpp"
#include "win_text.hpp"
#include "window_dpi_win.hpp"

using namespace quorvel::platform;
using namespace quorvel::test;

namespace {

// The program from its own folder, with `args` after its path.
bool launch(Child& p, const std::vector<std::wstring>& args = {}) {
  std::vector<std::wstring> line{exe_dir() + L"\\quorvel.exe"};
  line.insert(line.end(), args.begin(), args.end());
  return spawn(p, line, exe_dir());
}

DWORD window_process(HWND w) {
  DWORD pid = 0;
  GetWindowThreadProcessId(w, &pid);
  return pid;
}

struct Found {
  HWND main = nullptr;
  HWND box = nullptr;
};

// The main window of process `pid`, and the message box it owns.
Found find_windows(DWORD pid) {
  Found f;
  for (int i = 0; i < 2400 && !f.box; ++i) {
    f.main = nullptr;
    for (HWND w = FindWindowExW(nullptr, nullptr, L"quorvel-main", nullptr); w;
         w = FindWindowExW(nullptr, w, L"quorvel-main", nullptr))
      if (window_process(w) == pid) f.main = w;
    if (f.main) {
      for (HWND w = FindWindowExW(nullptr, nullptr, L"#32770", nullptr); w;
           w = FindWindowExW(nullptr, w, L"#32770", nullptr))
        // Found once it is up: shown, with its text filled in.
        if (GetWindow(w, GW_OWNER) == f.main && IsWindowVisible(w) && GetWindowTextLengthW(w) > 0) f.box = w;
    }
    if (!f.box) Sleep(25);
  }
  return f;
}

std::wstring text_of(HWND w) {
  wchar_t buf[2048];
  int n = GetWindowTextW(w, buf, 2048);
  return std::wstring(buf, n > 0 ? n : 0);
}

// The message text: the longest static text of the box.
std::wstring box_message(HWND box) {
  std::wstring best;
  for (HWND c = FindWindowExW(box, nullptr, L"Static", nullptr); c; c = FindWindowExW(box, c, L"Static", nullptr)) {
    std::wstring t = text_of(c);
    if (t.size() > best.size()) best = t;
  }
  return best;
}

UINT expected_dpi() {
  wchar_t buf[16];
  DWORD n = GetEnvironmentVariableW(L"QUORVEL_EXPECT_DPI", buf, 16);
  return n ? static_cast<UINT>(std::wcstoul(buf, nullptr, 10)) : 96;
}

TEST(QuorvelExe, WithoutTheRuntimeShowsItsWindowAndTheCauseThenExits101) {
  Child first;
  ASSERT_TRUE(launch(first)) << system_message(GetLastError());
  Found f = find_windows(GetProcessId(first.process));
  ASSERT_NE(f.main, nullptr) << "main window not found";
  ASSERT_NE(f.box, nullptr) << "message box not found";

  // Client area: 390 x 690 logical pixels at the prefix's scaling, shortened (width kept) when the
  // frame would not fit the work area. Wine's screen is 1024 x 768: at 144 DPI it does not.
  const UINT dpi = expected_dpi();
  RECT client{}, frame{}, work{};
  GetClientRect(f.main, &client);
  GetWindowRect(f.main, &frame);
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  const LONG work_height = work.bottom - work.top;
  const SIZE full = frame_size(GetWindowLongW(f.main, GWL_STYLE), 390, 690, dpi);
  const LONG cut = std::max(0L, full.cy - work_height);
  if (dpi == 144) {
    EXPECT_GT(cut, 0) << "the case of a window taller than the screen is not exercised";
  }
  EXPECT_EQ(client.right - client.left, MulDiv(390, dpi, 96));
  EXPECT_EQ(client.bottom - client.top, MulDiv(690, dpi, 96) - cut);

  // Centred on the work area and wholly within it.
  EXPECT_NEAR(frame.left - work.left, work.right - frame.right, 1);
  EXPECT_NEAR(frame.top - work.top, work.bottom - frame.bottom, 1);
  EXPECT_GE(frame.top, work.top);
  EXPECT_LE(frame.bottom, work.bottom);

  // Fixed size: no sizing border and no maximise box; minimise and close stay.
  LONG style = GetWindowLongW(f.main, GWL_STYLE);
  EXPECT_FALSE(style & WS_THICKFRAME);
  EXPECT_FALSE(style & WS_MAXIMIZEBOX);
  EXPECT_TRUE(style & WS_MINIMIZEBOX);
  EXPECT_TRUE(style & WS_SYSMENU);
  EXPECT_EQ(style & WS_CAPTION, WS_CAPTION);
  EXPECT_EQ(text_of(f.main), L"翎骁加速器");

  // The icon itself (group 32512) is checked in windows_platform_test: under wine, WM_GETICON
  // sent from another process gets no answer, so it cannot be read from here.

  // The message box, owned by the main window and titled with the product name.
  EXPECT_EQ(text_of(f.box), L"翎骁加速器");
  const std::string message = to_utf8(box_message(f.box));
  EXPECT_EQ(message.rfind("Failed to setup app: the WebView2 runtime is missing or broken.\n", 0), 0u) << message;
  EXPECT_GT(message.size(), std::string("Failed to setup app: the WebView2 runtime is missing or broken.\n").size())
      << "no system text: " << message;

  // A second launch hands over and exits 0; the first restores its minimised window.
  ShowWindow(f.main, SW_MINIMIZE);
  for (int i = 0; i < 400 && !IsIconic(f.main); ++i) Sleep(5);
  ASSERT_TRUE(IsIconic(f.main));
  Child second;
  ASSERT_TRUE(launch(second, {L"second", L"两 个"}));
  EXPECT_EQ(second.wait(), std::optional<DWORD>(0));
  for (int i = 0; i < 2000 && IsIconic(f.main); ++i) Sleep(5);
  EXPECT_FALSE(IsIconic(f.main)) << "the first instance did not take the forwarded launch";

  // Dismissing the message ends the program with the fatal status.
  PostMessageW(f.box, WM_COMMAND, IDOK, 0);
  EXPECT_EQ(first.wait(), std::optional<DWORD>(101));
}

TEST(QuorvelExe, ASquattedSingleInstanceLockIsToldToTheUser) {
  // Another owner's mutex under the program's own name: the start must neither hand over to
  // nothing nor stay silent about it.
  const InstanceNames names = InstanceNames::for_identifier("com.quorvelx.app");
  ASSERT_FALSE(names.mutex.empty());
  PSECURITY_DESCRIPTOR sd = nullptr;
  ASSERT_TRUE(
      ConvertStringSecurityDescriptorToSecurityDescriptorW(L"O:BAD:(A;;GA;;;WD)", SDDL_REVISION_1, &sd, nullptr));
  SECURITY_ATTRIBUTES sa{sizeof sa, sd, FALSE};
  HANDLE squatter = CreateMutexW(&sa, TRUE, names.mutex.c_str());
  LocalFree(sd);
  ASSERT_NE(squatter, nullptr) << system_message(GetLastError());
  ASSERT_NE(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS)) << "an instance is still running";

  Child app;
  ASSERT_TRUE(launch(app)) << system_message(GetLastError());
  const DWORD pid = GetProcessId(app.process);
  HWND box = nullptr;
  for (int i = 0; i < 2400 && !box; ++i) {
    for (HWND w = FindWindowExW(nullptr, nullptr, L"#32770", nullptr); w;
         w = FindWindowExW(nullptr, w, L"#32770", nullptr))
      if (window_process(w) == pid && IsWindowVisible(w) && GetWindowTextLengthW(w) > 0) box = w;
    if (!box) Sleep(25);
  }
  ASSERT_NE(box, nullptr) << "no message for the user";
  EXPECT_EQ(text_of(box), L"翎骁加速器");
  EXPECT_EQ(to_utf8(box_message(box)),
            "error while building the application: the single-instance lock is held by another user's program");
  EXPECT_EQ(FindWindowExW(nullptr, nullptr, L"quorvel-main", nullptr), nullptr) << "no window behind the message";
  PostMessageW(box, WM_COMMAND, IDOK, 0);
  EXPECT_EQ(app.wait(), std::optional<DWORD>(101));
  CloseHandle(squatter);
}

}  // namespace

// The prefix's display scaling, as a user sets it; read by every process that starts later.
void set_log_pixels(std::optional<DWORD> dpi) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, L"Control Panel\\Desktop", 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                      nullptr) != ERROR_SUCCESS)
    return;
  if (dpi)
    RegSetValueExW(key, L"LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&*dpi), sizeof(DWORD));
  else
    RegDeleteValueW(key, L"LogPixels");
  RegCloseKey(key);
}

int main(int argc, char** argv) {
  // Read the other process's windows in physical pixels.
  enable_per_monitor_dpi_awareness();
  testing::InitGoogleTest(&argc, argv);
  const UINT dpi = expected_dpi();
  if (dpi != 96) set_log_pixels(dpi);
  int status = RUN_ALL_TESTS();
  if (dpi != 96) set_log_pixels(std::nullopt);
  return status;
}
