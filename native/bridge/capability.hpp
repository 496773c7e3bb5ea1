#pragma once

#include <array>
#include <string_view>

#include "commands.hpp"

namespace quorvel {

// Permission record the bridge enforces: which windows and origins may call which commands,
// and which URLs the opener may hand to the system. The profile holds the program's own.
struct BridgeCapability {
  std::array<std::string_view, 1> window_labels;
  std::string_view app_origin;  // exact origin, no trailing "/"
  decltype(bridge::kCommands) commands;
  std::array<std::string_view, 4> url_allow;  // glob patterns, "*" matches any run of characters
};

}  // namespace quorvel
