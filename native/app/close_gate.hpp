#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>

#include "bridge/close_hold.hpp"

namespace quorvel {

// Decides when a closed window may end the process. Closing hides the window at once; the process
// then stays while the page holds its session (a renewal whose new refresh token is not stored yet:
// the service has already retired the old one) or while a store write is under way, each up to its
// own bound from the close. Thread-safe: the bridge reports from its worker threads, the shell asks
// from its loop.
class CloseGate final : public bridge::CloseHold {
 public:
  using Clock = std::chrono::steady_clock;
  // Long enough for one round trip on a slow network.
  static constexpr std::chrono::seconds kHoldBound{15};
  // Long enough for the user to answer the keyring's unlock prompt.
  static constexpr std::chrono::seconds kWriteBound{120};

  void set_session_hold(bool held, std::uint64_t document) override;
  void secret_write_started() override;
  void secret_write_finished() override;

  // A new document in the view, a reload too: the old one's hold goes with it. Returns the new
  // document's number, which the shell passes with that document's calls.
  std::uint64_t document_changed();
  std::uint64_t current_document() const;

  // The window was closed at `now`; a repeated close keeps the first time.
  void close_requested(Clock::time_point now);
  // A second launch brought the window back: the close is off, and a later one starts afresh.
  void close_cancelled();
  bool closing() const;

  // Whether a requested close may end the process now; false while no close is requested.
  bool may_end(Clock::time_point now) const;

 private:
  mutable std::mutex mutex_;
  std::uint64_t document_ = 1;
  bool held_ = false;
  int writes_ = 0;
  std::optional<Clock::time_point> closed_at_;
};

}  // namespace quorvel
