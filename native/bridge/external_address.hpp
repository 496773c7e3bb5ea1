#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorvel::bridge {

// The form of an address that is handed to the system's default handler. Handlers receive the
// address on a command line, so nothing in it may end an argument or start another.
struct ExternalAddress {
  std::string canonical;  // set when accepted
  std::string refusal;    // why not, when refused
  explicit operator bool() const { return refusal.empty(); }
};

// Parses an absolute address and returns its canonical text: scheme and host in lower case,
// every byte outside the printable ASCII set percent-encoded, malformed escapes encoded as
// "%25". Refuses control characters, spaces, quotes, a missing scheme and, for hierarchical
// schemes, a missing or malformed host or port, user information, and a backslash (plain or
// escaped) before the path. A mailto address loses its "attach" and "attachment" fields.
ExternalAddress normalize_external_address(std::string_view url);

}  // namespace quorvel::bridge
