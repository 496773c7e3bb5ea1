// The Win32 backend against the real system calls (under wine here): two processes for the
// single-instance hand-off, the credential vault, the shell opener, resources and start-up.
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
#include <wincred.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "app_profile.hpp"
#include "bridge/dispatcher.hpp"
#include "bridge_win.hpp"
#include "child_process.hpp"
#include "close_gate.hpp"
#include "expected_icon.h"
#include "instance_guard_win.hpp"
#include "opener_win.hpp"
#include "secret_store_win.hpp"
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

TEST(InstanceGuard, NamesAreTheIdentifierWithTheThreeSuffixesAndTheMutexIsTheUsersInTheSession) {
  const std::wstring sid = current_user_sid();
  ASSERT_EQ(sid.rfind(L"S-1-", 0), 0u) << to_utf8(sid);
  auto names = InstanceNames::for_identifier("com.quorvelx.app");
  EXPECT_EQ(names.mutex, L"Local\\com.quorvelx.app-sim-" + sid);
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
  // The hidden tool window as the guard describes it. CreateWindowEx makes the window (so it can be
  // found) before it shows it, so WS_VISIBLE may come a moment later.
  for (int i = 0; i < 200 && !IsWindowVisible(hidden); ++i) Sleep(10);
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

TEST(InstanceGuard, ALaunchThatReachesAnEndingInstanceBecomesTheInstanceInsteadOfBeingLost) {
  std::string id = test_identifier();
  auto names = InstanceNames::for_identifier(id);
  std::wstring dir = temp_dir(L"ending");

  // The first instance is past its close: it declines the launch and ends.
  Child first;
  start_instance(first, id, dir + L"\\first.rec", L"ending");
  ASSERT_NE(wait_for_window(names), nullptr);
  Child second;
  start_instance(second, id, dir + L"\\second.rec");
  EXPECT_EQ(first.wait(), std::optional<DWORD>(0));
  ASSERT_TRUE(recorded_launch(dir + L"\\first.rec")) << "the launch never reached the ending instance";

  // The second launch now runs as the instance: a third is forwarded to it.
  ASSERT_NE(wait_for_window(names), nullptr);
  Child third;
  start(third, {probe_path(), L"instance", to_wide(id), dir + L"\\third.rec", L"0", L"third"}, dir);
  EXPECT_EQ(third.wait(), std::optional<DWORD>(0));
  EXPECT_EQ(second.wait(), std::optional<DWORD>(0));
  auto record = recorded_launch(dir + L"\\second.rec");
  ASSERT_TRUE(record) << "the second launch was lost with the ending instance";
  EXPECT_EQ(record->arguments.back(), "third");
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

// The probe as a launch of `id`, its standard error caught: exit status and what it said.
std::pair<std::optional<DWORD>, std::string> launch_and_read_error(const std::string& id, const std::wstring& dir) {
  std::wstring err_path = dir + L"\\second.err";
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE err = CreateFileW(err_path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &sa, CREATE_ALWAYS, 0, nullptr);
  if (err == INVALID_HANDLE_VALUE) return {std::nullopt, "cannot make " + to_utf8(err_path)};
  Child second;
  bool started = test::spawn(second, {probe_path(), L"instance", to_wide(id), dir + L"\\second.rec", L"0"}, {}, err);
  CloseHandle(err);
  if (!started) return {std::nullopt, "cannot start the probe"};
  auto status = second.wait();
  std::string text = read_file(err_path).value_or("");
  std::erase(text, '\r');
  return {status, text};
}

// A mutex of our name made by this process under the security descriptor `sddl`.
HANDLE squat(const InstanceNames& names, const std::wstring& sddl) {
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &sd, nullptr))
    return nullptr;
  SECURITY_ATTRIBUTES sa{sizeof sa, sd, FALSE};
  HANDLE mutex = CreateMutexW(&sa, TRUE, names.mutex.c_str());
  LocalFree(sd);
  return mutex;
}

