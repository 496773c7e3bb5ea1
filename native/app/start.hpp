#pragma once

#include <functional>
#include <optional>
#include <string_view>

#include "app_profile.hpp"
#include "asset_table.hpp"

namespace quorvel {

// Everything the application is built from; constant for the life of the process.
struct AppContext {
  const AppProfile* profile = nullptr;
  const AssetTable* assets = nullptr;
  const ContentHashList* hashes = nullptr;
};

inline constexpr int kFatalExitStatus = 101;
inline constexpr std::size_t kContextThreadStack = 8 * 1024 * 1024;

// Writes the message as one line to standard error and exits with 101.
[[noreturn]] void fatal(std::string_view message);

// Runs `build` on a dedicated thread with an 8 MiB stack and waits for it. Fatal when the thread
// cannot be created or when `build` yields nothing or throws.
AppContext build_context(const std::function<std::optional<AppContext>()>& build);

// The context compiled into the program: the profile and the embedded interface. Nothing when the
// table has no document to serve.
std::optional<AppContext> compiled_in_context();

}  // namespace quorvel
