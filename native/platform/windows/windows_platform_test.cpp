// The Win32 backend against the real system calls (under wine here): two processes for the
// single-instance hand-off, the credential vault, the shell opener, resources and start-up.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app_profile.hpp"
#include "bridge/dispatcher.hpp"
#include "bridge_win.hpp"
#include "child_process.hpp"
#include "close_gate.hpp"
#include "credential_store_win.hpp"
#include "expected_icon.h"
#include "instance_guard_win.hpp"
#include "start.hpp"
#include "win_text.hpp"
#include "window_icon_win.hpp"

using namespace quorvel;
using namespace quorvel::platform;
using quorvel::test::Child;
using quorvel::test::exe_dir;

namespace {

std::wstring probe_path() { return exe_dir() + L"\\quorvel_win_probe.exe"; }

// The probe as the tests start it; a child that cannot be started fails the test at once.
void start(Child& child, const std::vector<std::wstring>& args, const std::wstring& cwd = {}, HANDLE output = nullptr) {
  ASSERT_TRUE(test::spawn(child, args, cwd, output)) << system_message(GetLastError());
}

std::optional<std::string> read_file(const std::wstring& path) {
  HANDLE f =
      CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return std::nullopt;
  std::string out;
  char buf[4096];
  DWORD n = 0;
  while (ReadFile(f, buf, sizeof buf, &n, nullptr) && n > 0) out.append(buf, n);
  CloseHandle(f);
  return out;
}

std::wstring temp_dir(const std::wstring& name) {
  wchar_t base[MAX_PATH];
  GetTempPathW(MAX_PATH, base);
  std::wstring dir = std::wstring(base) + L"qv-" + std::to_wstring(GetCurrentProcessId()) + L"-" + name;
  CreateDirectoryW(dir.c_str(), nullptr);
  return dir;
}

// Each test has its own identifier, so a straggler of one test never answers another.
std::string test_identifier() {
  const auto* info = testing::UnitTest::GetInstance()->current_test_info();
  return std::string("com.quorvelx.app.test-") + info->name() + "-" + std::to_string(GetCurrentProcessId());
}

HWND wait_for_window(const InstanceNames& names) {
  for (int i = 0; i < 1200; ++i) {
    if (HWND w = FindWindowW(names.window_class.c_str(), names.window_title.c_str())) return w;
    Sleep(25);
  }
  return nullptr;
}

bool wait_for_mutex(const InstanceNames& names) {
  for (int i = 0; i < 2400; ++i) {
    if (HANDLE m = OpenMutexW(SYNCHRONIZE, FALSE, names.mutex.c_str())) {
      CloseHandle(m);
      return true;
    }
    Sleep(25);
  }
  return false;
}

// The probe as an instance of `id` that records the first launch forwarded to it in `out`; it
// makes its hidden window `delay_ms` after taking the mutex.
void start_instance(Child& child, const std::string& id, const std::wstring& out, const wchar_t* delay_ms = L"0") {
  start(child, {probe_path(), L"instance", to_wide(id), out, delay_ms});
}

std::optional<LaunchRecord> recorded_launch(const std::wstring& path) {
  auto bytes = read_file(path);
  if (!bytes) return std::nullopt;
  return decode_launch_record(kLaunchRecordTag, *bytes);
}

}  // namespace

TEST(InstanceGuard, NamesAreTheIdentifierWithTheThreeSuffixes) {
  auto names = InstanceNames::for_identifier("com.quorvelx.app");
  EXPECT_EQ(names.mutex, L"com.quorvelx.app-sim");
  EXPECT_EQ(names.window_class, L"com.quorvelx.app-sic");
  EXPECT_EQ(names.window_title, L"com.quorvelx.app-siw");
}

