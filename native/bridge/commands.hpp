#pragma once

#include <array>
#include <string_view>

namespace quorvel::bridge {

// The commands the page may call, declared once: the profile grants them, the dispatcher's handler
// table must list them in this order, and a test checks the interface calls nothing else.
inline constexpr std::string_view kOpenUrl = "plugin:opener|open_url";
inline constexpr std::string_view kSecretGet = "secret_get";
inline constexpr std::string_view kSecretSet = "secret_set";
inline constexpr std::string_view kSecretDelete = "secret_delete";

inline constexpr std::array kCommands = {kOpenUrl, kSecretGet, kSecretSet, kSecretDelete};

}  // namespace quorvel::bridge
