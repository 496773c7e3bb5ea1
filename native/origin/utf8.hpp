#pragma once

#include <string>
#include <string_view>

namespace quorvel {

// The text with every byte that does not start a valid UTF-8 sequence (overlong forms, surrogates
// and code points past U+10FFFF included) replaced by U+FFFD, as a browser decodes it.
std::string lossy_utf8(std::string_view bytes);

}  // namespace quorvel
