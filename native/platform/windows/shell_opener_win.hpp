#pragma once

#include <string>
#include <string_view>

namespace quorvel::platform {

// Hands an address to the Windows shell's default handler for its scheme without waiting for
// the handler. The caller has already checked the address against the URL scope.
// Returns "" on success, otherwise the system's error text.
std::string shell_open_url(std::string_view url);

}  // namespace quorvel::platform
