/*
 * Matches addresses against glob patterns and builds the refusal text when none fits. An address
 * passes at the first matching pattern, unless an application is named, even by an empty string;
 * then the patterns are not consulted.
 */
#include "url_scope.hpp"

namespace quorvel::bridge {

bool glob_match(std::string_view pattern, std::string_view text) {
  // Iterative matcher with one backtrack point: linear in practice, no recursion on hostile input.
  std::size_t p = 0, t = 0;
  std::size_t star = std::string_view::npos, resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      // Let the last star take one character more: for "a*c" on "acc", the first "c" ends the
      // pattern too early, so matching resumes at the second.
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

Result<void> check_open_url(std::span<const std::string_view> allow, std::string_view url,
                            const std::optional<std::string>& with) {
  if (!with) {
    for (std::string_view pattern : allow) {
      if (glob_match(pattern, url)) return {};
    }
  }
  std::string text = "Not allowed to open url ";
  text += url;
  if (with) {
    text += " with ";
    text += *with;
  }
  return Error{text};
}

}  // namespace quorvel::bridge
