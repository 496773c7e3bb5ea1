/*
 * Turns locale settings, read through the caller's lookup function, into language tags in order of
 * preference, without duplicates. Each candidate goes through to_tag, which cleans or rejects it,
 * before it joins the list.
 */
#include "preferred_languages.hpp"

#include <cctype>

namespace quorvel::platform {

namespace {

// "zh_CN.UTF-8@stroke" -> "zh-CN"
std::optional<std::string> to_tag(std::string_view locale) {
  locale = locale.substr(0, locale.find_first_of(".@"));
  if (locale.empty() || locale == "C" || locale == "POSIX") return std::nullopt;
  std::string tag(locale);
  for (char& c : tag) {
    if (c == '_')
      c = '-';
    else if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-'))
      return std::nullopt;
  }
  return tag;
}

}  // namespace

std::vector<std::string> preferred_languages(const std::function<std::optional<std::string>(const char*)>& getenv) {
  std::vector<std::string> out;
  auto add = [&](std::string_view locale) {
    auto tag = to_tag(locale);
    if (!tag) return;
    for (const auto& t : out)
      if (t == *tag) return;
    out.push_back(std::move(*tag));
  };
  if (auto list = getenv("LANGUAGE"); list && !list->empty()) {
    std::string_view rest = *list;
    while (!rest.empty()) {
      auto colon = rest.find(':');
      add(rest.substr(0, colon));
      rest = colon == std::string_view::npos ? std::string_view{} : rest.substr(colon + 1);
    }
    // A LANGUAGE that yields no usable tag, such as "C", falls through to the single-locale
    // variables.
    if (!out.empty()) return out;
  }
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    if (auto v = getenv(name); v && !v->empty()) {
      add(*v);
      // The first non-empty variable decides even if its value is rejected: LC_ALL=C with
      // LANG=fr_FR gives an empty list.
      break;
    }
  }
  return out;
}

}  // namespace quorvel::platform
