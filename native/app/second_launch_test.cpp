/*
 * Drives the handler with a mocked window to check which calls it makes and in what order.
 */
#include "second_launch.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>

namespace quorvel {
namespace {

using ::testing::InSequence;
using ::testing::Return;
using ::testing::Throw;

class MockWindow : public WindowControl {
 public:
  MOCK_METHOD(bool, has_window, (std::string_view), (override));
  MOCK_METHOD(void, unminimise, (), (override));
  MOCK_METHOD(void, show, (), (override));
  MOCK_METHOD(void, focus, (), (override));
};

TEST(SecondLaunchHandler, RestoresShowsFocusesInOrderDespiteFailures) {
  MockWindow w;
  // While this object lives, the expectations below must be met in the order they are written.
  InSequence order;
  EXPECT_CALL(w, has_window(std::string_view("main"))).WillOnce(Return(true));
  // The throw must neither leave the handler nor keep show() from being called.
  EXPECT_CALL(w, unminimise()).WillOnce(Throw(std::runtime_error("no")));
  EXPECT_CALL(w, show()).WillOnce(Throw(std::runtime_error("no")));
  EXPECT_CALL(w, focus());
  second_launch_handler(w, {"/x", {"--ignored"}});
}

TEST(SecondLaunchHandler, DoesNothingWithoutMainWindow) {
  MockWindow w;
  EXPECT_CALL(w, has_window).WillOnce(Return(false));
  // Without a window none of the three steps may run.
  EXPECT_CALL(w, unminimise).Times(0);
  EXPECT_CALL(w, show).Times(0);
  EXPECT_CALL(w, focus).Times(0);
  second_launch_handler(w, {});
}

}  // namespace
}  // namespace quorvel
