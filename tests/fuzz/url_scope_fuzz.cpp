// The opener's URL scope: the glob matcher against a plain reference, and the allow list.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bridge/url_scope.hpp"
#include "fuzz_check.hpp"

namespace {

using namespace quorvel::bridge;

// Textbook dynamic programme over (pattern, text) prefixes.
bool reference_match(std::string_view p, std::string_view t) {
  std::vector<char> row(t.size() + 1, 0), next(t.size() + 1, 0);
  row[0] = 1;
  for (std::size_t j = 1; j <= t.size(); ++j) row[j] = 0;
  for (std::size_t i = 1; i <= p.size(); ++i) {
    next[0] = row[0] && p[i - 1] == '*';
    for (std::size_t j = 1; j <= t.size(); ++j)
      next[j] = p[i - 1] == '*' ? (row[j] || next[j - 1]) : (row[j - 1] && p[i - 1] == t[j - 1]);
    row.swap(next);
  }
  return row[t.size()];
}

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);

  // Pattern and text are split at the first NUL; without one, the input is matched against itself
  // used as a pattern.
  auto nul = input.find('\0');
  std::string_view pattern = input.substr(0, nul);
  std::string_view text = nul == std::string_view::npos ? input : input.substr(nul + 1);
  FUZZ_CHECK(glob_match(pattern, text) == reference_match(pattern, text));

  // The real allow list: exactly the four schemes, case-sensitively, and never with an application.
  static constexpr std::string_view kAllow[] = {"mailto:*", "tel:*", "http://*", "https://*"};
  bool expected = starts_with(text, "mailto:") || starts_with(text, "tel:") || starts_with(text, "http://") ||
                  starts_with(text, "https://");
  auto allowed = check_open_url(kAllow, text, std::nullopt);
  FUZZ_CHECK(allowed.ok() == expected);
  if (!allowed) FUZZ_CHECK(allowed.error().message == "Not allowed to open url " + std::string(text));

  auto with = check_open_url(kAllow, text, std::string(pattern));
  FUZZ_CHECK(!with &&
             with.error().message == "Not allowed to open url " + std::string(text) + " with " + std::string(pattern));
  return 0;
}
