#pragma once

// The one set of test doubles for the bridge's platform interfaces, shared by every C++ test: an
// in-memory credential store, a recording opener and a recording close hold. Tests only.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "close_hold.hpp"
#include "opener.hpp"
#include "secret_store.hpp"

namespace quorvel::bridge::doubles {

// Hears every call as "get <key>", "set <key>", "delete <key>" or "open <url>", on the thread that
// made it; a test that shares one log between doubles sees their order.
using CallLog = std::function<void(std::string)>;

class MemoryStore : public SecretStore {
 public:
  MemoryStore() = default;
  explicit MemoryStore(CallLog log) : log_(std::move(log)) {}

  std::map<std::string, std::string> entries;
  // While set, every call fails with this text, as an unreachable store does.
  std::optional<std::string> failure;
  int calls = 0;

  Result<std::optional<std::string>> get(const std::string& key) override {
    if (auto failed = heard("get " + key)) return *failed;
    auto it = entries.find(key);
    return it == entries.end() ? std::nullopt : std::optional(it->second);
  }
  Result<void> set(const std::string& key, const std::string& value) override {
    if (auto failed = heard("set " + key)) return *failed;
    entries[key] = value;
    return {};
  }
  Result<void> remove(const std::string& key) override {
    if (auto failed = heard("delete " + key)) return *failed;
    entries.erase(key);
    return {};
  }

 private:
  std::optional<Error> heard(std::string call) {
    ++calls;
    if (log_) log_(std::move(call));
    if (failure) return Error{*failure};
    return std::nullopt;
  }
  CallLog log_;
};

class RecordingOpener : public Opener {
 public:
  RecordingOpener() = default;
  explicit RecordingOpener(CallLog log) : log_(std::move(log)) {}

  std::vector<std::string> opened;
  // While set, every open fails with this text, as a shell without a handler does.
  std::optional<std::string> failure;

  Result<void> open(const std::string& url) override {
    if (log_) log_("open " + url);
    if (failure) return Error{*failure};
    opened.push_back(url);
    return {};
  }

 private:
  CallLog log_;
};

class RecordingHold : public CloseHold {
 public:
  std::vector<std::pair<bool, std::uint64_t>> holds;
  int writes = 0;
  void set_session_hold(bool held, std::uint64_t document) override { holds.emplace_back(held, document); }
  void secret_write_started() override { ++writes; }
  void secret_write_finished() override { --writes; }
};

}  // namespace quorvel::bridge::doubles