TEST(InstanceGuard, SecondLaunchForwardsWorkingDirectoryAndArgumentsExactly) {
  std::string id = test_identifier();
  auto names = InstanceNames::for_identifier(id);
  std::wstring dir = temp_dir(L"工作 目录");
  std::wstring out = dir + L"\\first.rec";

  Child first;
  start_instance(first, id, out);
  HWND hidden = wait_for_window(names);
  ASSERT_NE(hidden, nullptr);
  // The hidden tool window as the guard describes it.
  LONG ex = GetWindowLongW(hidden, GWL_EXSTYLE);
  LONG style = GetWindowLongW(hidden, GWL_STYLE);
  for (LONG flag : {LONG{WS_EX_NOACTIVATE}, LONG{WS_EX_LAYERED}, LONG{WS_EX_TOOLWINDOW}, LONG{WS_EX_TRANSPARENT}})
    EXPECT_EQ(ex & flag, flag) << std::hex << flag;
  EXPECT_EQ(style & (WS_POPUP | WS_VISIBLE), WS_POPUP | WS_VISIBLE);
  RECT rect{};
  GetWindowRect(hidden, &rect);
  EXPECT_EQ(rect.right - rect.left, 0);

  std::vector<std::wstring> args = {probe_path(),  L"instance",   to_wide(id),  dir + L"\\second.rec", L"0",      L"",
                                    L"with space", L"翎骁加速器", L"tab\there", L"quote\"d",           L"trail\\"};
  Child second;
  start(second, args, dir);
  EXPECT_EQ(second.wait(), std::optional<DWORD>(0));
  EXPECT_EQ(first.wait(), std::optional<DWORD>(0));

  auto record = recorded_launch(out);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->working_directory, to_utf8(dir));
  std::vector<std::string> expected;
  for (const auto& a : args) expected.push_back(to_utf8(a));
  EXPECT_EQ(record->arguments, expected);
  EXPECT_FALSE(read_file(dir + L"\\second.rec")) << "the second launch must not become an instance";
}

TEST(InstanceGuard, LateHiddenWindowIsFoundWithinTheLooks) {
  std::string id = test_identifier();
  auto names = InstanceNames::for_identifier(id);
  std::wstring dir = temp_dir(L"late");
  std::wstring out = dir + L"\\first.rec";

  // The first instance holds the mutex for 400 ms before its window exists; the second's
  // 40 looks span about a second.
  Child first;
  start_instance(first, id, out, L"400");
  ASSERT_TRUE(wait_for_mutex(names));
  ASSERT_EQ(FindWindowW(names.window_class.c_str(), names.window_title.c_str()), nullptr)
      << "window already there: the test would not exercise the retries";
  Child second;
  start(second, {probe_path(), L"instance", to_wide(id), dir + L"\\second.rec", L"0", L"late"}, dir);
  EXPECT_EQ(second.wait(), std::optional<DWORD>(0));
  EXPECT_EQ(first.wait(), std::optional<DWORD>(0));
  auto record = recorded_launch(out);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->arguments.back(), "late");
}

TEST(InstanceGuard, NoWindowMeansExitZeroAndNothingForwarded) {
  std::string id = test_identifier();
  auto names = InstanceNames::for_identifier(id);
  std::wstring dir = temp_dir(L"nowindow");
  // This process takes the mutex and never makes a window.
  HANDLE mutex = CreateMutexW(nullptr, TRUE, names.mutex.c_str());
  ASSERT_NE(mutex, nullptr);
  Child second;
  start_instance(second, id, dir + L"\\second.rec");
  EXPECT_EQ(second.wait(), std::optional<DWORD>(0));
  EXPECT_FALSE(read_file(dir + L"\\second.rec"));
  CloseHandle(mutex);
}

