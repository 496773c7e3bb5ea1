/*
 * Sends messages through the dispatcher and checks what the page would get back, with recording
 * doubles standing in for the store, the opener and the close hold. Most tests build a message as
 * a JSON value, which the fixture serialises and passes to handle_message with a caller; malformed
 * text goes there directly. The tests then compare the answer's text and often what reached the
 * doubles, which shows that a refusal had no side effect. GoogleTest constructs a new fixture for
 * each test, so nothing recorded in one is seen in the next.
 */
#include "dispatcher.hpp"

#include <map>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app_profile.hpp"
#include "test_doubles.hpp"

namespace quorvel::bridge {
namespace {

using nlohmann::json;

using doubles::MemoryStore;
using doubles::RecordingHold;
using doubles::RecordingOpener;

// Matches both the window label and the origin that the permission check accepts. Its document
// number stays at the default 0, which the session_hold test expects to find in its second entry.
// Caller holds views, and the string literals outlive every call.
const Caller kMain{"main", "app://localhost/index.html"};

class DispatcherTest : public ::testing::Test {
 protected:
  // The doubles come before the dispatcher because it keeps references to them, and members are
  // built in declaration order and destroyed in reverse.
  MemoryStore store;
  RecordingOpener opener;
  RecordingHold hold;
  Dispatcher dispatcher{app_profile().capability, store, opener, hold};

