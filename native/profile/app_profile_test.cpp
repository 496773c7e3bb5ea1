#include "app_profile.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace quorvel {
namespace {

TEST(AppProfile, IdentityAndWindow) {
  const auto& p = app_profile();
  EXPECT_EQ(p.identifier, "com.quorvelx.app");
  EXPECT_EQ(p.product_name, "翎骁加速器");
  EXPECT_EQ(p.version, "0.1.1");
  EXPECT_EQ(p.window.label, "main");
  EXPECT_EQ(p.window.title, p.product_name);
  EXPECT_EQ(p.window.inner_width, 390);
  EXPECT_EQ(p.window.inner_height, 690);
  EXPECT_TRUE(p.window.centred);
  EXPECT_FALSE(p.window.resizable);
  EXPECT_FALSE(p.window.maximisable);
  EXPECT_TRUE(p.window.decorations);
  EXPECT_FALSE(p.window.private_browsing);
}

TEST(AppProfile, SecurityPolicyText) {
  EXPECT_EQ(app_profile().csp,
            "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
            "img-src 'self' data:; connect-src 'self' http://127.0.0.1:3001 ipc: https:");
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
