#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "capability.hpp"
#include "close_hold.hpp"
#include "commands.hpp"
#include "opener.hpp"
#include "result.hpp"
#include "secret_store.hpp"

namespace quorvel::bridge {

// Larger messages are refused unread; our largest legitimate one is a refresh token.
inline constexpr std::size_t kMaxMessageBytes = 64 * 1024;
inline constexpr int kMaxJsonDepth = 32;

// Who is calling, as seen by the transport: the label of the window and the address of the
// document that sent the message (on Linux the view's current URI), and the shell's number for that
// document (0 when the shell keeps none).
struct Caller {
  std::string_view window_label;
  std::string_view document_url;
  std::uint64_t document = 0;
};

// What the page receives: the command's JSON result text ("null" or a string), or a rejection
// whose message is the page's error text.
using Answer = Result<std::string>;

// "scheme://host[:port]" of an absolute hierarchical address, lower-cased scheme and host;
// empty for opaque addresses and for ones with user information.
std::string origin_of(std::string_view url);

// The command registry with its permission check. Const and free of shared state, so calls may run
// on any thread as long as the store, opener and close hold allow it.
class Dispatcher {
 public:
  Dispatcher(const BridgeCapability& capability, SecretStore& secrets, Opener& opener, CloseHold& close_hold);

  // A raw message from the page: {"cmd": name, "args": {...}}.
  Answer handle_message(const Caller& caller, std::string_view message) const;
  Answer dispatch(const Caller& caller, std::string_view command, const nlohmann::json& args) const;

  bool is_permitted(const Caller& caller, std::string_view command) const;

 private:
  Answer open_url(const Caller& caller, const nlohmann::json& args) const;
  Answer secret_get(const Caller& caller, const nlohmann::json& args) const;
  Answer secret_set(const Caller& caller, const nlohmann::json& args) const;
  Answer secret_delete(const Caller& caller, const nlohmann::json& args) const;
  Answer session_hold(const Caller& caller, const nlohmann::json& args) const;

  struct Route;
  static const Route* route_of(std::string_view command);

  const BridgeCapability& capability_;
  SecretStore& secrets_;
  Opener& opener_;
  CloseHold& close_hold_;
};

}  // namespace quorvel::bridge
