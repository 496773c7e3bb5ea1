#pragma once

#include <array>
#include <string_view>

namespace quorvel::bridge {

// The commands the page may call, declared once: the profile grants them, the dispatcher routes each
// to its handler (the build fails while one has none), and a test checks that the interface and
// the page scripts call these and nothing else.
inline constexpr std::string_view kOpenUrl = "plugin:opener|open_url";
inline constexpr std::string_view kSecretGet = "secret_get";
inline constexpr std::string_view kSecretSet = "secret_set";
inline constexpr std::string_view kSecretDelete = "secret_delete";
// {"held": true} while a session renewal is on the network and its new token not yet stored;
// {"held": false} once that is settled. A close waits for it (bounded).
inline constexpr std::string_view kSessionHold = "session_hold";

inline constexpr std::array kCommands = {kOpenUrl, kSecretGet, kSecretSet, kSecretDelete, kSessionHold};

}  // namespace quorvel::bridge
