/*
 * Splits a policy at semicolons into directives, appends the hashes to script-src and joins
 * everything again with uniform spacing. A policy without script-src comes back with no hashes
 * added. Names and sources stay views into the caller's text until the result string copies them.
 */
#include "content_security_policy.hpp"

#include <utility>
#include <vector>

namespace quorvel {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

std::vector<std::string_view> split_blanks(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && is_blank(s[i])) ++i;
    std::size_t j = i;
    while (j < s.size() && !is_blank(s[j])) ++j;
    // Trailing blanks leave an empty range here, which must not become a token.
    if (j > i) out.push_back(s.substr(i, j - i));
    i = j;
  }
  return out;
}

}  // namespace

std::string content_security_policy(std::string_view configured, std::span<const std::string_view> script_hashes,
                                    std::span<const std::string_view> inline_script_hashes) {
  // Directive order kept as configured so the header reads like the profile.
  std::vector<std::pair<std::string_view, std::vector<std::string_view>>> directives;
  std::size_t start = 0;
  // Equality lets a policy ending in ";" yield one last empty piece, which is skipped; after the
  // final piece start is size + 1 and the loop ends.
  while (start <= configured.size()) {
    auto end = configured.find(';', start);
    if (end == std::string_view::npos) end = configured.size();
    auto tokens = split_blanks(configured.substr(start, end - start));
    if (!tokens.empty())
      directives.emplace_back(tokens[0], std::vector<std::string_view>(tokens.begin() + 1, tokens.end()));
    start = end + 1;
  }
  for (auto& [name, sources] : directives) {
    if (name != "script-src") continue;
    sources.insert(sources.end(), script_hashes.begin(), script_hashes.end());
    sources.insert(sources.end(), inline_script_hashes.begin(), inline_script_hashes.end());
  }
  std::string out;
  for (const auto& [name, sources] : directives) {
    if (!out.empty()) out += "; ";
    out += name;
    for (auto s : sources) {
      out += ' ';
      out += s;
    }
  }
  return out;
}

}  // namespace quorvel
