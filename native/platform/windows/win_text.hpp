#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace quorvel::platform {

// Lossless for valid input; invalid sequences become U+FFFD as Windows converts them.
std::wstring to_wide(std::string_view utf8);
std::string to_utf8(std::wstring_view wide);

// The system's own text for an error code, without the trailing line break.
std::string system_message(DWORD code);

}  // namespace quorvel::platform