TEST(InstanceGuard, AHolderThatNeverAnswersIsReportedNotForwardedToNothing) {
  std::string id = test_identifier();
  auto names = InstanceNames::for_identifier(id);
  std::wstring dir = temp_dir(L"nowindow");
  // This process takes the mutex as an instance would, and never makes a window.
  InstanceGuard::Claim held = InstanceGuard::claim(names);
  ASSERT_EQ(held.outcome, InstanceGuard::Claim::Outcome::first) << held.why;
  auto [status, said] = launch_and_read_error(id, dir);
  EXPECT_EQ(status, std::optional<DWORD>(1)) << said;
  EXPECT_EQ(said, "instance: the single-instance lock is held, but no running instance answers\n");
  EXPECT_FALSE(read_file(dir + L"\\second.rec")) << "it must not become an instance either";
}

TEST(InstanceGuard, AMutexOfAnotherOwnerIsNotTrusted) {
  // Owned by the administrators' group rather than the user: open to all, or to nobody.
  for (const wchar_t* dacl : {L"D:(A;;GA;;;WD)", L"D:P"}) {
    std::string id = test_identifier() + "-" + std::to_string(std::wcslen(dacl));
    auto names = InstanceNames::for_identifier(id);
    HANDLE mutex = squat(names, std::wstring(L"O:BA") + dacl);
    ASSERT_NE(mutex, nullptr) << system_message(GetLastError());
    auto [status, said] = launch_and_read_error(id, temp_dir(L"squat"));
    EXPECT_EQ(status, std::optional<DWORD>(1)) << said;
    EXPECT_EQ(said, "instance: the single-instance lock is held by another user's program\n") << to_utf8(dacl);
    CloseHandle(mutex);
  }
}

TEST(InstanceGuard, TheMutexIsOwnedByAndOpenOnlyToTheUser) {
  auto names = InstanceNames::for_identifier(test_identifier());
  InstanceGuard::Claim first = InstanceGuard::claim(names);
  ASSERT_EQ(first.outcome, InstanceGuard::Claim::Outcome::first) << first.why;
  HANDLE mutex = OpenMutexW(READ_CONTROL, FALSE, names.mutex.c_str());
  ASSERT_NE(mutex, nullptr);
  PSECURITY_DESCRIPTOR sd = nullptr;
  ASSERT_EQ(GetSecurityInfo(mutex, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, nullptr,
                            nullptr, nullptr, nullptr, &sd),
            static_cast<DWORD>(ERROR_SUCCESS));
  wchar_t* text = nullptr;
  ASSERT_TRUE(ConvertSecurityDescriptorToStringSecurityDescriptorW(
      sd, SDDL_REVISION_1, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &text, nullptr));
  const std::wstring sid = current_user_sid();
  EXPECT_EQ(std::wstring(text), L"O:" + sid + L"D:P(A;;GA;;;" + sid + L")");
  LocalFree(text);
  LocalFree(sd);
  CloseHandle(mutex);
  // A second claim of the same user sees a running instance.
  EXPECT_EQ(InstanceGuard::claim(names).outcome, InstanceGuard::Claim::Outcome::running);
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

TEST(InstanceGuard, ReceiverSurvivesANullOrEmptyBlock) {
  // Sent within this process the message reaches the window procedure as it was sent, null
  // pointers included; from another process the system passes the block along.
  std::string id = test_identifier();
  auto names = InstanceNames::for_identifier(id);
  auto guard = std::move(InstanceGuard::claim(names).guard);
  ASSERT_TRUE(guard);
  std::vector<LaunchRecord> seen;
  ASSERT_EQ(guard->listen([&](const LaunchRecord& r) {
    seen.push_back(r);
    return true;
  }),
            "");
  HWND hidden = FindWindowW(names.window_class.c_str(), names.window_title.c_str());
  ASSERT_NE(hidden, nullptr);

  EXPECT_EQ(SendMessageW(hidden, WM_COPYDATA, 0, 0), FALSE) << "no block: nothing to handle";
  COPYDATASTRUCT empty{kLaunchRecordTag, 0, nullptr};
  EXPECT_EQ(SendMessageW(hidden, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&empty)), TRUE);
  COPYDATASTRUCT lying{kLaunchRecordTag, 64, nullptr};
  EXPECT_EQ(SendMessageW(hidden, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&lying)), TRUE);
  EXPECT_EQ(seen, std::vector<LaunchRecord>{LaunchRecord{}}) << "the empty block is an empty launch";

  // The same from another process: this one must still be there and answering afterwards.
  Child sender;
  start(sender, {probe_path(), L"copydata", to_wide(id)});
  // This thread owns the window: it has to pump while the sender waits for its answers.
  for (int i = 0; i < 2400 && WaitForSingleObject(sender.process, 0) == WAIT_TIMEOUT; ++i) {
    MsgWaitForMultipleObjects(1, &sender.process, FALSE, 25, QS_ALLINPUT);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  }
  EXPECT_EQ(sender.wait(0), std::optional<DWORD>(0));
  EXPECT_TRUE(IsWindow(hidden));
  EXPECT_EQ(seen.size(), 2u) << "the sender's empty block is one more empty launch";
}

