/*
 * Checks the one-shot read-ahead against an in-memory store that counts its calls, which tells an
 * answer from memory apart from one fetched anew. Some tests also change entries directly in that
 * inner store, so that a kept value and a fresh one differ.
 */
#include "read_ahead_store.hpp"

#include <gtest/gtest.h>

#include "test_doubles.hpp"

namespace quorvel::bridge {
namespace {

const std::string kKey{kSessionTokenKey};

std::optional<std::string> read(SecretStore& store, const std::string& key) {
  auto value = store.get(key);
  // The message operand is evaluated only when the check fails, so error() is never called on a
  // success.
  EXPECT_TRUE(value) << value.error().message;
  return value ? value.value() : std::nullopt;
}

TEST(ReadAheadStore, FirstReadOfTheKeyIsAnsweredFromMemoryOnceThenFromTheStore) {
  doubles::MemoryStore inner;
  inner.entries[kKey] = "t1";
  ReadAheadStore store(inner);
  store.read_ahead(kKey);
  EXPECT_EQ(inner.calls, 1);

  inner.entries[kKey] = "changed behind our back";
  EXPECT_EQ(read(store, kKey), "t1");
  EXPECT_EQ(inner.calls, 1);
  // Taken once: the next read is the store's own.
  EXPECT_EQ(read(store, kKey), "changed behind our back");
  EXPECT_EQ(inner.calls, 2);
}

TEST(ReadAheadStore, AnEmptyStoreIsKeptAsEmpty) {
  doubles::MemoryStore inner;
  ReadAheadStore store(inner);
  store.read_ahead(kKey);
  EXPECT_EQ(read(store, kKey), std::nullopt);
  // Had the empty result not been kept, the read would have reached the store and made this 2.
  EXPECT_EQ(inner.calls, 1);
}

TEST(ReadAheadStore, AnyWriteOrRemovalDropsWhatWasReadAhead) {
  for (const bool removal : {false, true}) {
    SCOPED_TRACE(removal ? "removal" : "write");
    doubles::MemoryStore inner;
    inner.entries[kKey] = "old";
    ReadAheadStore store(inner);
    store.read_ahead(kKey);
    // Even one under another key: the kept value must never be older than the store.
    if (removal) {
      ASSERT_TRUE(store.remove(kKey));
      EXPECT_EQ(read(store, kKey), std::nullopt);
    } else {
      ASSERT_TRUE(store.set("other", "x"));
      // Written past the cache, so a value still kept from read_ahead() would show up as "old".
      inner.entries[kKey] = "new";
      EXPECT_EQ(read(store, kKey), "new");
    }
  }
}

TEST(ReadAheadStore, AFailedReadAheadIsNotKeptAndOtherKeysGoToTheStore) {
  doubles::MemoryStore inner;
  inner.entries[kKey] = "t1";
  inner.entries["other"] = "o";
  ReadAheadStore store(inner);
  inner.failure = "locked";
  store.read_ahead(kKey);
  inner.failure.reset();
  EXPECT_EQ(read(store, "other"), "o");
  EXPECT_EQ(read(store, kKey), "t1");
  // The failed read ahead counts as 1, "other" as 2 and the key's own read as 3.
  EXPECT_EQ(inner.calls, 3);
}

}  // namespace
}  // namespace quorvel::bridge
