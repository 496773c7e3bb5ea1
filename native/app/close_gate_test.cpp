#include "close_gate.hpp"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

using namespace std::chrono_literals;
using Clock = CloseGate::Clock;

const Clock::time_point kClose = Clock::time_point{} + 1000s;

TEST(CloseGate, NothingEndsWithoutAClose) {
  CloseGate gate;
  EXPECT_FALSE(gate.closing());
  EXPECT_FALSE(gate.may_end(kClose + 1000s));
}

// What is outstanding at the close, and how long after it the process may first end.
TEST(CloseGate, EndsOnceNothingIsOutstandingOrItsBoundHasPassed) {
  struct Case {
    bool held;
    int writes;
    Clock::duration first_end;
  };
  const Case cases[] = {
      {false, 0, 0s},
      {true, 0, CloseGate::kHoldBound},
      {false, 1, CloseGate::kWriteBound},
      {false, 2, CloseGate::kWriteBound},
      {true, 1, CloseGate::kWriteBound},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "held " << c.held << ", writes " << c.writes);
    CloseGate gate;
    if (c.held) gate.set_session_hold(true, gate.current_document());
    for (int i = 0; i < c.writes; ++i) gate.secret_write_started();
    gate.close_requested(kClose);
    EXPECT_TRUE(gate.closing());
    if (c.first_end > 0s) {
      EXPECT_FALSE(gate.may_end(kClose + c.first_end - 1ms));
    }
    EXPECT_TRUE(gate.may_end(kClose + c.first_end));
  }
}

TEST(CloseGate, EndsAsSoonAsTheHoldAndTheWritesAreReleased) {
  CloseGate gate;
  gate.set_session_hold(true, 0);
  gate.close_requested(kClose);
  gate.secret_write_started();  // the renewal's new token, stored while the window is hidden
  gate.set_session_hold(false, 0);
  EXPECT_FALSE(gate.may_end(kClose + 1s));
  gate.secret_write_finished();
  EXPECT_TRUE(gate.may_end(kClose + 1s));
  // A stray extra finish does not leave the count below zero for the next write.
  gate.secret_write_finished();
  gate.secret_write_started();
  EXPECT_FALSE(gate.may_end(kClose + 2s));
}

TEST(CloseGate, ANewDocumentDropsTheOldOnesHoldAndIgnoresItsLateCalls) {
  CloseGate gate;
  const auto first = gate.current_document();
  gate.set_session_hold(true, first);
  const auto second = gate.document_changed();
  EXPECT_NE(first, second);
  gate.close_requested(kClose);
  EXPECT_TRUE(gate.may_end(kClose));
  // The old document's hold, delivered after the reload, holds nothing.
  gate.set_session_hold(true, first);
  EXPECT_TRUE(gate.may_end(kClose));
  gate.set_session_hold(true, second);
  EXPECT_FALSE(gate.may_end(kClose));
  // A write under way is the store's, not the document's: it survives the change.
  gate.set_session_hold(false, second);
  gate.secret_write_started();
  gate.document_changed();
  EXPECT_FALSE(gate.may_end(kClose + 1s));
}

TEST(CloseGate, ACancelledCloseStartsItsBoundsAfreshNextTime) {
  CloseGate gate;
  gate.set_session_hold(true, 0);
  gate.close_requested(kClose);
  gate.close_requested(kClose + 5s);  // a repeated close keeps the first time
  EXPECT_TRUE(gate.may_end(kClose + CloseGate::kHoldBound));
  gate.close_cancelled();
  EXPECT_FALSE(gate.closing());
  EXPECT_FALSE(gate.may_end(kClose + 100s));
  gate.close_requested(kClose + 100s);
  EXPECT_FALSE(gate.may_end(kClose + 100s + CloseGate::kHoldBound - 1ms));
  EXPECT_TRUE(gate.may_end(kClose + 100s + CloseGate::kHoldBound));
}

}  // namespace
}  // namespace quorvel