TEST(CredentialStore, RoundTripAcrossProcessesMissingKeyAndDeleteTwice) {
  std::string id = test_identifier();
  CredentialStore store(id);
  const std::string key = "accel.desktop.refreshToken";
  const std::wstring value = L"rt-翎骁-\"quoted\" value";
  std::wstring out = temp_dir(L"secret") + L"\\read";

  auto missing = store.get(key);
  ASSERT_TRUE(missing.ok());
  EXPECT_FALSE(missing.value());

  // Written by another process, read here; then replaced here and read by another process.
  Child writer;
  start(writer, {probe_path(), L"secret", L"set", to_wide(id), to_wide(key), value});
  ASSERT_EQ(writer.wait(), std::optional<DWORD>(0));
  EXPECT_EQ(store.get(key).value(), std::optional<std::string>(to_utf8(value)));

  ASSERT_TRUE(store.set(key, "second").ok());
  Child reader;
  start(reader, {probe_path(), L"secret", L"get", to_wide(id), to_wide(key), out});
  ASSERT_EQ(reader.wait(), std::optional<DWORD>(0));
  EXPECT_EQ(read_file(out), std::optional<std::string>("=second"));

  EXPECT_TRUE(store.set(key, "").ok());
  EXPECT_EQ(store.get(key).value(), std::optional<std::string>(""));

  EXPECT_TRUE(store.remove(key).ok());
  EXPECT_TRUE(store.remove(key).ok());
  EXPECT_FALSE(store.get(key).value());

  // Entries of another identifier are separate.
  CredentialStore other(id + ".other");
  ASSERT_TRUE(other.set(key, "theirs").ok());
  EXPECT_FALSE(store.get(key).value());
  EXPECT_TRUE(other.remove(key).ok());
}

// Every credential whose target starts with `prefix`: target and blob size.
std::vector<std::pair<std::wstring, DWORD>> stored_credentials(const std::wstring& prefix) {
  std::vector<std::pair<std::wstring, DWORD>> out;
  DWORD count = 0;
  PCREDENTIALW* list = nullptr;
  std::wstring filter = prefix + L"*";
  if (CredEnumerateW(filter.c_str(), 0, &count, &list)) {
    for (DWORD i = 0; i < count; ++i) out.emplace_back(list[i]->TargetName, list[i]->CredentialBlobSize);
    CredFree(list);
  }
  return out;
}

// A value of `size` bytes: multi-byte text, so parts also split characters.
std::string sample_value(std::size_t size, char seed) {
  const std::string unit = std::string("令牌-") + seed + "\"\n";
  std::string v;
  while (v.size() < size) v += unit;
  v.resize(size);
  return v;
}