  // The serialised text is a temporary that lives until the call returns, long enough for the view
  // passed on. dump() throws on text that is not UTF-8, so broken bytes cannot be sent this way.
  Answer send(const json& message, const Caller& caller = kMain) {
    return dispatcher.handle_message(caller, message.dump());
  }
};

// The page's view of an answer: the result text, or the rejection text.
std::string text(const Answer& a) { return a ? a.value() : a.error().message; }

// The text alone could not tell a rejection from a success with the same text, so both are
// checked. EXPECT rather than ASSERT lets the loops that call this go on to their next case.
void expect_reject(const Answer& r, const std::string& expected) {
  EXPECT_FALSE(r.ok());
  EXPECT_EQ(text(r), expected);
}

TEST_F(DispatcherTest, OpensAllowedAddressesAndResolvesWithNull) {
  for (const char* url : {"https://example.com/x?y=1", "http://127.0.0.1:3000/", "mailto:a@b.c", "tel:+1"}) {
    // A braced list whose elements are all pairs starting with a string becomes a JSON object, so
    // this builds {"cmd": ..., "args": {"url": ...}}.
    Answer r = send({{"cmd", "plugin:opener|open_url"}, {"args", {{"url", url}}}});
    EXPECT_TRUE(r.ok()) << text(r);
    EXPECT_EQ(text(r), "null");
  }
  // Order and exact text both count. The four addresses are already in canonical form, so
  // normalising them changes nothing.
  EXPECT_EQ(opener.opened, (std::vector<std::string>{"https://example.com/x?y=1", "http://127.0.0.1:3000/",
                                                     "mailto:a@b.c", "tel:+1"}));
}

TEST_F(DispatcherTest, RefusesAddressesOutsideTheScopeWithoutOpening) {
  expect_reject(send({{"cmd", "plugin:opener|open_url"}, {"args", {{"url", "file:///etc/passwd"}}}}),
                "Not allowed to open url file:///etc/passwd");
  // The address is acceptable without "with", as the next test shows, so here the named program
  // alone causes the refusal, and the text repeats it.
  expect_reject(send({{"cmd", "plugin:opener|open_url"}, {"args", {{"url", "https://x.test/"}, {"with", "firefox"}}}}),
                "Not allowed to open url https://x.test/ with firefox");
  EXPECT_TRUE(opener.opened.empty());
}

TEST_F(DispatcherTest, NullWithCountsAsAbsent) {
  EXPECT_TRUE(
      send({{"cmd", "plugin:opener|open_url"}, {"args", {{"url", "https://x.test/"}, {"with", nullptr}}}}).ok());
}

TEST_F(DispatcherTest, OpenerFailureRejectsWithItsText) {
  // The address itself is permitted, so the rejection can only come from the opener, whose text
  // must reach the page without a prefix.
  opener.failure = "No application is registered as handling this file";
  expect_reject(send({{"cmd", "plugin:opener|open_url"}, {"args", {{"url", "https://x.test/"}}}}),
                "No application is registered as handling this file");
}

TEST_F(DispatcherTest, SecretRoundTrip) {
  // A key with no entry resolves with null and is not a rejection.
  EXPECT_EQ(text(send({{"cmd", "secret_get"}, {"args", {{"key", "k"}}}})), "null");
  Answer set = send({{"cmd", "secret_set"}, {"args", {{"key", "k"}, {"value", "令牌 \"quoted\"\n"}}}});
  EXPECT_TRUE(set.ok());
  EXPECT_EQ(text(set), "null");
  Answer got = send({{"cmd", "secret_get"}, {"args", {{"key", "k"}}}});
  EXPECT_TRUE(got.ok());
  // The result is JSON text, so the string arrives quoted and escaped and has to be parsed before
  // comparing. Quotes, a newline and non-ASCII characters in the value exercise the escaping in
  // both directions.
  EXPECT_EQ(json::parse(text(got)), "令牌 \"quoted\"\n");
  EXPECT_EQ(text(send({{"cmd", "secret_delete"}, {"args", {{"key", "k"}}}})), "null");
  // The entry is already gone, yet deleting it again still resolves with null.
  EXPECT_EQ(text(send({{"cmd", "secret_delete"}, {"args", {{"key", "k"}}}})), "null");
  EXPECT_EQ(text(send({{"cmd", "secret_get"}, {"args", {{"key", "k"}}}})), "null");
}

TEST_F(DispatcherTest, StoreFailureRejectsWithItsTextAndNeverTheValue) {
  store.failure = "Cannot autolaunch D-Bus without X11 $DISPLAY";
  for (const char* cmd : {"secret_get", "secret_set", "secret_delete"}) {
    // All three commands get a "value", though only secret_set needs one. Comparing the whole
    // rejection text proves that the value is not part of it.
    Answer r = send({{"cmd", cmd}, {"args", {{"key", "k"}, {"value", "s3cret-value"}}}});
    expect_reject(r, "Cannot autolaunch D-Bus without X11 $DISPLAY");
  }
}

TEST_F(DispatcherTest, AclRefusesOtherWindowsAndOrigins) {
  const std::vector<Caller> strangers = {
      {"other", "app://localhost/"},
      {"Main", "app://localhost/"},
      {"main", "https://example.com/"},
      {"main", "http://localhost/"},
      {"main", "app://localhost.evil.test/"},
      {"main", "app://localhost:8080/"},
      {"main", "app://user@localhost/"},
      {"main", "about:blank"},
      {"main", ""},
  };
  for (const Caller& caller : strangers) {
    for (const char* cmd : {"plugin:opener|open_url", "secret_get", "secret_set", "secret_delete", "session_hold"}) {
      // The arguments cover what all five commands need, so nothing but the caller can be the
      // reason for a refusal.
      Answer r = send(
          {{"cmd", cmd}, {"args", {{"url", "https://x.test/"}, {"key", "k"}, {"value", "v"}, {"held", true}}}}, caller);
      expect_reject(r, std::string("Command ") + cmd + " not allowed by ACL");
    }
  }
  EXPECT_TRUE(opener.opened.empty());
  // After 9 callers with 5 commands each, 45 refusals, no call has reached the store: permission
  // is decided before any work starts.
  EXPECT_EQ(store.calls, 0);
  EXPECT_TRUE(hold.holds.empty());
}

TEST_F(DispatcherTest, SessionHoldReachesTheCloseWaitWithTheCallersDocument) {
  EXPECT_EQ(text(send({{"cmd", "session_hold"}, {"args", {{"held", true}}}}, Caller{"main", "app://localhost/", 7})),
            "null");
  EXPECT_EQ(text(send({{"cmd", "session_hold"}, {"args", {{"held", false}}}})), "null");
  // The first call carries document 7; the second comes from kMain and so carries 0. Both the flag
  // and the number must arrive, in call order.
  const std::vector<std::pair<bool, std::uint64_t>> expected = {{true, 7}, {false, 0}};
  EXPECT_EQ(hold.holds, expected);
  EXPECT_EQ(store.calls, 0);
}

// The close waits for a write while the store has it, and not a moment longer, also when it fails.
TEST_F(DispatcherTest, StoreWritesAreCountedWhileTheStoreHasThem) {
  // Notes the hold's write count at the moment the store is entered, then lets the base class do
  // the work. After the call the count is back down, so it can only be observed from inside.
  class WatchedStore : public MemoryStore {
   public:
    explicit WatchedStore(const RecordingHold& h) : hold(h) {}
    const RecordingHold& hold;
    std::vector<int> seen;
    Result<void> set(const std::string& k, const std::string& v) override {
      seen.push_back(hold.writes);
      return MemoryStore::set(k, v);
    }
    Result<void> remove(const std::string& k) override {
      seen.push_back(hold.writes);
      return MemoryStore::remove(k);
    }
    Result<std::optional<std::string>> get(const std::string& k) override {
      seen.push_back(hold.writes);
      return MemoryStore::get(k);
    }
  } watched{hold};
  // The fixture's dispatcher is bound to the plain store, so the watched one needs its own,
  // sharing the same hold whose count is being watched.
  Dispatcher d{app_profile().capability, watched, opener, hold};
  auto call = [&](const json& m) { return d.handle_message(kMain, m.dump()); };
  EXPECT_TRUE(call({{"cmd", "secret_set"}, {"args", {{"key", "k"}, {"value", "v"}}}}).ok());
  EXPECT_TRUE(call({{"cmd", "secret_get"}, {"args", {{"key", "k"}}}}).ok());
  watched.failure = "locked";
  EXPECT_FALSE(call({{"cmd", "secret_delete"}, {"args", {{"key", "k"}}}}).ok());
  // A refused argument never reaches the store and counts nothing.
  EXPECT_FALSE(call({{"cmd", "secret_set"}, {"args", {{"key", "k"}}}}).ok());
  // The set sees 1, the get sees 0 because a read is not counted, and the failing delete sees 1.
  // The refused set adds no fourth entry.
  EXPECT_EQ(watched.seen, (std::vector<int>{1, 0, 1}));
  EXPECT_EQ(hold.writes, 0);
}

TEST_F(DispatcherTest, AppOriginAcceptsAnyPathAndTheBareOrigin) {
  for (const char* url : {"app://localhost", "app://localhost/", "app://localhost/deep/page?q#h", "APP://LOCALHOST/"}) {
    EXPECT_TRUE(send({{"cmd", "secret_get"}, {"args", {{"key", "k"}}}}, Caller{"main", url}).ok()) << url;
  }
}

TEST_F(DispatcherTest, UnknownCommandsAreNotFoundForEveryone) {
  expect_reject(send({{"cmd", "plugin:opener|reveal_item_in_dir"}, {"args", json::object()}}),
                "Command plugin:opener|reveal_item_in_dir not found");
  // A stranger gets "not found" and not the ACL text, so the name is looked up before the
  // permission check.
  expect_reject(send({{"cmd", "secret_list"}, {"args", json::object()}}, Caller{"other", "https://x.test/"}),
                "Command secret_list not found");
  // Near misses of declared names find nothing either.
  for (std::string name : {"", "secret_ge", "secret_get ", "Secret_get", "secret_getx", "plugin:opener|"})
    expect_reject(send({{"cmd", name}, {"args", {{"key", "k"}}}}), "Command " + name + " not found");
  EXPECT_EQ(store.calls, 0);
}

TEST_F(DispatcherTest, BadArgumentsAreNamed) {
  struct Case {
    json message;
    const char* text;
  };
  // Absent "args" behave like an empty object, giving "Missing argument key", while an explicit
  // null is refused as not an object. A null argument counts as missing. Texts with a NUL are
  // built with an explicit length, since a plain literal would end at it.
  const std::vector<Case> cases = {
      {{{"cmd", "secret_get"}, {"args", json::array()}}, "Invalid arguments: expected a JSON object"},
      {{{"cmd", "secret_get"}, {"args", "k"}}, "Invalid arguments: expected a JSON object"},
      {{{"cmd", "secret_get"}, {"args", nullptr}}, "Invalid arguments: expected a JSON object"},
      {{{"cmd", "secret_get"}}, "Missing argument key"},
      {{{"cmd", "secret_get"}, {"args", {{"key", 5}}}}, "Invalid argument key: expected a string"},
      {{{"cmd", "secret_get"}, {"args", {{"key", nullptr}}}}, "Missing argument key"},
      {{{"cmd", "secret_set"}, {"args", {{"key", "k"}}}}, "Missing argument value"},
      {{{"cmd", "secret_set"}, {"args", {{"key", "k"}, {"value", {{"a", 1}}}}}},
       "Invalid argument value: expected a string"},
      {{{"cmd", "secret_set"}, {"args", {{"key", "k"}, {"value", std::string("a\0b", 3)}}}},
       "Invalid argument value: contains a NUL character"},
      {{{"cmd", "secret_delete"}, {"args", {{"key", std::string("\0", 1)}}}},
       "Invalid argument key: contains a NUL character"},
      {{{"cmd", "plugin:opener|open_url"}, {"args", json::object()}}, "Missing argument url"},
      {{{"cmd", "plugin:opener|open_url"}, {"args", {{"url", true}}}}, "Invalid argument url: expected a string"},
      {{{"cmd", "plugin:opener|open_url"}, {"args", {{"url", "https://x.test/"}, {"with", 1}}}},
       "Invalid argument with: expected a string"},
      {{{"cmd", "session_hold"}, {"args", json::object()}}, "Missing argument held"},
      {{{"cmd", "session_hold"}, {"args", {{"held", nullptr}}}}, "Missing argument held"},
      {{{"cmd", "session_hold"}, {"args", {{"held", "true"}}}}, "Invalid argument held: expected a boolean"},
      {{{"cmd", "session_hold"}, {"args", {{"held", 1}}}}, "Invalid argument held: expected a boolean"},
  };
  for (const Case& c : cases) {
    expect_reject(send(c.message), c.text);
  }
  EXPECT_TRUE(store.entries.empty());
  EXPECT_EQ(store.calls, 0);
  EXPECT_TRUE(opener.opened.empty());
  EXPECT_TRUE(hold.holds.empty());
}

TEST_F(DispatcherTest, MalformedAndOversizedMessagesAreRefused) {
  struct Case {
    std::string message;
    const char* text;
  };
  // The oversized message is 65537 spaces, one byte over the limit and not valid JSON either, so
  // its text shows that size is checked before parsing. The nested one has 40000 bytes, within the
  // size limit, but 20000 levels against a maximum of 32.
  const std::vector<Case> cases = {
      {"", "Bridge message is not valid JSON"},
      {"{\"cmd\":", "Bridge message is not valid JSON"},
      {"{\"cmd\":\"secret_get\",\"args\":{\"key\":\"\xff\"}}", "Bridge message is not valid JSON"},
      {"[\"secret_get\"]", "Bridge message must be a JSON object"},
      {"{\"args\":{}}", "Bridge message names no command"},
      {"{\"cmd\":7}", "Bridge message names no command"},
      {std::string(kMaxMessageBytes + 1, ' '), "Bridge message too large"},
      {std::string(20000, '[') + std::string(20000, ']'), "Bridge message nested too deeply"},
  };
  for (const Case& c : cases) {
    expect_reject(dispatcher.handle_message(kMain, c.message), c.text);
  }
  // Brackets inside strings are text, not nesting.
  std::string key(1000, '[');
  // Counted as nesting, these 1000 brackets would far exceed the depth limit.
  EXPECT_TRUE(send({{"cmd", "secret_get"}, {"args", {{"key", key}}}}).ok());
}

TEST(OriginOf, NormalisesSchemeAndHost) {
  EXPECT_EQ(origin_of("APP://LocalHost/x"), "app://localhost");
  // The authority ends at "?" even without a slash before it, and the port stays part of the
  // origin.
  EXPECT_EQ(origin_of("https://example.com:8443?x"), "https://example.com:8443");
  EXPECT_EQ(origin_of("about:blank"), "");
  EXPECT_EQ(origin_of("data:text/html,x"), "");
  EXPECT_EQ(origin_of("app://a@localhost/"), "");
}

}  // namespace
}  // namespace quorvel::bridge
