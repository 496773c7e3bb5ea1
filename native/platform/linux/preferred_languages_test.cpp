/*
 * Checks the choice of languages against a table of made-up environments, each a map that stands
 * in for getenv, so the variables of the process running the test play no part.
 */
#include "preferred_languages.hpp"

#include <gtest/gtest.h>

#include <map>

namespace quorvel::platform {
namespace {

TEST(PreferredLanguages, FromLocaleEnvironment) {
  using Env = std::map<std::string, std::string>;
  struct Case {
    Env env;
    std::vector<std::string> want;
  };
  for (const auto& c : std::vector<Case>{
           {{{"LANG", "zh_CN.UTF-8"}}, {"zh-CN"}},
           {{{"LANG", "en_US.UTF-8"}, {"LC_MESSAGES", "ja_JP.UTF-8"}}, {"ja-JP"}},
           {{{"LANG", "en_US.UTF-8"}, {"LC_ALL", "zh_TW.UTF-8"}, {"LC_MESSAGES", "ja_JP"}}, {"zh-TW"}},
           {{{"LANGUAGE", "zh_TW:en_US:zh_TW"}, {"LANG", "ja_JP.UTF-8"}}, {"zh-TW", "en-US"}},
           {{{"LANGUAGE", ""}, {"LANG", "de_DE@euro"}}, {"de-DE"}},
           {{{"LANGUAGE", "C"}, {"LANG", "fr_FR.UTF-8"}}, {"fr-FR"}},
           {{{"LANG", "C.UTF-8"}}, {}},
           {{{"LANG", "POSIX"}}, {}},
           {{}, {}},
       }) {
    // A missing name gives nullopt and a name mapped to "" gives an empty string, so the table can
    // tell unset from empty: with LANGUAGE empty, LANG still supplies "de-DE".
    auto got = preferred_languages([&](const char* name) -> std::optional<std::string> {
      auto it = c.env.find(name);
      if (it == c.env.end()) return std::nullopt;
      return it->second;
    });
    EXPECT_EQ(got, c.want);
  }
}

}  // namespace
}  // namespace quorvel::platform