TEST(CredentialStore, EveryValueTheBridgeTakesIsKeptWholeInCredentialsOfAllowedSize) {
  std::string id = test_identifier();
  CredentialStore store(id);
  const std::string key = "accel.desktop.refreshToken";
  const std::wstring ours = to_wide(id);
  const std::size_t part = CredentialStore::kPartBytes;
  ASSERT_EQ(part, 2560u);
  // Longest first and then shorter ones: each write leaves no part of an earlier one behind.
  for (std::size_t size : {std::size_t{64 * 1024}, 3 * part + 1, 2 * part, part + 1, part, part - 1, std::size_t{1},
                           std::size_t{0}, 3 * part}) {
    const std::string value = sample_value(size, static_cast<char>('a' + size % 26));
    ASSERT_TRUE(store.set(key, value).ok()) << size;
    EXPECT_EQ(store.get(key).value(), std::optional<std::string>(value)) << size;
    auto creds = stored_credentials(ours);
    const std::size_t parts = std::max<std::size_t>(1, (size + part - 1) / part);
    EXPECT_EQ(creds.size(), parts) << size;
    for (const auto& [target, bytes] : creds) EXPECT_LE(bytes, part) << to_utf8(target);
  }

  // Read by another process as a later run would.
  std::wstring out = temp_dir(L"long-secret") + L"\\read";
  Child reader;
  start(reader, {probe_path(), L"secret", L"get", ours, to_wide(key), out});
  ASSERT_EQ(reader.wait(), std::optional<DWORD>(0));
  EXPECT_EQ(read_file(out), std::optional<std::string>("=" + sample_value(3 * part, 'a' + (3 * part) % 26)));

  // A part gone missing: a failure, never a shorter value.
  ASSERT_TRUE(CredDeleteW(store.part_target_name(key, 1).c_str(), CRED_TYPE_GENERIC, 0));
  auto torn = store.get(key);
  ASSERT_FALSE(torn.ok());
  EXPECT_NE(torn.error().message, "");

  EXPECT_TRUE(store.remove(key).ok());
  EXPECT_EQ(store.get(key).value(), std::nullopt);
  EXPECT_TRUE(stored_credentials(ours).empty());
}