TEST(InstanceGuard, ReceiverHandlesOnlyLaunchTagsAndReadsEveryRecordLossily) {
  struct Case {
    ULONG_PTR tag;
    std::string payload;
    LaunchRecord want;
  };
  const std::vector<Case> cases{
      {kLaunchRecordTag, std::string("C:\\x\0\xff\xfe", 7), {"C:\\x", {"\xEF\xBF\xBD\xEF\xBF\xBD"}}},
      {kLegacyLaunchRecordTag, std::string("C:\\legacy|a|b c\0ignored|x", 25), {"C:\\legacy", {"a", "b c"}}},
  };
  for (const Case& c : cases) {
    std::string id = test_identifier() + "-" + std::to_string(c.tag);
    auto names = InstanceNames::for_identifier(id);
    std::wstring out = temp_dir(L"tags") + L"\\first-" + std::to_wstring(c.tag) + L".rec";
    Child first;
    start_instance(first, id, out);
    HWND hidden = wait_for_window(names);
    ASSERT_NE(hidden, nullptr);

    auto send = [&](ULONG_PTR tag, std::string payload) {
      COPYDATASTRUCT data{tag, static_cast<DWORD>(payload.size()), payload.data()};
      DWORD_PTR result = 0;
      SendMessageTimeoutW(hidden, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_NORMAL, 10'000, &result);
      return result;
    };
    EXPECT_EQ(send(7, std::string("C:\\x\0a", 6)), 0u) << "another tag is not handled";
    EXPECT_FALSE(read_file(out));
    EXPECT_EQ(WaitForSingleObject(first.process, 0), static_cast<DWORD>(WAIT_TIMEOUT));

    EXPECT_EQ(send(c.tag, c.payload), TRUE);
    EXPECT_EQ(first.wait(), std::optional<DWORD>(0));
    auto record = recorded_launch(out);
    ASSERT_TRUE(record) << c.tag;
    EXPECT_EQ(*record, c.want) << c.tag;
  }
}

TEST(CredentialStore, RoundTripAcrossProcessesMissingKeyAndDeleteTwice) {
  std::string id = test_identifier();
  CredentialStore store(id);
  const std::string key = "accel.desktop.refreshToken";
  const std::wstring value = L"rt-翎骁-\"quoted\" value";
  std::wstring out = temp_dir(L"secret") + L"\\read";

  auto missing = store.get(key);
  EXPECT_FALSE(missing.value);
  EXPECT_EQ(missing.error, "");

  // Written by another process, read here; then replaced here and read by another process.
  Child writer;
  start(writer, {probe_path(), L"secret", L"set", to_wide(id), to_wide(key), value});
  ASSERT_EQ(writer.wait(), std::optional<DWORD>(0));
  EXPECT_EQ(store.get(key).value, std::optional<std::string>(to_utf8(value)));

  ASSERT_EQ(store.set(key, "second"), "");
  Child reader;
  start(reader, {probe_path(), L"secret", L"get", to_wide(id), to_wide(key), out});
  ASSERT_EQ(reader.wait(), std::optional<DWORD>(0));
  EXPECT_EQ(read_file(out), std::optional<std::string>("=second"));

  EXPECT_EQ(store.set(key, ""), "");
  EXPECT_EQ(store.get(key).value, std::optional<std::string>(""));

  EXPECT_EQ(store.remove(key), "");
  EXPECT_EQ(store.remove(key), "");
  EXPECT_FALSE(store.get(key).value);

  // Entries of another identifier are separate.
  CredentialStore other(id + ".other");
  ASSERT_EQ(other.set(key, "theirs"), "");
  EXPECT_FALSE(store.get(key).value);
  EXPECT_EQ(other.remove(key), "");
}

TEST(CredentialStore, FailuresCarryTheSystemTextOnOneLine) {
  // What a failing vault call reports (wine's vault accepts what would fail on Windows, so the
  // text itself is checked).
  std::string text = system_message(ERROR_NO_SUCH_LOGON_SESSION);
  EXPECT_NE(text, "");
  EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos);
  EXPECT_EQ(system_message(0x2FFFFFFF), "system error " + std::to_string(0x2FFFFFFF));
}

// The bridge commands as the page reaches them: the portable dispatcher with the Windows store
// and opener, called as window "main" from a document of the Windows app origin.
class WindowsBridge : public testing::Test {
 protected:
  WindowsSecretStore store{test_identifier()};
  WindowsOpener opener;
  quorvel::CloseGate close_gate;
  bridge::Dispatcher dispatcher{app_profile().capability, store, opener, close_gate};
  std::string page = std::string(kAppOrigin) + "/index.html";

  bridge::Reply send(const std::string& command, const nlohmann::json& args, std::string_view url = {}) {
    nlohmann::json message = {{"cmd", command}, {"args", args}};
    return dispatcher.handle_message({"main", url.empty() ? page : url}, message.dump());
  }
};

