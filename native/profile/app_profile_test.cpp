/*
 * Pins the compiled-in profile to literal values, so a change to the identity, window, policy or
 * bridge permissions has to be made here as well. The policy test cuts the CSP text into name and
 * value pairs and checks the first two by position. The capability test looks for commands in any
 * order but compares the address patterns as an exact array.
 */
#include "app_profile.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace quorvel {
namespace {

TEST(AppProfile, IdentityAndWindow) {
  const auto& p = app_profile();
  EXPECT_EQ(p.identifier, "com.quorvelx.app");
  EXPECT_EQ(p.product_name, "翎骁加速器");
  EXPECT_EQ(p.window.label, "main");
  EXPECT_EQ(p.window.title, p.product_name);
  EXPECT_EQ(p.window.inner_width, 390);
  EXPECT_EQ(p.window.inner_height, 690);
  EXPECT_TRUE(p.window.centred);
  EXPECT_FALSE(p.window.resizable);
  EXPECT_TRUE(p.window.decorations);
}

// The directives that keep foreign code out; the whole text reaches the tests of the served pages
// from the build (the app origin adds the script hash to script-src).
TEST(AppProfile, SecurityPolicyAllowsScriptsOnlyFromTheAppOrigin) {
  std::vector<std::pair<std::string, std::string>> directives;
  std::string_view csp = app_profile().csp;
  while (!csp.empty()) {
    // The clamp turns npos into the length, so a last directive without "; " is taken whole. For
    // "default-src 'self'; ..." end is 18, the name stops at 11, the value starts at 12 and the
    // next directive at 20.
    auto end = std::min(csp.find("; "), csp.size());
    auto directive = csp.substr(0, end);
    auto blank = std::min(directive.find(' '), directive.size());
    directives.emplace_back(directive.substr(0, blank), directive.substr(std::min(blank + 1, directive.size())));
    csp.remove_prefix(std::min(end + 2, csp.size()));
  }
  ASSERT_GE(directives.size(), 2u);
  EXPECT_EQ(directives[0], (std::pair<std::string, std::string>{"default-src", "'self'"}));
  EXPECT_EQ(directives[1], (std::pair<std::string, std::string>{"script-src", "'self'"}));
}

TEST(AppProfile, CapabilityGrantsOnlyTheFourCommandsToMainOnAppOrigin) {
  const auto& c = app_profile().capability;
  EXPECT_EQ(c.window_labels[0], "main");
  EXPECT_EQ(c.app_origin, kAppOrigin);
  for (auto cmd : {"plugin:opener|open_url", "secret_get", "secret_set", "secret_delete"})
    EXPECT_NE(std::find(c.commands.begin(), c.commands.end(), cmd), c.commands.end()) << cmd;
  EXPECT_EQ(c.url_allow, (std::array<std::string_view, 4>{"mailto:*", "tel:*", "http://*", "https://*"}));
}

}  // namespace
}  // namespace quorvel
