#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "result.hpp"

namespace quorvel::bridge {

// The form of an address that is handed to the system's default handler. Handlers receive the
// address on a command line, so nothing in it may end an argument or start another.
// Parses an absolute address and returns its canonical text: scheme and host in lower case,
// every byte outside the printable ASCII set percent-encoded, malformed escapes encoded as
// "%25". Refuses control characters, spaces, quotes, a missing scheme and, for hierarchical
// schemes, a missing or malformed host or port, user information, and a backslash (plain or
// escaped) before the path. A mailto address loses its "attach" and "attachment" fields. A
// refusal says why, e.g. "contains a space".
Result<std::string> normalize_external_address(std::string_view url);

// The opener's check before handing `url` to the system: its canonical form, or the page's
// rejection "Not allowed to open url <url>: <why>".
Result<std::string> external_address_for_opening(std::string_view url);

}  // namespace quorvel::bridge