TEST_F(WindowsBridge, OpenerHandsHttpsToTheSystemAndRefusesOutOfScope) {
  const char* log_unix = std::getenv("QUORVEL_XDG_OPEN_LOG");
  ASSERT_NE(log_unix, nullptr) << "run through ctest: it puts the recording xdg-open first in PATH";
  std::wstring log = L"Z:" + to_wide(log_unix);
  for (auto& c : log)
    if (c == L'/') c = L'\\';
  DeleteFileW(log.c_str());

  // Refused before anything reaches the shell.
  for (const auto& [args, text] : std::vector<std::pair<nlohmann::json, std::string>>{
           {{{"url", "file:///C:/windows/win.ini"}}, "Not allowed to open url file:///C:/windows/win.ini"},
           {{{"url", "javascript:alert(1)"}}, "Not allowed to open url javascript:alert(1)"},
           {{{"url", "https://example.test/"}, {"with", "notepad"}},
            "Not allowed to open url https://example.test/ with notepad"}}) {
    bridge::Reply r = send("plugin:opener|open_url", args);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.text, text);
  }
  bridge::Reply other = send("plugin:opener|open_url", {{"url", "https://example.test/"}}, "http://evil.localhost/");
  EXPECT_EQ(other.text, "Command plugin:opener|open_url not allowed by ACL");
  // In scope, but it would give the handler's command line another argument.
  for (std::string split :
       {"https://example.test/a b", "https://example.test/\" --new-window", "https://example.test/\t"}) {
    bridge::Reply r = send("plugin:opener|open_url", {{"url", split}});
    EXPECT_FALSE(r.ok) << split;
    EXPECT_EQ(r.text.rfind("Not allowed to open url " + split, 0), 0u) << r.text;
  }

  // The system receives the canonical form.
  bridge::Reply r = send("plugin:opener|open_url", {{"url", "https://Example.TEST/member?from=client&x=1&n=翎"}});
  EXPECT_TRUE(r.ok) << r.text;
  EXPECT_EQ(r.text, "null");
  std::optional<std::string> seen;
  for (int i = 0; i < 1200 && !seen; ++i) {
    seen = read_file(log);
    if (!seen || seen->empty() || seen->back() != '\n') seen.reset(), Sleep(25);
  }
  EXPECT_EQ(seen, std::optional<std::string>("https://example.test/member?from=client&x=1&n=%E7%BF%8E\n"))
      << "only the allowed address reaches the system";
}

TEST_F(WindowsBridge, SecretCommandsOnTheCredentialManager) {
  const nlohmann::json key = {{"key", "accel.desktop.refreshToken"}};
  EXPECT_EQ(send("secret_get", key).text, "null");
  nlohmann::json set = key;
  set["value"] = "令牌 \"quoted\"\n";
  EXPECT_EQ(send("secret_set", set).text, "null");
  bridge::Reply got = send("secret_get", key);
  EXPECT_TRUE(got.ok);
  EXPECT_EQ(nlohmann::json::parse(got.text), "令牌 \"quoted\"\n");
  EXPECT_EQ(send("secret_delete", key).text, "null");
  bridge::Reply again = send("secret_delete", key);
  EXPECT_TRUE(again.ok);
  EXPECT_EQ(again.text, "null");
  EXPECT_EQ(send("secret_get", key).text, "null");
  EXPECT_EQ(send("secret_get", key, "http://evil.localhost/").text, "Command secret_get not allowed by ACL");
}

TEST(WindowIcon, LoadsTheLargeIconFromGroup32512WithAlpha) {
  IconLoad load = load_window_icon(GetModuleHandleW(nullptr));
  ASSERT_EQ(load.error, "");
  ASSERT_EQ(load.image.width, 32);
  ASSERT_EQ(load.image.height, 32);
  ASSERT_EQ(kExpectedIconSize, 32);
  const std::vector<std::uint8_t> expected(std::begin(kExpectedIconRgba), std::end(kExpectedIconRgba));
  EXPECT_EQ(load.image.rgba, expected) << "the 32 px PNG of the group, in RGBA order";
  EXPECT_EQ(load.image.rgba[3], 0) << "the corner is transparent";

  HICON icon = make_icon(load.image);
  EXPECT_NE(icon, nullptr);
  if (icon) DestroyIcon(icon);
}

