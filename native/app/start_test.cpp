#include "start.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <stdexcept>

namespace quorvel {
namespace {

TEST(BuildContext, RunsOnAThreadWithAnEightMebibyteStack) {
  std::size_t stack = 0;
  AppContext got = build_context([&]() -> std::optional<AppContext> {
    pthread_attr_t attr;
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_destroy(&attr);
    return AppContext{&app_profile(), nullptr, nullptr};
  });
  EXPECT_GE(stack, kContextThreadStack);
  EXPECT_EQ(got.profile, &app_profile());
}

TEST(BuildContextDeathTest, FailureInsideTheThreadExits101) {
  EXPECT_EXIT(build_context([]() -> std::optional<AppContext> { return std::nullopt; }), ::testing::ExitedWithCode(101),
              "application context failed during creation");
  EXPECT_EXIT(build_context([]() -> std::optional<AppContext> { throw std::runtime_error("x"); }),
              ::testing::ExitedWithCode(101), "application context failed during creation");
}

}  // namespace
}  // namespace quorvel
