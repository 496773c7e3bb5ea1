/*
 * Checks that the context is built on another thread and that a failed build ends the process.
 */
#include "start.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

namespace quorvel {
namespace {

TEST(BuildContext, BuildsOnAnotherThreadAndReturnsItsResult) {
  std::thread::id builder;
  AppContext got = build_context([&]() -> std::optional<AppContext> {
    builder = std::this_thread::get_id();
    // Null tables are enough here, since build_context hands the result on without looking inside.
    return AppContext{&app_profile(), nullptr, nullptr};
  });
  EXPECT_NE(builder, std::this_thread::get_id());
  EXPECT_EQ(got.profile, &app_profile());
}

TEST(BuildContextDeathTest, FailureInsideTheThreadExits101) {
  // The statement runs in a child process, so its exit does not end the test run.
  EXPECT_EXIT(build_context([]() -> std::optional<AppContext> { return std::nullopt; }), ::testing::ExitedWithCode(101),
              "application context failed during creation");
  EXPECT_EXIT(build_context([]() -> std::optional<AppContext> { throw std::runtime_error("x"); }),
              ::testing::ExitedWithCode(101), "application context failed during creation");
}

}  // namespace
}  // namespace quorvel
