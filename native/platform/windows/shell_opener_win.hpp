#pragma once

#include <windows.h>
#include <shellapi.h>

#include <string>
#include <string_view>

namespace quorvel::platform {

using ShellExecuteFn = BOOL(WINAPI*)(SHELLEXECUTEINFOW*);

// Hands an address to the Windows shell's default handler for its scheme. The caller has already
// checked the address against the URL scope. Bridge commands run on a worker thread without a
// message loop, so the shell finishes its part of the launch (a DDE conversation, say) before this
// returns, and its outcome is the one reported. `execute` is the system call; tests hand in their
// own. Returns "" on success, otherwise the system's error text.
std::string shell_open_url(std::string_view url, ShellExecuteFn execute = &ShellExecuteExW);

}  // namespace quorvel::platform
