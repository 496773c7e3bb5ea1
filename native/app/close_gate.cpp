/*
 * Keeps the hold, the count of store writes and the close time under one mutex, and weighs them
 * only in may_end. Nothing here wakes a waiter, so the caller has to ask again as time passes.
 */
#include "close_gate.hpp"

namespace quorvel {

// Document 0 stands for whichever is current, since numbering starts at 1.
void CloseGate::set_session_hold(bool held, std::uint64_t document) {
  std::lock_guard lock(mutex_);
  // A call from a document that has been replaced arrives late; it says nothing about the new one.
  if (document != 0 && document != document_) return;
  held_ = held;
}

void CloseGate::secret_write_started() {
  std::lock_guard lock(mutex_);
  ++writes_;
}

void CloseGate::secret_write_finished() {
  std::lock_guard lock(mutex_);
  if (writes_ > 0) --writes_;
}

std::uint64_t CloseGate::document_changed() {
  std::lock_guard lock(mutex_);
  held_ = false;
  return ++document_;
}

std::uint64_t CloseGate::current_document() const {
  std::lock_guard lock(mutex_);
  return document_;
}

void CloseGate::close_requested(Clock::time_point now) {
  std::lock_guard lock(mutex_);
  if (!closed_at_) closed_at_ = now;
}

void CloseGate::close_cancelled() {
  std::lock_guard lock(mutex_);
  closed_at_.reset();
}

bool CloseGate::closing() const {
  std::lock_guard lock(mutex_);
  return closed_at_.has_value();
}

bool CloseGate::may_end(Clock::time_point now) const {
  std::lock_guard lock(mutex_);
  if (!closed_at_) return false;
  const auto waited = now - *closed_at_;
  // Both waits count from the close: with a hold and a write outstanding, 20 s is past the first
  // bound but not the second.
  if (held_ && waited < kHoldBound) return false;
  if (writes_ > 0 && waited < kWriteBound) return false;
  return true;
}

}  // namespace quorvel