TEST(WindowIcon, AlphaFromTheMaskAndMonochromeRefused) {
  IconLoad noalpha = load_window_icon(GetModuleHandleW(nullptr), 101);
  ASSERT_EQ(noalpha.error, "");
  ASSERT_EQ(noalpha.image.width, 32);
  const auto* left = &noalpha.image.rgba[(16 * 32 + 3) * 4];
  const auto* right = &noalpha.image.rgba[(16 * 32 + 28) * 4];
  EXPECT_EQ(left[3], 0);
  EXPECT_EQ(std::vector<int>(right, right + 4), (std::vector<int>{255, 0, 0, 255}));

  IconLoad mono = load_window_icon(GetModuleHandleW(nullptr), 102);
  EXPECT_EQ(mono.error, "monochrome icons are not supported");
  EXPECT_TRUE(mono.image.rgba.empty());
}

TEST(Resources, VersionRecordAndManifest) {
  wchar_t path[MAX_PATH];
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  DWORD size = GetFileVersionInfoSizeW(path, nullptr);
  ASSERT_GT(size, 0u);
  std::vector<char> info(size);
  ASSERT_TRUE(GetFileVersionInfoW(path, 0, size, info.data()));

  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT len = 0;
  ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &len));
  EXPECT_EQ(fixed->dwFileVersionMS, MAKELONG(1, 0));
  EXPECT_EQ(fixed->dwFileVersionLS, MAKELONG(0, 1));
  EXPECT_EQ(fixed->dwProductVersionMS, MAKELONG(1, 0));
  EXPECT_EQ(fixed->dwProductVersionLS, MAKELONG(0, 1));

  auto text = [&](const wchar_t* name) {
    wchar_t* value = nullptr;
    UINT n = 0;
    std::wstring q = std::wstring(L"\\StringFileInfo\\080404b0\\") + name;
    if (!VerQueryValueW(info.data(), q.c_str(), reinterpret_cast<void**>(&value), &n) || !value)
      return std::string("<none>");
    return to_utf8(value);
  };
  EXPECT_EQ(text(L"ProductName"), "翎骁加速器");
  EXPECT_EQ(text(L"FileDescription"), "翎骁加速器");
  EXPECT_EQ(text(L"CompanyName"), "quorvelx");
  EXPECT_EQ(text(L"FileVersion"), "0.1.1");
  EXPECT_EQ(text(L"ProductVersion"), "0.1.1");

  HRSRC res = FindResourceW(nullptr, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
  ASSERT_NE(res, nullptr);
  std::string manifest(static_cast<const char*>(LockResource(LoadResource(nullptr, res))),
                       SizeofResource(nullptr, res));
  EXPECT_NE(manifest.find("name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\""), std::string::npos);
  size_t first = manifest.find("<dependentAssembly>");
  EXPECT_NE(first, std::string::npos);
  EXPECT_EQ(manifest.find("<dependentAssembly>", first + 1), std::string::npos) << "only one dependency";
}

TEST(StartUp, ContextThreadHasTheLargeStack) {
  bool ran = false;
  build_context([&]() -> std::optional<AppContext> {
    // 6 MiB of locals: fine on the 8 MiB worker, a crash on a default 1 MiB thread.
    volatile char big[6 * 1024 * 1024];
    big[0] = 1;
    big[sizeof big - 1] = 1;
    ran = big[0] == 1;
    return AppContext{};
  });
  EXPECT_TRUE(ran);
}

TEST(StartUp, FailingContextBuildExits101WithOneLine) {
  for (const wchar_t* mode : {L"context-fail", L"context-throw"}) {
    std::wstring err_path = temp_dir(L"start") + L"\\" + mode + L".err";
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE err = CreateFileW(err_path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &sa, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(err, INVALID_HANDLE_VALUE);
    Child child;
    start(child, {probe_path(), mode}, {}, err);
    CloseHandle(err);
    EXPECT_EQ(child.wait(), std::optional<DWORD>(101)) << to_utf8(mode);
    std::string text = read_file(err_path).value_or("");
    std::erase(text, '\r');  // the C runtime writes text-mode line ends
    EXPECT_EQ(text, "error: the generated application context failed during creation\n");
  }
}
