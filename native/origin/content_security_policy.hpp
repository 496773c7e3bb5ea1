#pragma once

#include <span>
#include <string>
#include <string_view>

namespace quorvel {

// The header value for an HTML document: the configured policy with the script hashes (and the
// document's inline-script hashes) appended to script-src.
std::string content_security_policy(std::string_view configured, std::span<const std::string_view> script_hashes,
                                    std::span<const std::string_view> inline_script_hashes = {});

}  // namespace quorvel
