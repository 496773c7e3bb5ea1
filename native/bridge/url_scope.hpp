#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "result.hpp"

namespace quorvel::bridge {

// Whole-text glob match: "*" stands for any run of characters ("/" included), everything else
// matches itself, case-sensitively.
bool glob_match(std::string_view pattern, std::string_view text);

// Decides whether the opener may hand `url` to the system. None of our allow entries names an
// application, so any `with` is refused. A refusal carries the page's rejection text.
Result<void> check_open_url(std::span<const std::string_view> allow, std::string_view url,
                            const std::optional<std::string>& with);

}  // namespace quorvel::bridge
