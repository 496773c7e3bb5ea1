// Test helper: drives the Windows backend from a separate process, the way a real second launch
// or a later run of the program would. Only the tests start it.
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "instance_guard_win.hpp"
#include "secret_store_win.hpp"
#include "single_instance.hpp"
#include "start.hpp"
#include "win_text.hpp"

using namespace quorvel;
using namespace quorvel::platform;

namespace {

std::vector<std::wstring> arguments() {
  int argc = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  std::vector<std::wstring> out(argv, argv + argc);
  LocalFree(argv);
  return out;
}

bool write_file(const std::wstring& path, const std::string& bytes) {
  HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  bool ok = WriteFile(f, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) && written == bytes.size();
  CloseHandle(f);
  return ok;
}

void fail(const std::string& text) {
  std::fprintf(stderr, "%s\n", text.c_str());
  std::exit(1);
}

// instance ID OUT DELAY_MS [ARGS...]: first instance records the first forwarded launch in OUT
// and exits; a second instance forwards and exits 0, as the program does.
int run_instance(const std::vector<std::wstring>& args) {
  if (args.size() < 5) fail("instance: missing arguments");
  std::string id = to_utf8(args[2]);
  std::wstring out = args[3];
  // "ending": an instance past its close, which declines the launch it records.
  const bool ending = args[4] == L"ending";
  DWORD delay = ending ? 0 : static_cast<DWORD>(std::wcstoul(args[4].c_str(), nullptr, 10));

  auto handler = [&](const LaunchRecord& record) {
    write_file(out, encode_launch_record(record));
    PostQuitMessage(0);
    return !ending;
  };
  std::unique_ptr<SingleInstance> guard;
  if (delay == 0) {
    InstanceClaim claim = claim_single_instance(id, current_launch_record());
    if (claim.second) return 0;
    if (!claim.first) fail("instance: " + claim.error);
    guard = std::move(claim.first);
  } else {
    // Holds the mutex but shows up late, like a first instance still starting.
    InstanceNames names = InstanceNames::for_identifier(id);
    InstanceGuard::Claim claim = InstanceGuard::claim(names);
    if (claim.outcome == InstanceGuard::Claim::Outcome::running) {
      (void)forward_launch(names, current_launch_record());
      return 0;
    }
    if (!claim.guard) fail("instance: no mutex: " + claim.why);
    guard = std::move(claim.guard);
    Sleep(delay);
  }
  if (std::string error = guard->listen(handler); !error.empty()) fail("instance: " + error);
  // Never outlive a test that went wrong.
  SetTimer(nullptr, 0, 60'000, [](HWND, UINT, UINT_PTR, DWORD) { std::exit(3); });
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
  return 0;
}

// secret get|set|delete ID KEY [VALUE|OUT]
int run_secret(const std::vector<std::wstring>& args) {
  if (args.size() < 5) fail("secret: missing arguments");
  CredentialStore store(to_utf8(args[3]));
  std::string key = to_utf8(args[4]);
  if (args[2] == L"set" && args.size() == 6) {
    if (Result<void> stored = store.set(key, to_utf8(args[5])); !stored) fail(stored.error().message);
    return 0;
  }
  if (args[2] == L"get" && args.size() == 6) {
    auto read = store.get(key);
    if (!read) fail(read.error().message);
    return write_file(args[5], read.value() ? "=" + *read.value() : "null") ? 0 : 1;
  }
  if (args[2] == L"delete") {
    if (Result<void> removed = store.remove(key); !removed) fail(removed.error().message);
    return 0;
  }
  fail("secret: unknown form");
  return 1;
}

// copydata ID: sends the first instance's window a copy-data message without a block (which the
// system may refuse to carry across processes), then one with an empty block; exits 0 when the
// empty block was answered.
int run_copydata(const std::vector<std::wstring>& args) {
  if (args.size() < 3) fail("copydata: missing arguments");
  InstanceNames names = InstanceNames::for_identifier(to_utf8(args[2]));
  HWND target = FindWindowW(names.window_class.c_str(), names.window_title.c_str());
  if (!target) fail("copydata: no window");
  DWORD_PTR result = 0;
  SendMessageTimeoutW(target, WM_COPYDATA, 0, 0, SMTO_NORMAL, 30'000, &result);
  COPYDATASTRUCT empty{kLaunchRecordTag, 0, nullptr};
  result = 0;
  SendMessageTimeoutW(target, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&empty), SMTO_NORMAL, 30'000, &result);
  return result == TRUE ? 0 : 2;
}

}  // namespace

int main() {
  auto args = arguments();
  if (args.size() >= 2 && args[1] == L"instance") return run_instance(args);
  if (args.size() >= 2 && args[1] == L"secret") return run_secret(args);
  if (args.size() >= 2 && args[1] == L"copydata") return run_copydata(args);
  if (args.size() >= 2 && args[1] == L"context-fail") {
    build_context([]() -> std::optional<AppContext> { return std::nullopt; });
    return 0;
  }
  if (args.size() >= 2 && args[1] == L"context-throw") {
    build_context([]() -> std::optional<AppContext> { throw std::runtime_error("x"); });
    return 0;
  }
  fail("usage: quorvel_win_probe instance|secret|context-fail|context-throw ...");
  return 1;
}