TEST(CredentialStore, AValueStoredWholeByAnEarlierVersionIsStillRead) {
  std::string id = test_identifier();
  CredentialStore store(id);
  std::wstring target = store.target_name("k");
  std::wstring user = to_wide(id);
  std::string old = "rt-plain";
  CREDENTIALW cred{};
  cred.Type = CRED_TYPE_GENERIC;
  cred.TargetName = target.data();
  cred.UserName = user.data();
  cred.CredentialBlobSize = static_cast<DWORD>(old.size());
  cred.CredentialBlob = reinterpret_cast<LPBYTE>(old.data());
  cred.Persist = CRED_PERSIST_LOCAL_MACHINE;
  ASSERT_TRUE(CredWriteW(&cred, 0));
  EXPECT_EQ(store.get("k").value(), std::optional<std::string>(old));
  EXPECT_TRUE(store.remove("k").ok());
  EXPECT_TRUE(stored_credentials(user).empty());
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
  CredentialStore store{test_identifier()};
  ShellOpener opener;
  quorvel::CloseGate close_gate;
  bridge::Dispatcher dispatcher{app_profile().capability, store, opener, close_gate};
  std::string page = std::string(kAppOrigin) + "/index.html";

  // The page's view of an answer: the result text, or the rejection text.
  static std::string text(const bridge::Answer& a) { return a ? a.value() : a.error().message; }

  bridge::Answer send(const std::string& command, const nlohmann::json& args, std::string_view url = {}) {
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
  for (const auto& [args, expected] : std::vector<std::pair<nlohmann::json, std::string>>{
           {{{"url", "file:///C:/windows/win.ini"}}, "Not allowed to open url file:///C:/windows/win.ini"},
           {{{"url", "javascript:alert(1)"}}, "Not allowed to open url javascript:alert(1)"},
           {{{"url", "https://example.test/"}, {"with", "notepad"}},
            "Not allowed to open url https://example.test/ with notepad"}}) {
    bridge::Answer r = send("plugin:opener|open_url", args);
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(text(r), expected);
  }
  bridge::Answer other = send("plugin:opener|open_url", {{"url", "https://example.test/"}}, "http://evil.localhost/");
  EXPECT_EQ(text(other), "Command plugin:opener|open_url not allowed by ACL");
  // In scope, but it would give the handler's command line another argument.
  for (std::string split :
       {"https://example.test/a b", "https://example.test/\" --new-window", "https://example.test/\t"}) {
    bridge::Answer r = send("plugin:opener|open_url", {{"url", split}});
    EXPECT_FALSE(r.ok()) << split;
    EXPECT_EQ(text(r).rfind("Not allowed to open url " + split, 0), 0u) << text(r);
  }

  // The system receives the canonical form.
  bridge::Answer r = send("plugin:opener|open_url", {{"url", "https://Example.TEST/member?from=client&x=1&n=翎"}});
  EXPECT_TRUE(r.ok()) << text(r);
  EXPECT_EQ(text(r), "null");
  std::optional<std::string> seen;
  for (int i = 0; i < 1200 && !seen; ++i) {
    seen = read_file(log);
    if (!seen || seen->empty() || seen->back() != '\n') seen.reset(), Sleep(25);
  }
  EXPECT_EQ(seen, std::optional<std::string>("https://example.test/member?from=client&x=1&n=%E7%BF%8E\n"))
      << "only the allowed address reaches the system";
}

// The shell as documented for a caller without a message loop: a DDE launch whose conversation is
// left to the caller's pump returns TRUE at once and never completes; with SEE_MASK_NOASYNC the
// conversation runs to its end inside the call, and its failure is returned. Wine's shell runs
// every launch synchronously, so only a stand-in shows the difference.
BOOL WINAPI dde_handler_that_fails(SHELLEXECUTEINFOW* info) {
  if (!(info->fMask & SEE_MASK_NOASYNC)) {
    info->hInstApp = reinterpret_cast<HINSTANCE>(static_cast<INT_PTR>(42));
    return TRUE;
  }
  info->hInstApp = reinterpret_cast<HINSTANCE>(static_cast<INT_PTR>(SE_ERR_DDEFAIL));
  SetLastError(ERROR_DDE_FAIL);
  return FALSE;
}

// A failure told only through hInstApp, with the last error left alone.
BOOL WINAPI no_association_in_inst_app(SHELLEXECUTEINFOW* info) {
  info->hInstApp = reinterpret_cast<HINSTANCE>(static_cast<INT_PTR>(SE_ERR_NOASSOC));
  return FALSE;
}

TEST(ShellOpener, LaunchRunsToItsEndAndItsFailureIsReported) {
  EXPECT_EQ(shell_open_url("https://example.test/", &dde_handler_that_fails).error().message,
            system_message(ERROR_DDE_FAIL));
  EXPECT_EQ(shell_open_url("mailto:help@example.test", &no_association_in_inst_app).error().message,
            system_message(ERROR_NO_ASSOCIATION));
  // The opener hands the shell only what passed the address check.
  ShellOpener failing(&no_association_in_inst_app);
  EXPECT_EQ(failing.open("mailto:help@example.test").error().message, system_message(ERROR_NO_ASSOCIATION));
  EXPECT_EQ(failing.open("https://example.test/a b").error().message,
            "Not allowed to open url https://example.test/a b: contains a space");
}

TEST_F(WindowsBridge, OpenerFailureReachesThePageAsAnError) {
  // Nothing in the prefix handles "tel:": the shell's refusal comes back to the page, called from
  // a worker thread as the host's command queue does.
  std::optional<bridge::Answer> answer;
  std::thread worker([&] { answer = send("plugin:opener|open_url", {{"url", "tel:+86-10-1234"}}); });
  worker.join();
  const bridge::Answer& r = *answer;
  EXPECT_FALSE(r.ok()) << text(r);
  EXPECT_EQ(text(r), system_message(ERROR_FILE_NOT_FOUND)) << "wine's answer for a scheme nobody handles";
}

TEST_F(WindowsBridge, SecretCommandsOnTheCredentialManager) {
  const nlohmann::json key = {{"key", "accel.desktop.refreshToken"}};
  EXPECT_EQ(text(send("secret_get", key)), "null");
  nlohmann::json set = key;
  set["value"] = "令牌 \"quoted\"\n";
  EXPECT_EQ(text(send("secret_set", set)), "null");
  bridge::Answer got = send("secret_get", key);
  EXPECT_TRUE(got.ok());
  EXPECT_EQ(nlohmann::json::parse(text(got)), "令牌 \"quoted\"\n");
  // As long as a bridge message may be: far more than one credential holds.
  set["value"] = std::string(60 * 1024, 'r');
  EXPECT_EQ(text(send("secret_set", set)), "null");
  EXPECT_EQ(nlohmann::json::parse(text(send("secret_get", key))), set["value"]);
  EXPECT_EQ(text(send("secret_delete", key)), "null");
  bridge::Answer again = send("secret_delete", key);
  EXPECT_TRUE(again.ok());
  EXPECT_EQ(text(again), "null");
  EXPECT_EQ(text(send("secret_get", key)), "null");
  EXPECT_EQ(text(send("secret_get", key, "http://evil.localhost/")), "Command secret_get not allowed by ACL");
}

// The WebView2 envelope around the message every backend's dispatcher takes ({"cmd", "args"}).
TEST(BridgeEnvelope, CallsAreReadOnlyWithATagAndAnIdAndRepliesCarryBothBack) {
  const std::optional<BridgeCall> call = parse_bridge_call(L"a1B2:42:{\"cmd\":\"secret_get\",\"args\":{}}");
  ASSERT_TRUE(call);
  EXPECT_EQ(call->document, L"a1B2");
  EXPECT_EQ(call->id, 42u);
  EXPECT_EQ(call->message, R"({"cmd":"secret_get","args":{}})");
  for (const wchar_t* bad : {L"", L"{\"cmd\":1}", L":1:{}", L"d1::{}", L"d-1:1:{}", L"d1:x:{}",
                             L"d1:1234567890123456:{}", L"5:{\"cmd\":\"secret_get\"}"})
    EXPECT_FALSE(parse_bridge_call(bad)) << to_utf8(bad);
  // Only enough of an oversized message to show that it is too large.
  std::wstring oversized = L"d:1:";
  oversized.append(200000, L'x');
  EXPECT_EQ(parse_bridge_call(oversized)->message.size(), bridge::kMaxMessageBytes + 1);

  EXPECT_EQ(nlohmann::json::parse(to_utf8(bridge_reply(L"d", 7, std::string("\"v\"")))),
            (nlohmann::json{{"doc", "d"}, {"id", 7}, {"ok", true}, {"result", "v"}}));
  EXPECT_EQ(nlohmann::json::parse(to_utf8(bridge_reply(L"d", 8, Error{"Command x not found"}))),
            (nlohmann::json{{"doc", "d"}, {"id", 8}, {"ok", false}, {"error", "Command x not found"}}));
}

TEST(WindowIcon, LoadsTheLargeIconFromGroup32512WithAlpha) {
  Result<IconImage> load = load_window_icon(GetModuleHandleW(nullptr));
  ASSERT_TRUE(load.ok()) << load.error().message;
  const IconImage& image = load.value();
  ASSERT_EQ(image.width, 32);
  ASSERT_EQ(image.height, 32);
  ASSERT_EQ(kExpectedIconSize, 32);
  const std::vector<std::uint8_t> expected(std::begin(kExpectedIconRgba), std::end(kExpectedIconRgba));
  EXPECT_EQ(image.rgba, expected) << "the 32 px PNG of the group, in RGBA order";
  EXPECT_EQ(image.rgba[3], 0) << "the corner is transparent";

  IconHandle icon = make_icon(image);
  EXPECT_TRUE(icon);
}

TEST(WindowIcon, AlphaFromTheMaskAndMonochromeRefused) {
  Result<IconImage> noalpha = load_window_icon(GetModuleHandleW(nullptr), 101);
  ASSERT_TRUE(noalpha.ok()) << noalpha.error().message;
  ASSERT_EQ(noalpha.value().width, 32);
  const auto* left = &noalpha.value().rgba[(16 * 32 + 3) * 4];
  const auto* right = &noalpha.value().rgba[(16 * 32 + 28) * 4];
  EXPECT_EQ(left[3], 0);
  EXPECT_EQ(std::vector<int>(right, right + 4), (std::vector<int>{255, 0, 0, 255}));

  Result<IconImage> mono = load_window_icon(GetModuleHandleW(nullptr), 102);
  ASSERT_FALSE(mono.ok());
  EXPECT_EQ(mono.error().message, "monochrome icons are not supported");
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
