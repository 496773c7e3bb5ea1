#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::platform {

// BCP 47 tags for the web view from the POSIX locale environment: LANGUAGE's list when set,
// otherwise the first of LC_ALL, LC_MESSAGES, LANG. "C"/"POSIX" give nothing.
std::vector<std::string> preferred_languages(const std::function<std::optional<std::string>(const char*)>& getenv);

}  // namespace quorvel::platform
