/*
 * Exercises the libsecret store against the session's real secret service, first directly and then
 * as bridge commands through the dispatcher. The first three tests need a working service, while
 * the last one asserts that no session bus can be reached, so it has to run in a different
 * environment. Keys carry the process id, and each test that stores a value removes it again at
 * its end.
 */
#include "secret_store_linux.hpp"

#include <unistd.h>

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app_profile.hpp"
#include "bridge/dispatcher.hpp"
#include "bridge/test_doubles.hpp"

namespace quorvel::platform {
namespace {

// Keys unique to this run, so parallel runs and earlier failures cannot interfere.
std::string unique_key(const char* name) {
  return std::string("quorvel-test.") + name + "." + std::to_string(getpid());
}

TEST(LibsecretStore, SetGetDeleteRoundTrip) {
  LibsecretStore store(std::string(app_profile().identifier));
  const std::string key = unique_key("roundtrip");
  // Non-ASCII text, quotes, a backslash and a newline must all come back byte for byte.
  const std::string value = "刷新令牌 refresh-token é ✓ \"q\" \\ \n end";

  auto missing = store.get(key);
  ASSERT_TRUE(missing.ok()) << missing.error().message;
  // An absent key is a success with an empty optional, not an error, so callers have to check ok()
  // and the value separately.
  EXPECT_FALSE(missing.value());

  ASSERT_TRUE(store.set(key, value).ok());
  auto got = store.get(key);
  ASSERT_TRUE(got.ok()) << got.error().message;
  EXPECT_EQ(got.value(), value);

  ASSERT_TRUE(store.set(key, "replaced").ok());
  EXPECT_EQ(store.get(key).value(), "replaced");

  EXPECT_TRUE(store.remove(key).ok());
  // Removing a key that is already gone succeeds too.
  EXPECT_TRUE(store.remove(key).ok());
  auto gone = store.get(key);
  ASSERT_TRUE(gone.ok()) << gone.error().message;
  EXPECT_FALSE(gone.value());
}

TEST(LibsecretStore, EntriesOfOtherApplicationsDoNotCollide) {
  LibsecretStore ours(std::string(app_profile().identifier));
  LibsecretStore theirs("org.example.other");
  const std::string key = unique_key("collide");
  ASSERT_TRUE(theirs.set(key, "theirs").ok());
  // The key is the same for both stores; the identifier alone keeps the entries apart. Checked
  // before our own value exists, and again after it is removed.
  EXPECT_FALSE(ours.get(key).value());
  ASSERT_TRUE(ours.set(key, "ours").ok());
  EXPECT_EQ(theirs.get(key).value(), "theirs");
  EXPECT_TRUE(ours.remove(key).ok());
  EXPECT_EQ(theirs.get(key).value(), "theirs");
  EXPECT_TRUE(theirs.remove(key).ok());
}

TEST(LibsecretStore, CommandsThroughTheDispatcher) {
  LibsecretStore store(std::string(app_profile().identifier));
  bridge::doubles::RecordingOpener opener;
  bridge::doubles::RecordingHold hold;
  bridge::Dispatcher dispatcher(app_profile().capability, store, opener, hold);
  const bridge::Caller main{"main", "app://localhost/"};
  const std::string key = unique_key("dispatch");
  // Builds the same JSON text a page would send. A braced list of pairs such as {{"key", key}}
  // becomes a JSON object.
  auto call = [&](const char* cmd, nlohmann::json args) {
    return dispatcher.handle_message(main, nlohmann::json{{"cmd", cmd}, {"args", args}}.dump());
  };
  // Replies are JSON text: a missing secret and a command without a result both read null, while a
  // stored value arrives as a quoted string.
  EXPECT_EQ(call("secret_get", {{"key", key}}).value(), "null");
  EXPECT_EQ(call("secret_set", {{"key", key}, {"value", "值"}}).value(), "null");
  EXPECT_EQ(call("secret_get", {{"key", key}}).value(), "\"值\"");
  EXPECT_EQ(call("secret_delete", {{"key", key}}).value(), "null");
  EXPECT_EQ(call("secret_delete", {{"key", key}}).value(), "null");
}

TEST(Unreachable, EveryOperationRejectsWithTheLibraryText) {
  // What GIO itself says about this bus is what libsecret passes on.
  GError* bus_error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &bus_error);
  // Also guards the next line, since bus_error is set only when the call returned null.
  ASSERT_EQ(bus, nullptr) << "a session bus is reachable; this test needs none";
  // Copied, because freeing the error releases its text.
  const std::string expected = bus_error->message;
  g_error_free(bus_error);

  LibsecretStore store(std::string(app_profile().identifier));
  const std::string secret = "do-not-leak-this-value";
  const Result<std::optional<std::string>> got = store.get("k");
  // The conditional avoids asking a successful get for its error. The secret goes into set() so
  // that the loop can check that no message repeats it.
  for (const Error& error : {got ? Error{} : got.error(), store.set("k", secret).error(), store.remove("k").error()}) {
    EXPECT_EQ(error.message, expected);
    EXPECT_EQ(error.message.find(secret), std::string::npos);
  }
  EXPECT_FALSE(got.ok());

  bridge::doubles::RecordingOpener opener;
  bridge::doubles::RecordingHold hold;
  bridge::Dispatcher dispatcher(app_profile().capability, store, opener, hold);
  auto reply = dispatcher.handle_message({"main", "app://localhost/"},
                                         R"({"cmd":"secret_set","args":{"key":"k","value":"do-not-leak-this-value"}})");
  EXPECT_FALSE(reply.ok());
  // The dispatcher must pass the store's text on unchanged, which also shows that the value in the
  // request is not echoed.
  EXPECT_EQ(reply.error().message, expected);
}

}  // namespace
}  // namespace quorvel::platform
