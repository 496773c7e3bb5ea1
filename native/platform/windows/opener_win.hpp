#pragma once

#include <windows.h>
#include <shellapi.h>

#include <string>
#include <string_view>

#include "bridge/opener.hpp"

namespace quorvel::platform {

using ShellExecuteFn = BOOL(WINAPI*)(SHELLEXECUTEINFOW*);

// Hands an address to the Windows shell's default handler for its scheme. The caller has already
// checked the address against the URL scope. Bridge commands run on a worker thread without a
// message loop, so the shell finishes its part of the launch (a DDE conversation, say) before this
// returns, and its outcome is the one reported. `execute` is the system call; tests hand in their
// own. A failure carries the system's error text.
Result<void> shell_open_url(std::string_view url, ShellExecuteFn execute = &ShellExecuteExW);

// The opener command's last step: only the canonical form of the address reaches the shell, since
// the handler's command line is built from it.
class ShellOpener final : public bridge::Opener {
 public:
  explicit ShellOpener(ShellExecuteFn execute = &ShellExecuteExW) : execute_(execute) {}
  Result<void> open(const std::string& url) override;

 private:
  ShellExecuteFn execute_;
};

}  // namespace quorvel::platform
