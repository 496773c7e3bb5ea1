#pragma once
// Helper processes of the Windows tests: started with exact arguments, awaited with a generous
// bound so a hung child fails the test instead of hanging it (never a timing check).
#include <windows.h>

#include <optional>
#include <string>
#include <vector>

namespace quorvel::test {

inline std::wstring exe_dir() {
  wchar_t path[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring s(path, n);
  return s.substr(0, s.find_last_of(L"\\/"));
}

// Quoting that CommandLineToArgvW undoes exactly.
inline std::wstring quote(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, L'\\');
  return out + L"\"";
}

// A started process; one still running when the test ends is stopped with status 99.
struct Child {
  HANDLE process = nullptr;
  Child() = default;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() {
    if (process) {
      if (WaitForSingleObject(process, 0) == WAIT_TIMEOUT) TerminateProcess(process, 99);
      CloseHandle(process);
    }
  }
  // Exit status, or nullopt when it did not end within `limit_ms`.
  std::optional<DWORD> wait(DWORD limit_ms = 60'000) const {
    if (WaitForSingleObject(process, limit_ms) != WAIT_OBJECT_0) return std::nullopt;
    DWORD code = 0;
    GetExitCodeProcess(process, &code);
    return code;
  }
};

// Starts args[0] with `args` as its command line (the program path first). `output`, when given,
// receives the child's standard output and error. False with the system's error set when the
// process cannot be made.
inline bool spawn(Child& child, const std::vector<std::wstring>& args, const std::wstring& cwd = {},
                  HANDLE output = nullptr) {
  std::wstring line;
  for (const auto& a : args) line += (line.empty() ? L"" : L" ") + quote(a);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  if (output) {
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdError = output;
    si.hStdOutput = output;
  }
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(args[0].c_str(), line.data(), nullptr, nullptr, output != nullptr, 0, nullptr,
                      cwd.empty() ? nullptr : cwd.c_str(), &si, &pi))
    return false;
  CloseHandle(pi.hThread);
  child.process = pi.hProcess;
  return true;
}

}  // namespace quorvel::test
