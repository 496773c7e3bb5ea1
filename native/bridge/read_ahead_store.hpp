#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "secret_store.hpp"

namespace quorvel::bridge {

// The key under which the interface keeps the session's renewal token; the page reads it first
// thing at every start.
inline constexpr std::string_view kSessionTokenKey = "accel.desktop.refreshToken";

// Reads one key before the page asks for it, so that the page's first read is answered from memory
// rather than waiting for the store (a round trip to another process on some systems). What was read
// ahead answers only the next read of that key, once; any write or removal drops it first, and a
// failed read ahead is not kept, so the page's read then asks the store itself.
//
// Run read_ahead() where the page's commands run, ahead of them: what it keeps is then exactly what
// a read at the page's turn would have found.
class ReadAheadStore final : public SecretStore {
 public:
  explicit ReadAheadStore(SecretStore& inner) : inner_(inner) {}

  void read_ahead(const std::string& key) {
    Result<std::optional<std::string>> value = inner_.get(key);
    const std::lock_guard lock(mutex_);
    kept_.reset();
    if (value) kept_.emplace(key, std::move(value).value());
  }

  Result<std::optional<std::string>> get(const std::string& key) override {
    {
      const std::lock_guard lock(mutex_);
      if (kept_ && kept_->first == key) {
        std::optional<std::string> value = std::move(kept_->second);
        kept_.reset();
        return value;
      }
    }
    return inner_.get(key);
  }

  Result<void> set(const std::string& key, const std::string& value) override {
    drop();
    return inner_.set(key, value);
  }

  Result<void> remove(const std::string& key) override {
    drop();
    return inner_.remove(key);
  }

 private:
  void drop() {
    const std::lock_guard lock(mutex_);
    kept_.reset();
  }

  SecretStore& inner_;
  std::mutex mutex_;
  std::optional<std::pair<std::string, std::optional<std::string>>> kept_;
};

}  // namespace quorvel::bridge
