/*
 * Checks which origin each kind of build serves, by passing the built capability to a real
 * dispatcher and asking it about documents. The store, opener and hold are stubs that only satisfy
 * the constructor, because the permission check uses none of them. The script pattern is tested
 * separately as plain text.
 */
#include "build_capability.hpp"

#include <gtest/gtest.h>

#include "dispatcher.hpp"

namespace quorvel::bridge {
namespace {

class NoStore : public SecretStore {
 public:
  Result<std::optional<std::string>> get(const std::string&) override { return std::nullopt; }
  Result<void> set(const std::string&, const std::string&) override { return {}; }
  Result<void> remove(const std::string&) override { return {}; }
};

class NoOpener : public Opener {
 public:
  Result<void> open(const std::string&) override { return {}; }
};

// Which documents may call secret_get in each kind of build.
class NoHold : public CloseHold {
 public:
  void set_session_hold(bool, std::uint64_t) override {}
  void secret_write_started() override {}
  void secret_write_finished() override {}
};

TEST(BuildCapability, DevelopmentBuildServesTheDevServerOnlyAndOtherBuildsTheAppOrigin) {
  struct Case {
    bool dev_server;
    std::string_view document;
    bool permitted;
  };
  // The app origin differs by platform; this test runs on both.
  const std::string app_document = std::string(kAppOrigin) + "/index.html";
  // The origin is compared as a whole, so another port, a host name in place of the address, or
  // https in place of http is refused. The path plays no part: the root and /src/main.tsx are both
  // permitted.
  const Case cases[] = {
      {false, app_document, true},
      {false, "http://127.0.0.1:5173/", false},
      {true, "http://127.0.0.1:5173/", true},
      {true, "http://127.0.0.1:5173/src/main.tsx", true},
      {true, app_document, false},
      {true, "http://127.0.0.1:5174/", false},
      {true, "http://localhost:5173/", false},
      {true, "https://127.0.0.1:5173/", false},
  };
  NoStore store;
  NoOpener opener;
  NoHold hold;
  for (const auto& c : cases) {
    const BridgeCapability capability = build_capability(app_profile(), c.dev_server);
    const Dispatcher dispatcher{capability, store, opener, hold};
    // The window label and the command are the same in all cases, so the document's origin alone
    // decides the outcome.
    EXPECT_EQ(dispatcher.is_permitted({"main", c.document}, "secret_get"), c.permitted)
        << (c.dev_server ? "development build, " : "release build, ") << c.document;
  }
}

TEST(BuildCapability, OtherBuildsKeepTheProfilesRecord) {
  const BridgeCapability capability = build_capability(app_profile(), false);
  EXPECT_EQ(capability.app_origin, app_profile().capability.app_origin);
  EXPECT_EQ(capability.commands, app_profile().capability.commands);
  EXPECT_EQ(capability.url_allow, app_profile().capability.url_allow);
}

TEST(BuildCapability, UserScriptPatternDropsOnlyThePort) {
  EXPECT_EQ(user_script_pattern("app://localhost"), "app://localhost/*");
  EXPECT_EQ(user_script_pattern("http://127.0.0.1:5173"), "http://127.0.0.1/*");
  EXPECT_EQ(user_script_pattern("http://quorvel.localhost"), "http://quorvel.localhost/*");
}

}  // namespace
}  // namespace quorvel::bridge
